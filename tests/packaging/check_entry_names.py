#!/usr/bin/env python3
"""Checks that the desktop entry and the AppStream metainfo name the same application: the
desktop id, icon name and window class are one identifier (a mismatch leaves the window
without its icon or taskbar grouping), and both name the same program and product.

usage: check_entry_names.py PACKAGING_LINUX_DIR
"""

import configparser
import pathlib
import sys
import xml.etree.ElementTree as ET

APP_ID = "io.quorvane.terminal"


def main(argv):
    linux = pathlib.Path(argv[1])
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(linux / f"{APP_ID}.desktop", encoding="utf-8")
    desktop = entry["Desktop Entry"]
    meta = ET.parse(linux / f"{APP_ID}.metainfo.xml").getroot()

    pairs = [
        ("metainfo <id>", meta.findtext("id"), APP_ID),
        ("desktop Icon", desktop.get("Icon"), APP_ID),
        ("desktop StartupWMClass", desktop.get("StartupWMClass"), APP_ID),
        ("metainfo launchable", meta.findtext("launchable[@type='desktop-id']"),
         f"{APP_ID}.desktop"),
        ("desktop Exec program", (desktop.get("Exec") or "").split(" ")[0],
         meta.findtext("provides/binary")),
        ("desktop Name", desktop.get("Name"), meta.findtext("name")),
    ]
    failures = [f"{what} is {got!r}, want {want!r}" for what, got, want in pairs
                if got != want or not want]
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
