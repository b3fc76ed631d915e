"""WebKitWebDriver drives the real program: with ORIEL_WEBVIEW_AUTOMATION=true the driver starts
the shell as its browser (the shell as binary, no arguments) and gets the `main` window's own
web view, showing the front end. Spoken to over the driver's plain HTTP interface, as any
WebDriver client does."""

import json
import os
import shutil
import socket
import subprocess
import unittest
import urllib.error
import urllib.request

import harness
from harness import Desktop, FrontEnd, program, wait_for

SHELL = "vantrel-terminal-e2e-http"
DRIVER_PORT = 4444  # the test's own network namespace has nothing else on it


def driver_binary():
    path = shutil.which("WebKitWebDriver")
    if not path:
        raise AssertionError("WebKitWebDriver is not installed (tools/install-deps.sh installs it)")
    return path


class Driver:
    """WebKitWebDriver on loopback, and its HTTP interface."""

    def __init__(self, desktop, env):
        full_env = desktop.base_env()
        full_env.update(env)
        self.log_path = os.path.join(desktop.tmp, "webdriver.log")
        self.proc = subprocess.Popen([driver_binary(), f"--port={DRIVER_PORT}"], env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=open(self.log_path, "wb"),
                                     stderr=subprocess.STDOUT)
        wait_for(self.listening, 10, "WebKitWebDriver did not start")

    def listening(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", DRIVER_PORT)) == 0

    def call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{DRIVER_PORT}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return response.status, json.loads(response.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")["value"]

    def stop(self):
        harness.end_process(self.proc, 10)


class WebDriver(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.front = FrontEnd().__enter__()
        self.addCleanup(self.front.__exit__, None, None, None)
        with open(os.path.join(harness.PAGES, "everyday.html"), "rb") as f:
            page = f.read()
        self.front.routes["/"] = lambda h: h.send_body(200, page, "text/html; charset=utf-8")

    def browser(self):
        """The shell as the driver's browser binary. The driver gives it no arguments. A thin
        wrapper records the shell's exit code, which only the driver could see otherwise."""
        self.exit_file = os.path.join(self.desktop.tmp, "shell-exit-code")
        wrapper = os.path.join(self.desktop.tmp, "vantrel-terminal-under-driver")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\n[ "$#" -eq 0 ] || echo "arguments: $*" >&2\n'
                    f'"{program(SHELL)}"\necho $? > "{self.exit_file}.part"\n'
                    f'mv "{self.exit_file}.part" "{self.exit_file}"\n')
        os.chmod(wrapper, 0o755)
        return {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": wrapper}}}}

    def shell_windows(self):
        out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^VANTREL Terminal$"])
        return [int(w) for w in out.split()]

    def test_the_driver_drives_the_main_window_and_ends_the_program(self):
        driver = Driver(self.desktop, {"ORIEL_WEBVIEW_AUTOMATION": "true"})
        self.addCleanup(driver.stop)
        status, session = driver.call("POST", "/session", self.browser())
        self.assertEqual(status, 200, session)
        sid = session["sessionId"]
        self.assertEqual(session["capabilities"]["browserName"], "vantrel-terminal")
        self.assertEqual(session["capabilities"]["browserVersion"], "0.0.1")

        # The window the driver got is the program's one window, showing the front end.
        hello = self.front.wait_report(lambda r: r.get("type") == "hello", what="the page")
        self.assertTrue(hello["isOriel"])
        self.assertEqual(driver.call("GET", f"/session/{sid}/url"), (200, self.front.url("/")))
        self.assertEqual(len(self.shell_windows()), 1)
        self.assertEqual(driver.call("GET", f"/session/{sid}/title"), (200, "Everyday front end"))
        status, rect = driver.call("GET", f"/session/{sid}/window/rect")
        self.assertEqual((status, rect["width"], rect["height"]), (200, 1440, 900))
        status, handles = driver.call("GET", f"/session/{sid}/window/handles")
        self.assertEqual((status, len(handles)), (200, 1))

        # Scripts run in the page, with the bridge in place.
        self.assertEqual(driver.call("POST", f"/session/{sid}/execute/sync", {
            "script": "return [window.isOriel, typeof window.__ORIEL_BRIDGE__, navigator.webdriver, "
                      "arguments[0] + 1]", "args": [41]}),
            (200, [True, "object", True, 42]))
        self.assertEqual(driver.call("POST", f"/session/{sid}/execute/async", {
            "script": "const done = arguments[arguments.length - 1]; setTimeout(() => done(location.pathname), 10)",
            "args": []}), (200, "/"))

        # Elements are found and typed into; the page itself sees the text.
        status, found = driver.call("POST", f"/session/{sid}/element", {"using": "css selector", "value": "#input"})
        self.assertEqual(status, 200, found)
        element = next(iter(found.values()))
        status, _ = driver.call("POST", f"/session/{sid}/element/{element}/value", {"text": "echo driven"})
        self.assertEqual(status, 200)
        self.assertEqual(driver.call("GET", f"/session/{sid}/element/{element}/property/value"),
                         (200, "echo driven"))
        self.assertEqual(self.front.run_js("return document.getElementById('input').value"), "echo driven")

        # A second window is refused, as every new window is.
        status, error = driver.call("POST", f"/session/{sid}/window/new", {"type": "window"})
        self.assertNotEqual(status, 200, error)
        self.assertEqual(len(self.shell_windows()), 1)

        # The session's end closes the program, with exit code 0.
        status, _ = driver.call("DELETE", f"/session/{sid}")
        self.assertEqual(status, 200)
        wait_for(lambda: os.path.exists(self.exit_file), 20, "the program did not end with the session")
        with open(self.exit_file) as f:
            self.assertEqual(f.read().strip(), "0")
        wait_for(lambda: not self.shell_windows(), 10, "the window outlived the program")
        with open(driver.log_path, "rb") as f:
            self.assertNotIn(b"arguments:", f.read(), "the driver passed arguments to the shell")

    def test_without_the_variable_no_driver_gets_the_window(self):
        driver = Driver(self.desktop, {})
        self.addCleanup(driver.stop)
        outcome = []

        def ask():
            try:
                outcome.append(driver.call("POST", "/session", self.browser(), timeout=8))
            except (TimeoutError, urllib.error.URLError) as e:
                outcome.append(("no answer", str(e)))

        ask()
        self.assertNotEqual(outcome[0][0], 200, outcome)
        # The program the driver started runs as it always does, driven by nobody.
        hello = self.front.wait_report(lambda r: r.get("type") == "hello", what="the page")
        self.assertTrue(hello["isOriel"])
        self.assertIs(self.front.run_js("return navigator.webdriver"), False)
        self.assertEqual(len(self.shell_windows()), 1)


if __name__ == "__main__":
    harness.main()
