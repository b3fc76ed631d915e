"""The Windows program under Wine on a private X desktop (Xvfb, openbox), with the stand-in engine.

What the window is, is read inside the program: the stand-in view answers a report request from
the probe (another Windows process under the same Wine server) with what the window procedure
and the system say of its own window: dpi, client and outer size, the minimum tracking size from
WM_GETMINMAXINFO, and the icons WM_GETICON hands back. Wine does not pass the minimum on to the
X window, and the X icon is Wine's own, so neither is read from X.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = os.environ["VANTREL_SOURCE_DIR"]
BUILD_DIR = os.environ["VANTREL_WIN32_BUILD_DIR"]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import harness  # noqa: E402

PROGRAM = os.path.join(BUILD_DIR, "vantrel-terminal-standin.exe")
LOADER = os.path.join(BUILD_DIR, "loader", "WebView2Loader.dll")
PROBE = os.path.join(BUILD_DIR, "win32_probe.exe")
TITLE = "VANTREL Terminal"
ICON_RGBA = os.path.join(SOURCE_DIR, "app", "icon", "icon_32.rgba")
FRONTEND = "https://terminal.quorvane.io/"
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
EXIT_FATAL = 101


def device(logical, dpi):
    """A logical length in device pixels: times dpi/96, rounded to the nearest whole number."""
    return int(logical * dpi / 96 + 0.5)


class Win32Window(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Large enough for the window at 192 dpi (2880 by 1800 and its frame).
        cls.desktop = harness.Desktop(width=3840, height=2400).__enter__()
        cls.tmp = tempfile.mkdtemp(prefix="vantrel-win32-")
        cls.env = cls.desktop.base_env()
        cls.env.update({
            "WINEPREFIX": os.path.join(cls.tmp, "wine"),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        })
        # One Wine server for the whole run, so that each program does not pay Wine's start-up.
        # The prefix is made first and every process of that is waited for.
        subprocess.run(["wineboot", "-i"], env=cls.env, check=True, capture_output=True, timeout=180)
        subprocess.run(["wineserver", "-w"], env=cls.env, check=True, capture_output=True, timeout=180)
        cls.server = subprocess.Popen(["wineserver", "-f", "-p"], env=cls.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The first program of a server session starts Wine's own services, which live as long as
        # the server: they must not inherit a pipe that a later run reads to its end.
        subprocess.run(["wine", "cmd", "/c", "exit"], env=cls.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        cls.with_engine = os.path.join(cls.tmp, "with-engine")
        cls.without_engine = os.path.join(cls.tmp, "without-engine")
        for folder in (cls.with_engine, cls.without_engine):
            os.makedirs(folder)
            shutil.copy(PROGRAM, folder)
        shutil.copy(LOADER, cls.with_engine)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)
        cls.server.wait(30)
        cls.desktop.__exit__(None, None, None)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # --- helpers ---

    def wine(self, *args, check=True, timeout=60):
        # A Wine process that never started (gone within a moment, having printed nothing or
        # only Wine's own "ShellExecuteEx failed" report) gets one more try, as
        # tools/wine-run.sh gives the test programs; anything else stands.
        for attempt in (1, 2):
            started = time.monotonic()
            result = subprocess.run(["wine", *args], env=self.env, capture_output=True,
                                    text=True, timeout=timeout)
            printed = result.stdout + result.stderr
            never_started = (result.returncode != 0 and time.monotonic() - started < 5
                             and (not printed or "ShellExecuteEx failed" in printed))
            if not never_started:
                break
        if check and result.returncode != 0:
            self.fail(f"wine {' '.join(args)} failed ({result.returncode}): {result.stdout}{result.stderr}")
        return result.stdout

    def probe(self, *args, check=True):
        return self.wine(PROBE, *args, check=check)

    def set_dword(self, key, name, value):
        self.wine("reg", "add", key, "/v", name, "/t", "REG_DWORD", "/d", str(value), "/f")

    def start(self, dpi=96, build="19045", engine=True, light=1):
        self.set_dword(r"HKCU\Control Panel\Desktop", "LogPixels", dpi)
        self.set_dword(PERSONALIZE, "AppsUseLightTheme", light)
        folder = self.with_engine if engine else self.without_engine
        env = dict(self.env)
        if build:
            env["VANTREL_TEST_WINDOWS_BUILD"] = build
        stderr_path = os.path.join(self.tmp, f"stderr-{os.urandom(4).hex()}.txt")
        with open(stderr_path, "wb") as stderr:
            proc = subprocess.Popen(["wine", os.path.join(folder, "vantrel-terminal-standin.exe")],
                                    cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=stderr,
                                    start_new_session=True)
        proc.stderr_path = stderr_path
        self.addCleanup(self.stop, proc)
        return proc

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.kill()
            proc.wait(30)

    @staticmethod
    def stderr_lines(proc):
        with open(proc.stderr_path, "rb") as f:
            return f.read().decode(errors="replace").splitlines()

    def shown(self, proc):
        """The program's standard error for a failure message, long lines cut."""
        return [line[:160] for line in self.stderr_lines(proc)]

    def wait_line(self, proc, predicate, what, timeout=20):
        found = []

        def check():
            found[:] = [line for line in self.stderr_lines(proc) if predicate(line)]
            return bool(found)

        harness.wait_for(check, timeout, f"no {what} on the program's standard error: "
                                         f"{self.shown(proc)}")
        return found

    def report(self, proc):
        def reports():
            return [line for line in self.stderr_lines(proc) if line.startswith("report ")]

        before = len(reports())
        self.probe("wait-window", TITLE, "30")
        self.probe("report", TITLE)
        harness.wait_for(lambda: len(reports()) > before, 20,
                         f"no report on the program's standard error: {self.shown(proc)}")
        return json.loads(reports()[-1][len("report "):])

    def x_window(self):
        found = []

        def check():
            out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"])
            found[:] = out.split()
            return bool(found)

        harness.wait_for(check, 30, "no X window for the program")
        return found[0]

    # --- tests ---

    def test_size_minimum_title_and_each_way_of_closing_at_each_dpi(self):
        def close_by_system_command():
            self.probe("sys-close", TITLE)

        def close_by_window_manager():
            self.desktop.run(["wmctrl", "-c", TITLE], check=True)

        def close_by_alt_f4():
            window = self.x_window()
            self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=True)
            self.desktop.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True)

        cases = [(96, close_by_system_command), (144, close_by_window_manager),
                 (192, close_by_alt_f4)]
        for dpi, close in cases:
            with self.subTest(dpi=dpi, close=close.__name__):
                proc = self.start(dpi=dpi)
                try:
                    self.check_window(proc, dpi)
                    close()
                    self.assertEqual(proc.wait(30), 0)
                    self.assertFalse([line for line in self.stderr_lines(proc)
                                      if not line.startswith(("report ", "dwm-attribute "))])
                finally:
                    # A failed case leaves no window behind for the next one to find.
                    self.stop(proc)

    def check_window(self, proc, dpi):
        report = self.report(proc)
        self.assertEqual(report["title"], TITLE)
        self.assertEqual(report["dpi"], dpi)
        self.assertEqual(report["client"], [device(1440, dpi), device(900, dpi)])
        frame = [report["window"][0] - report["client"][0],
                 report["window"][1] - report["client"][1]]
        self.assertGreater(frame[1], 0, "a decorated window has a title bar")
        self.assertEqual(report["minTrack"],
                         [device(1024, dpi) + frame[0], device(680, dpi) + frame[1]])
        self.assertEqual(report["url"], FRONTEND)

    def test_window_icon_is_the_embedded_image(self):
        proc = self.start()
        report = self.report(proc)
        with open(ICON_RGBA, "rb") as f:
            rgba = f.read()
        bgra = bytearray(rgba)
        bgra[0::4], bgra[2::4] = rgba[2::4], rgba[0::4]
        self.assertEqual(report["smallIcon"], "32x32:" + bgra.hex())
        self.assertIsNone(report["bigIcon"])
        self.probe("sys-close", TITLE)
        self.assertEqual(proc.wait(30), 0)

    def test_frame_follows_app_mode_changed_from_another_process(self):
        cases = [("19045", "20"), ("18363", "19"), ("17763", "19"), ("17134", None)]
        for build, attribute in cases:
            with self.subTest(build=build):
                proc = self.start(build=build, light=1)
                try:
                    self.check_frame(proc, attribute)
                    self.probe("sys-close", TITLE)
                    self.assertEqual(proc.wait(30), 0)
                finally:
                    self.stop(proc)

    def check_frame(self, proc, attribute):
        def applied():
            return [line for line in self.stderr_lines(proc) if line.startswith("dwm-attribute")]

        self.report(proc)  # the window is up
        if attribute is None:
            self.probe("theme", "dark")
            time.sleep(1)
            self.assertFalse(applied())
            return
        self.assertEqual(applied(), [f"dwm-attribute {attribute} 0"])
        self.probe("theme", "dark")
        self.wait_line(proc, lambda line: line == f"dwm-attribute {attribute} 1", "dark frame")
        self.probe("theme", "light")
        harness.wait_for(lambda: applied()[-1] == f"dwm-attribute {attribute} 0", 20,
                         "no light frame again")

    def test_idle_loop_uses_no_processor_time(self):
        proc = self.start()
        self.report(proc)
        time.sleep(1)

        def ticks():
            total = 0
            for task in os.listdir(f"/proc/{proc.pid}/task"):
                with open(f"/proc/{proc.pid}/task/{task}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])  # utime, stime
            return total

        # The process measured is the program itself (Wine's launcher execs it in place).
        with open(f"/proc/{proc.pid}/comm") as f:
            self.assertTrue(f.read().startswith("vantrel-termina"))
        before = ticks()
        time.sleep(10)
        after = ticks()
        print(f"processor ticks in 10 s idle: {after - before}")
        self.assertEqual(after - before, 0)
        self.probe("sys-close", TITLE)
        self.assertEqual(proc.wait(30), 0)

    def test_missing_engine_shows_the_dialog_then_fails_setup(self):
        proc = self.start(engine=False)
        texts = []

        def dialog_complete():
            # The dialog's window comes before its controls.
            lines = self.probe("dialog", "Error", "30").splitlines()
            texts[:] = [json.loads(line) for line in lines]
            return "OK" in texts

        harness.wait_for(dialog_complete, 30, f"the dialog did not show its button: {texts}")
        self.assertEqual(texts[0], "Error")
        url = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
        self.assertIn("Could not find the WebView2 Runtime.\n\n"
                      "Make sure it is installed or download it from "
                      f"<A HREF=\"{url}\">{url}</A>\n\n"
                      "You may have it installed on another user account, but it is not "
                      "available for this one.\n", texts)
        self.assertIn("OK", texts)
        self.assertIsNone(proc.poll(), "the dialog stays until dismissed")
        # Dismissed with the keyboard: its one button, OK, has the focus. Wine maps the dialog's
        # X window a moment after the dialog exists for the program.
        found = []

        def dialog_visible():
            found[:] = self.desktop.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^Error$"]).split()
            return bool(found)

        harness.wait_for(dialog_visible, 30, "the dialog's window did not become visible")
        dialog = found[0]
        self.desktop.run(["xdotool", "windowactivate", "--sync", dialog], check=True)
        self.desktop.run(["xdotool", "key", "Return"], check=True)
        self.assertEqual(proc.wait(30), EXIT_FATAL)
        self.assertEqual([line for line in self.stderr_lines(proc) if not line.startswith("dwm-attribute ")],
                         ["Failed to setup app: Could not find the webview runtime, make sure it "
                          "is installed"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
