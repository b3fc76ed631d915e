"""The main window and its web view, as a user meets them."""

import os
import subprocess
import sys
import time
import unittest

import harness
from harness import Desktop, FrontEnd, Program, Certificates, program, wait_for


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.front = self.enterContext(FrontEnd())

    def start(self, name="vantrel-terminal-e2e-http"):
        shell = Program(self.desktop, program(name))
        self.addCleanup(shell.stop)
        hello = self.front.wait_report(lambda r: r.get("type") == "hello", what="the page's hello")
        return shell, shell.window(), hello

    def test_opens_the_front_end_root_in_a_titled_window_of_the_configured_size(self):
        shell, window, hello = self.start()
        first = next(r for r in self.front.requests if r[0] == "GET")
        self.assertEqual(first[1], "/", "the first navigation is the front-end location itself")
        self.assertEqual(hello["href"], self.front.url("/"))
        self.assertTrue(hello["isOriel"])
        self.assertEqual(self.desktop.title(window), "VANTREL Terminal")
        self.assertEqual(self.desktop.geometry(window), (1440, 900))
        self.assertEqual((hello["innerWidth"], hello["innerHeight"]), (1440, 900))
        self.desktop.screenshot("main-window")

    def test_the_engine_speaks_the_users_language(self):
        shell = Program(self.desktop, program("vantrel-terminal-e2e-http"), env={"LANGUAGE": "fr_CA:en"})
        self.addCleanup(shell.stop)
        self.front.wait_report(lambda r: r.get("type") == "hello", what="the page's hello")
        self.assertEqual(self.front.run_js("return navigator.language"), "fr-CA")
        first = next(r for r in self.front.requests if r[0] == "GET")
        self.assertTrue(first[2].get("Accept-Language", "").startswith("fr-CA"), first[2])

    def test_cookies_and_storage_survive_a_restart(self):
        shell, window, _ = self.start()
        self.front.run_js("""
            localStorage.setItem('kept', 'local-value');
            document.cookie = 'kept=cookie-value; max-age=86400; path=/';
            await new Promise((resolve, reject) => {
                const open = indexedDB.open('keep', 1);
                open.onupgradeneeded = () => open.result.createObjectStore('s');
                open.onsuccess = () => {
                    const tx = open.result.transaction('s', 'readwrite');
                    tx.objectStore('s').put('idb-value', 'k');
                    tx.oncomplete = () => { open.result.close(); resolve(); };
                    tx.onerror = reject;
                };
                open.onerror = reject;
            });
            return true;""")
        self.desktop.run(["wmctrl", "-c", "VANTREL Terminal"], check=True)
        self.assertEqual(shell.wait(20), 0)

        shell, window, _ = self.start()
        got = self.front.run_js("""
            const idb = await new Promise((resolve, reject) => {
                const open = indexedDB.open('keep', 1);
                open.onsuccess = () => {
                    const get = open.result.transaction('s').objectStore('s').get('k');
                    get.onsuccess = () => resolve(get.result);
                    get.onerror = reject;
                };
                open.onerror = reject;
            });
            return [localStorage.getItem('kept'), document.cookie, idb];""")
        self.assertEqual(got, ["local-value", "kept=cookie-value", "idb-value"])

    def test_new_windows_open_nothing(self):
        shell, window, _ = self.start()
        self.front.run_js("window.open('/popup.html'); document.getElementById('blank').click(); return true;")
        time.sleep(3)
        self.assertFalse([r for r in self.front.all_reports if r.get("page") == "popup"], "a popup loaded")
        self.assertEqual(self.desktop.windows_of(shell.pid), [window])
        self.assertEqual(self.front.run_js("return location.pathname"), "/")

    def test_ctrl_wheel_does_not_zoom(self):
        shell, window, hello = self.start()
        self.desktop.run(["xdotool", "mousemove", "--window", str(window), "700", "450"], check=True)
        self.desktop.run(["xdotool", "keydown", "ctrl", "click", "--repeat", "5", "4", "keyup", "ctrl"], check=True)
        self.desktop.run(["xdotool", "keydown", "ctrl", "key", "plus", "key", "plus", "keyup", "ctrl"], check=True)
        time.sleep(1)
        state = self.front.run_js("return [innerWidth, devicePixelRatio, visualViewport.scale]")
        self.assertEqual(state, [1440, 1, 1])

    def test_a_dropped_file_neither_navigates_nor_reaches_the_page(self):
        shell, window, _ = self.start()
        dropped = os.path.join(self.desktop.tmp, "dropped.html")
        with open(dropped, "w") as f:
            f.write("<title>dropped</title>dropped file")
        source = self.drag_source(dropped)
        self.drag_from_outside(source, self.window_centre(window))
        # The drop was taken (by the window's own drop target): the source saw no failure.
        self.assertEqual(source.stdout.readline().strip(), "ended")
        time.sleep(1)
        self.assertEqual(self.front.run_js("return location.href"), self.front.url("/"))
        self.assertFalse([r for r in self.front.all_reports if r.get("type", "").startswith("page-")],
                         "the page saw the drag")
        self.assertEqual(self.desktop.title(window), "VANTREL Terminal")

    def test_drags_inside_the_page_reach_its_drop_zone_and_outside_drops_stay_out(self):
        shell, window, _ = self.start()
        self.front.drain_reports()
        self.front.send("location.href = '/dnd.html'")
        self.front.wait_report(lambda r: r.get("type") == "hello" and r.get("page") == "dnd", what="the drag page")
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
        item, zone = self.front.run_js("return __rects()")
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
        origin = dict(line.split("=") for line in out.split())
        to_screen = lambda p: (int(origin["X"]) + p["x"], int(origin["Y"]) + p["y"])

        # A draggable element of the page dragged onto the page's drop zone: the engine's own drag,
        # as in a browser (tabs, split panes and sortable lists of a front end work this way).
        self.desktop.run(["xdotool", *self.drag_steps(to_screen(item), to_screen(zone))], check=True)
        wait_for(lambda: "dragend" in [e["type"] for e in self.front.run_js("return __dragEvents")], 10,
                 "the drag did not end in the page")
        events = self.front.run_js("return __dragEvents")
        types = [e["type"] for e in events]
        for wanted in ("dragstart", "dragenter", "dragover", "drop", "dragend"):
            self.assertIn(wanted, types, events)
        drop = next(e for e in events if e["type"] == "drop")
        self.assertEqual((drop["target"], drop["text"]), ("zone", "tab-3"))
        self.assertLess(types.index("dragstart"), types.index("drop"))
        self.assertLess(types.index("drop"), types.index("dragend"))

        # Text dragged in from another application onto the same drop zone: the shell's own drop
        # target takes it, the page sees nothing of it and stays where it is.
        self.front.run_js("__dragEvents.length = 0; return true")
        source = self.drag_source("--text", "text from another program")
        self.drag_from_outside(source, to_screen(zone))
        self.assertEqual(source.stdout.readline().strip(), "ended", "the drop found no taker")
        time.sleep(1)
        self.assertEqual(self.front.run_js("return __dragEvents"), [])
        self.assertEqual(self.front.run_js("return location.pathname"), "/dnd.html")

    def drag_source(self, *args):
        source = subprocess.Popen([sys.executable, os.path.join(harness.HERE, "drag_source.py"), *args],
                                  env=self.desktop.base_env(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (source.kill(), source.wait()))
        self.assertEqual(source.stdout.readline().strip(), "ready")
        return source

    def drag_from_outside(self, source, target):
        """Drags from the drag source's window to a point of the screen and drops there."""
        source_window = int(self.desktop.run(["xdotool", "search", "--sync", "--name", "^drag source$"]).split()[0])
        self.desktop.run(["xdotool", "windowmove", "--sync", str(source_window), "0", "0"])
        self.desktop.run(["xdotool", *self.drag_steps(self.window_centre(source_window), target)], check=True)

    @staticmethod
    def drag_steps(start, end):
        (sx, sy), (x, y) = start, end
        steps = ["mousemove", str(sx), str(sy), "mousedown", "1", "sleep", "0.2"]
        for i in range(1, 11):
            steps += ["mousemove", str(sx + (x - sx) * i // 10), str(sy + (y - sy) * i // 10), "sleep", "0.1"]
        return steps + ["sleep", "0.5", "mouseup", "1"]

    def window_centre(self, window):
        out = self.desktop.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
        values = dict(line.split("=") for line in out.split())
        return int(values["X"]) + int(values["WIDTH"]) // 2, int(values["Y"]) + int(values["HEIGHT"]) // 2

    def test_navigation_to_another_site_proceeds_and_the_title_stays(self):
        with FrontEnd(host="127.0.0.2", port=harness.HTTP_PORT) as other:
            shell, window, _ = self.start()
            self.front.send(f"location.href = 'http://127.0.0.2:{harness.HTTP_PORT}/titled.html'")
            hello = other.wait_report(lambda r: r.get("type") == "hello", what="the other site's page")
            self.assertEqual(hello["page"], "titled")
            time.sleep(0.5)
            self.assertEqual(self.desktop.title(window), "VANTREL Terminal")

    def test_the_pages_own_close_leaves_the_window_open(self):
        shell, window, _ = self.start()
        self.front.send("window.close()")
        time.sleep(2)
        self.assertIsNone(shell.proc.poll(), "the program ended")
        self.assertEqual(self.desktop.windows_of(shell.pid), [window])
        # The page is gone with its web view: nothing runs there any more.
        with self.assertRaises(AssertionError):
            self.front.run_js("return 1", timeout=3)
        # The empty window still closes the program the usual way.
        self.desktop.run(["wmctrl", "-c", "VANTREL Terminal"], check=True)
        self.assertEqual(shell.wait(20), 0)

    def test_closing_through_the_window_manager_ends_with_code_zero_and_no_output(self):
        for how in (["wmctrl", "-c", "VANTREL Terminal"], ["xdotool", "key", "--clearmodifiers", "alt+F4"]):
            with self.subTest(how=how[0]):
                shell, window, _ = self.start()
                self.desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
                self.desktop.run(how, check=True)
                self.assertEqual(shell.wait(20), 0)
                self.assertEqual(harness.own_output(shell.stderr), "")
                self.assertEqual(shell.stdout, "")
                wait_for(lambda: not shell.descendants(), 10, "WebKit processes outlived the program")

    def test_https_front_end(self):
        certs = Certificates()
        certs.trust()
        with FrontEnd(port=harness.HTTPS_PORT, tls=certs) as secure:
            shell = Program(self.desktop, program("vantrel-terminal-e2e-https"))
            self.addCleanup(shell.stop)
            hello = secure.wait_report(lambda r: r.get("type") == "hello", what="the HTTPS page")
            self.assertEqual(hello["href"], secure.url("/"))
            self.assertEqual(next(r for r in secure.requests if r[0] == "GET")[1], "/")


if __name__ == "__main__":
    harness.main()
