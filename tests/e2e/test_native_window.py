"""The native window as a Linux desktop citizen: size at every scale, the minimum held by the
window manager, a live scale change, icon and class, light and dark following the desktop."""

import os
import signal
import subprocess
import sys
import time
import unittest

import harness
from harness import Desktop, FrontEnd, Program, program, wait_for

SHELL = "vantrel-terminal-e2e-http"


class NativeWindow(unittest.TestCase):
    def desktop(self, **kwargs):
        return self.enterContext(Desktop(width=3840, height=2400, **kwargs)), self.enterContext(FrontEnd())

    def start(self, desktop, front, env=None):
        shell = Program(desktop, program(SHELL), env=env)
        self.addCleanup(shell.stop)
        front.wait_report(lambda r: r.get("type") == "hello", what="the page")
        return shell, shell.window()

    def wait_geometry(self, desktop, window, expected, timeout=10):
        got = []

        def check():
            got[:] = [desktop.geometry(window)]
            return got[0] == expected

        try:
            wait_for(check, timeout, "")
        except AssertionError:
            self.fail(f"client area {got[0]}, wanted {expected}")

    def test_size_and_minimum_at_scale_one_and_two(self):
        for scale, size, minimum in ((1, (1440, 900), (1024, 680)), (2, (2880, 1800), (2048, 1360))):
            with self.subTest(scale=scale), Desktop(width=3840, height=2400, scale=scale) as desktop, \
                    FrontEnd() as front:
                shell = Program(desktop, program(SHELL))
                self.addCleanup(shell.stop)
                front.wait_report(lambda r: r.get("type") == "hello", what="the page")
                window = shell.window()
                self.wait_geometry(desktop, window, size)
                desktop.run(["xdotool", "windowsize", "--sync", str(window), "400", "300"])
                self.wait_geometry(desktop, window, minimum)
                desktop.run(["xdotool", "windowsize", str(window), str(size[0] + 200), str(size[1] + 100)])
                self.wait_geometry(desktop, window, (size[0] + 200, size[1] + 100))
                desktop.screenshot(f"scale-{scale}")

    def test_live_scale_change_keeps_the_logical_size(self):
        desktop, front = self.desktop()
        config = os.path.join(desktop.tmp, "xsettingsd.conf")
        with open(config, "w") as f:
            f.write("Gdk/WindowScalingFactor 1\nGdk/UnscaledDPI 98304\nXft/DPI 98304\n")
        xsettings = subprocess.Popen(["xsettingsd", "-c", config], env=desktop.base_env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (xsettings.terminate(), xsettings.wait()))
        time.sleep(0.5)
        shell, window = self.start(desktop, front)
        self.wait_geometry(desktop, window, (1440, 900))
        with open(config, "w") as f:
            f.write("Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n")
        xsettings.send_signal(signal.SIGHUP)
        self.wait_geometry(desktop, window, (2880, 1800))
        # The page still sees the same logical size, now at twice the pixel density (once the
        # window has settled: the change reaches GTK and the page a moment apart).
        seen = []
        wait_for(lambda: seen.append(front.run_js("return [innerWidth, innerHeight, devicePixelRatio]"))
                 or seen[-1] == [1440, 900, 2], 10, "")
        self.assertEqual(seen[-1], [1440, 900, 2])
        self.assertEqual(desktop.geometry(window), (2880, 1800))

    def test_icon_and_class(self):
        desktop, front = self.desktop()
        shell, window = self.start(desktop, front)
        self.assertEqual(desktop.prop(window, "WM_CLASS"),
                         'WM_CLASS(STRING) = "io.quorvane.terminal", "io.quorvane.terminal"')
        out = desktop.run(["xprop", "-id", str(window), "-notype", "32c", "_NET_WM_ICON"])
        numbers = [int(x) for x in out.split("=", 1)[1].replace(",", " ").split()]
        self.assertEqual(numbers[:2], [32, 32])
        # The pixels are the embedded RGBA bytes, as ARGB cardinals.
        with open(os.path.join(os.environ["VANTREL_SOURCE_DIR"], "app", "icon", "icon_32.rgba"), "rb") as f:
            rgba = f.read()
        argb = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2] for i in range(0, 4096, 4)]
        self.assertEqual(numbers[2:2 + 1024], argb)
        self.assertNotIn("_NET_WM_STATE_ABOVE", desktop.prop(window, "_NET_WM_STATE"))

    def test_termination_signal_closes_the_orderly_way(self):
        desktop, front = self.desktop()
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                shell, window = self.start(desktop, front)
                os.kill(shell.pid, sig)
                self.assertEqual(shell.wait(20), 0)
                self.assertEqual(harness.own_output(shell.stderr), "")


class Appearance(unittest.TestCase):
    def start_portal(self, desktop, scheme=0, contrast=0):
        portal = subprocess.Popen([sys.executable, os.path.join(harness.HERE, "portal_standin.py"), str(scheme),
                                   str(contrast)], env=desktop.base_env(), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (portal.kill(), portal.wait()))
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        return portal

    def set(self, portal, key, value):
        portal.stdin.write(f"{key} {value}\n")
        portal.stdin.flush()
        self.assertEqual(portal.stdout.readline().strip(), "changed")

    def variant(self, desktop, window):
        return desktop.prop(window, "_GTK_THEME_VARIANT")

    def page_dark(self, front):
        return front.run_js("return matchMedia('(prefers-color-scheme: dark)').matches")

    def test_dark_follows_the_portal_live_and_high_contrast_stays_light(self):
        with Desktop() as desktop, FrontEnd() as front:
            portal = self.start_portal(desktop)
            shell = Program(desktop, program(SHELL))
            self.addCleanup(shell.stop)
            front.wait_report(lambda r: r.get("type") == "hello")
            window = shell.window()
            self.assertFalse(self.page_dark(front))
            self.assertNotIn('"dark"', self.variant(desktop, window))

            self.set(portal, "color-scheme", 1)
            wait_for(lambda: '"dark"' in self.variant(desktop, window), 10, "the frame did not turn dark")
            wait_for(lambda: self.page_dark(front), 10, "the page did not turn dark")
            desktop.screenshot("dark")

            self.set(portal, "contrast", 1)
            wait_for(lambda: '"dark"' not in self.variant(desktop, window), 10, "high contrast did not keep it light")
            wait_for(lambda: not self.page_dark(front), 10, "the page stayed dark under high contrast")

    def first_visible_variant(self, desktop, pid, timeout=30):
        """The theme variant of the program's window at the first moment it can be seen, as
        closely as looking again and again from the start allows."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = desktop.windows_of(pid)  # visible ones only
            if windows:
                return self.variant(desktop, windows[0])
        raise AssertionError("the window never showed")

    def first_frames(self, desktop, front, starts, env=None):
        """Starts the program `starts` times; for each start, the theme its window had when it
        could first be seen, the theme it has once the page has loaded, and whether the page
        prefers dark then."""
        theme = lambda variant: "dark" if '"dark"' in variant or variant == "dark" else "light"
        runs = []
        for _ in range(starts):
            front.drain_reports()
            started = time.monotonic()
            shell = Program(desktop, program(SHELL), env=env)
            self.addCleanup(shell.stop)
            first = theme(self.first_visible_variant(desktop, shell.pid))
            shown_ms = (time.monotonic() - started) * 1000
            window = shell.window()
            front.wait_report(lambda r: r.get("type") == "hello", what="the page")
            time.sleep(0.5)  # a late answer of the portal lands by now
            runs.append((first, theme(self.variant(desktop, window)), self.page_dark(front), shown_ms))
            desktop.run(["wmctrl", "-c", "VANTREL Terminal"], check=True)
            self.assertEqual(shell.wait(20), 0)
        print("start to first sight (ms):", [round(run[-1]) for run in runs], file=sys.stderr)
        return [run[:-1] for run in runs]

    def test_the_first_frame_has_the_desktops_theme(self):
        # Dark from the portal: every start is dark from the moment the window is mapped.
        with Desktop() as desktop, FrontEnd() as front:
            self.start_portal(desktop, scheme=1)
            self.assertEqual(self.first_frames(desktop, front, starts=6), [("dark", "dark", True)] * 6)

    def test_a_portal_that_never_answers_falls_back_before_the_window_shows(self):
        # A hung portal costs a short wait at most, then the fallback (GSettings, here dark)
        # decides the first frame: the window is dark as soon as it can be seen, long before
        # the portal's calls would time out; light when GSettings has no preference either.
        with Desktop() as desktop, FrontEnd() as front:
            portal = subprocess.Popen([sys.executable, os.path.join(harness.HERE, "portal_standin.py"), "0", "0",
                                       "silent"], env=desktop.base_env(), stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
            self.addCleanup(lambda: (portal.kill(), portal.wait()))
            self.assertEqual(portal.stdout.readline().strip(), "ready")
            settings = os.path.join(desktop.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
            os.makedirs(settings, exist_ok=True)
            env = {"GSETTINGS_BACKEND": "keyfile"}
            for scheme, theme in (("prefer-dark", "dark"), ("default", "light")):
                with self.subTest(scheme=scheme):
                    with open(os.path.join(settings, "keyfile"), "w") as f:
                        f.write(f"[org/gnome/desktop/interface]\ncolor-scheme='{scheme}'\n")
                    self.assertEqual(self.first_frames(desktop, front, starts=1, env=env),
                                     [(theme, theme, theme == "dark")])


if __name__ == "__main__":
    harness.main()
