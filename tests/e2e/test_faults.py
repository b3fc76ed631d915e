"""Faults done for real: the page's web process and WebKit's network process killed, the front
end unreachable at start and gone later, the shell killed and its X server gone, a data folder
that cannot be made, and two instances on one data folder."""

import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

import harness
from harness import Desktop, FrontEnd, Program, program, wait_for

SHELL = "vantrel-terminal-e2e-http"
NOT_FOUND = "Command my_command not found"
DATA_FOLDER = "io.quorvane.terminal"
EXIT_FATAL = 101


def cmdline(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    return ""


def webkit_processes(shell, kind):
    """The live WebKit processes of one kind ("WebKitWebProcess", "WebKitNetworkProcess")."""
    return [pid for pid in shell.descendants() if kind in cmdline(pid)]


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return False
    return True


def cpu_seconds(pid):
    """The process's CPU time (user and system) in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def session_processes(sid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,sid=,stat="], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        pid, s, stat = line.split()[:3]
        if int(s) == sid and not stat.startswith("Z"):
            found.append(int(pid))
    return found


class SwitchableFrontEnd(FrontEnd):
    """A front end that can go away for real (its open connections cut) and come back on the
    same port."""

    def start(self):
        self.__enter__()
        self.connections = []
        accept = self.server.get_request

        def get_request():
            conn, addr = accept()
            self.connections.append(conn)
            return conn, addr

        self.server.get_request = get_request
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        for conn in self.connections:
            with contextlib.suppress(OSError):
                conn.shutdown(socket.SHUT_RDWR)
            with contextlib.suppress(OSError):
                conn.close()


class RefusingListener:
    """Listens on the front end's port and hangs up on every request without a reply: each
    load of the page fails, and the times of the attempts are recorded."""

    def __init__(self, port=harness.HTTP_PORT):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.accepts = []
        self.requests = []  # when a request came, on any connection
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepts.append(time.monotonic())
            # Each connection on a thread of its own: one that sends nothing yet holds up no other.
            threading.Thread(target=self.hang_up, args=(conn,), daemon=True).start()

    def hang_up(self, conn):
        # A connection the engine opens ahead of time may carry a request later, or nothing.
        conn.settimeout(5)
        with contextlib.suppress(OSError):
            if conn.recv(65536):
                self.requests.append(time.monotonic())
        conn.close()

    def attempts(self, cluster=0.5):
        """The times of the requests grouped into loads: a load is one request, or a few at once
        where the engine sends it again on another connection after the hang-up. (The times of
        connections are no measure: the engine opens one ahead of the load, sooner or later
        before the page's process sends the request, and the more so on a loaded machine.)"""
        out = []
        for t in sorted(self.requests):
            if not out or t - out[-1][-1] > cluster:
                out.append([t])
            else:
                out[-1].append(t)
        return [group[0] for group in out]

    def close(self):
        with contextlib.suppress(OSError):
            self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self.thread.join(5)


class Faults(unittest.TestCase):
    """Each test runs a shell of its own on one desktop, against one front end."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.front = SwitchableFrontEnd().start()
        cls.front_up = True
        cls.addClassCleanup(cls.release_front)

    @classmethod
    def release_front(cls):
        if cls.front_up:
            cls.front.stop()

    def tearDown(self):
        if not type(self).front_up:
            type(self).front.start()
            type(self).front_up = True

    def stop_front(self):
        type(self).front.stop()
        type(self).front_up = False

    def start_front(self):
        type(self).front.start()
        type(self).front_up = True

    def start_shell(self, wait_page=True, env=None):
        self.front.drain_reports()
        shell = Program(self.desktop, program(SHELL), env=env)
        self.addCleanup(shell.stop)
        if wait_page:
            self.wait_hello()
        return shell

    def wait_hello(self, timeout=30, what="the front end's page"):
        return self.front.wait_report(lambda r: r.get("type") == "hello" and r.get("top"), timeout, what)

    def invoke(self, cmd="my_command"):
        return self.front.run_js(f"return await __settle(__ORIEL_BRIDGE__.invoke({json.dumps(cmd)}, {{}}))")

    def web_process(self, shell):
        found = []
        wait_for(lambda: bool(found.extend(webkit_processes(shell, "WebKitWebProcess")) or found), 10,
                 "no web process")
        return found[0]

    # --- the web content process ---

    def test_web_process_killed_the_page_comes_back_with_its_storage(self):
        shell = self.start_shell()
        window = shell.window()
        self.front.run_js("localStorage.setItem('kept', 'before the crash'); return true")
        # A call left without a reply (a wrong key) is pending in the shell when the page dies.
        self.front.send("__forge('my_command', {key: 'wrong'}, 60000); return true")
        wait_for(lambda: "wrong invoke key" in shell.stderr, 10, "the forged call did not arrive")
        first = self.front.current_page
        victim = self.web_process(shell)
        self.front.drain_reports()
        os.kill(victim, signal.SIGKILL)

        hello = self.wait_hello(what="the page reloaded after its web process was killed")
        self.assertNotEqual(hello["instance"], first)
        self.assertTrue(hello["isOriel"])
        self.assertIsNone(shell.proc.poll(), "the shell ended")
        self.assertEqual(shell.window(), window)
        self.assertNotIn(victim, webkit_processes(shell, "WebKitWebProcess"))
        self.assertEqual(self.front.run_js("return localStorage.getItem('kept')"), "before the crash")
        self.assertEqual(self.invoke(), {"error": NOT_FOUND})
        self.assertEqual(self.invoke("plugin:event|listen"),
                         {"error": "Command plugin:event|listen not allowed by ACL"})

    def test_a_page_that_crashes_at_once_is_reloaded_three_times_then_left(self):
        shell = self.start_shell()
        reloads = 0
        for round_ in range(4):
            victim = self.web_process(shell)
            self.front.drain_reports()
            os.kill(victim, signal.SIGKILL)
            try:
                self.wait_hello(timeout=20 if round_ < 3 else 10)
                reloads += 1
            except AssertionError:
                break
        self.assertEqual(reloads, 3)
        self.assertIsNone(shell.proc.poll(), "the shell ended")
        self.assertTrue(self.desktop.windows_of(shell.pid), "the window went")
        self.desktop.screenshot("crashed-page-left")
        # And it stays left: no web process is started again for the page.
        time.sleep(3)
        self.assertEqual(webkit_processes(shell, "WebKitWebProcess"), [])

    def test_network_process_killed_navigation_and_calls_still_work(self):
        shell = self.start_shell()
        # The page's own loads cannot reach the test once the network process is gone (the
        # engine fails them until the page navigates), so the page is told beforehand: make a
        # bridge call after the kill, then navigate with the outcome in the address.
        target = self.front.url("/titled.html")
        self.front.run_js(f"""
            setTimeout(async () => {{
                const got = await __settle(__ORIEL_BRIDGE__.invoke('my_command', {{}}));
                location.href = {json.dumps(target)} + '?' + encodeURIComponent(JSON.stringify(got));
            }}, 3000);
            return true;""")
        networks = webkit_processes(shell, "WebKitNetworkProcess")
        self.assertTrue(networks)
        self.front.drain_reports()
        for pid in networks:
            os.kill(pid, signal.SIGKILL)
        hello = self.wait_hello(what="the page after the network process died")
        self.assertTrue(hello["href"].startswith(target + "?"), hello)
        outcome = json.loads(urllib.parse.unquote(hello["href"].split("?", 1)[1]))
        self.assertEqual(outcome, {"error": NOT_FOUND})
        self.assertIsNone(shell.proc.poll())
        # The next page's loads and calls work.
        self.front.drain_reports()
        self.front.send(f"location.href = {json.dumps(self.front.url('/'))}")
        self.assertEqual(self.wait_hello()["href"], self.front.url("/"))
        self.assertEqual(self.invoke(), {"error": NOT_FOUND})
        self.assertFalse(set(networks) & set(webkit_processes(shell, "WebKitNetworkProcess")))
        self.assertTrue(webkit_processes(shell, "WebKitNetworkProcess"), "no new network process")

    # --- the front end unreachable ---

    def test_front_end_unreachable_at_start_retries_with_growing_delays(self):
        self.stop_front()
        listener = RefusingListener()
        try:
            shell = self.start_shell(wait_page=False)
            window = shell.window()
            wait_for(lambda: len(listener.attempts()) >= 4, 40,
                     f"the shell did not keep trying: {listener.accepts} {shell.stderr[-500:]}")
            self.desktop.screenshot("front-end-unreachable")
        finally:
            listener.close()
        attempts = listener.attempts()[:4]
        gaps = [b - a for a, b in zip(attempts, attempts[1:])]
        # 1 s, 2 s, 4 s between the loads; a slow machine makes gaps longer, never shorter.
        for gap, least in zip(gaps, (0.9, 1.8, 3.6)):
            self.assertGreaterEqual(gap, least, gaps)
        self.assertLess(gaps[0], gaps[2], gaps)
        self.start_front()
        # The next try (8 s after the last) finds the front end.
        hello = self.wait_hello(timeout=40, what="the page once the front end answered")
        self.assertTrue(hello["isOriel"])
        self.assertEqual(shell.window(), window)
        self.assertIsNone(shell.proc.poll())
        self.assertEqual(self.invoke(), {"error": NOT_FOUND})

    def test_front_end_gone_later_the_page_comes_back_when_it_answers(self):
        shell = self.start_shell()
        window = shell.window()
        self.front.run_js("setTimeout(() => location.reload(), 1000); return true")
        self.stop_front()
        # The reload fails: the engine's error page shows in the window meanwhile.
        time.sleep(4)
        self.desktop.screenshot("front-end-gone")
        self.assertIsNone(shell.proc.poll())
        self.assertEqual(shell.window(), window)
        self.front.drain_reports()
        self.start_front()
        hello = self.wait_hello(timeout=40, what="the page once the front end came back")
        self.assertTrue(hello["isOriel"])
        self.assertEqual(self.invoke(), {"error": NOT_FOUND})
        # Back for good: no more loads once the page committed.
        loads = len([r for r in self.front.requests if r[1] == "/"])
        time.sleep(5)
        self.assertEqual(len([r for r in self.front.requests if r[1] == "/"]), loads)

    def test_the_network_coming_back_retries_at_once(self):
        self.stop_front()
        listener = RefusingListener()
        try:
            shell = self.start_shell(wait_page=False)
            # After five failed loads the next try is 16 s away.
            wait_for(lambda: len(listener.attempts()) >= 5, 60, "the shell did not keep trying")
        finally:
            listener.close()
        last = listener.attempts()[4]
        self.start_front()
        # A default route appears in this test's own namespace (through its loopback device:
        # the namespace has no other), which the system reports as the network coming back.
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        self.addCleanup(subprocess.run, ["ip", "route", "del", "default", "dev", "lo"])
        hello = self.wait_hello(timeout=40, what="the page once the network came back")
        self.assertTrue(hello["isOriel"])
        # Well before the timer's 16 s.
        self.assertLess(time.monotonic() - last, 12)
        self.assertIsNone(shell.proc.poll())

    # --- two instances on one data folder ---

    STORE = """
        const name = %s;
        localStorage.setItem('ls-' + name, name);
        document.cookie = 'ck_' + name + '=' + name + '; max-age=86400; path=/';
        const db = await new Promise((resolve, reject) => {
            const open = indexedDB.open('vantrel-test', 1);
            open.onupgradeneeded = () => open.result.createObjectStore('items');
            open.onsuccess = () => resolve(open.result);
            open.onerror = () => reject(open.error);
        });
        await new Promise((resolve, reject) => {
            const tx = db.transaction('items', 'readwrite');
            tx.objectStore('items').put(name, 'idb-' + name);
            tx.oncomplete = resolve;
            tx.onerror = () => reject(tx.error);
        });
        db.close();
        return true;"""

    READ = """
        const db = await new Promise((resolve, reject) => {
            const open = indexedDB.open('vantrel-test', 1);
            open.onupgradeneeded = () => open.result.createObjectStore('items');
            open.onsuccess = () => resolve(open.result);
            open.onerror = () => reject(open.error);
        });
        const keys = await new Promise((resolve, reject) => {
            const request = db.transaction('items').objectStore('items').getAllKeys();
            request.onsuccess = () => resolve(request.result);
            request.onerror = () => reject(request.error);
        });
        db.close();
        return {local: Object.keys(localStorage).filter(k => k.startsWith('ls-')).sort(),
                cookies: document.cookie.split('; ').filter(c => c.startsWith('ck_')).sort(),
                idb: keys.sort()};"""

    def test_a_second_start_opens_a_window_in_the_running_program(self):
        # A terminal user opens several: the second start hands over to the running program,
        # which opens another window on the same engine and data, and ends at once with 0.
        data = os.path.join(self.desktop.env["XDG_DATA_HOME"], DATA_FOLDER)
        shutil.rmtree(data, ignore_errors=True)
        first = self.start_shell(wait_page=False)
        pages = {"first": self.wait_hello(what="the first window's page")["instance"]}
        second = self.start_shell(wait_page=False)
        self.assertEqual(second.wait(20), 0)
        self.assertEqual(second.stderr, "")
        pages["second"] = self.wait_hello(what="the second window's page")["instance"]
        wait_for(lambda: len(self.desktop.windows_of(first.pid)) == 2, 10, "no second window")
        labels = {name: self.front.run_js("return __ORIEL_BRIDGE__.metadata.currentWindow.label", page=page)
                  for name, page in pages.items()}
        self.assertEqual(labels, {"first": "main", "second": "main-2"})
        for name, page in pages.items():
            with self.subTest(name):
                self.assertTrue(self.front.run_js(self.STORE % json.dumps(name), page=page))
                got = self.front.run_js("return await __settle(__ORIEL_BRIDGE__.invoke('my_command', {}))", page=page)
                self.assertEqual(got, {"error": NOT_FOUND})
        # One engine, one storage: each window sees what both stored.
        both = {"local": ["ls-first", "ls-second"], "cookies": ["ck_first=first", "ck_second=second"],
                "idb": ["idb-first", "idb-second"]}
        for name, page in pages.items():
            self.assertEqual(self.front.run_js(self.READ, page=page), both, name)
        # Closing one window leaves the other; closing the last ends the program with 0.
        windows = self.desktop.windows_of(first.pid)
        # Closed the way a person closes it: a request through the window manager.
        self.desktop.run(["wmctrl", "-i", "-c", hex(windows[-1])], check=True)
        wait_for(lambda: len(self.desktop.windows_of(first.pid)) == 1, 10, "the window did not close")
        self.assertIsNone(first.proc.poll())
        os.kill(first.pid, signal.SIGTERM)
        self.assertEqual(first.wait(20), 0, first.stderr)
        wait_for(lambda: not session_processes(first.pid), 10, "WebKit processes outlived the shell")

        # One starts again: everything both pages stored is there.
        self.start_shell()
        self.assertEqual(self.front.run_js(self.READ), both)

    def test_without_a_session_bus_a_second_instance_keeps_a_folder_of_its_own(self):
        # With no session bus there is nobody to hand over to, and two processes of the engine
        # on one data folder lose local storage (the writes of one, then the other's too, when
        # both close): the second instance gets a folder of its own, kept for the next instance
        # that runs beside another.
        no_bus = {"DBUS_SESSION_BUS_ADDRESS": ""}
        data = os.path.join(self.desktop.env["XDG_DATA_HOME"], DATA_FOLDER)
        shutil.rmtree(data, ignore_errors=True)
        pages, shells = {}, {}
        for name in ("first", "second"):
            shells[name] = self.start_shell(wait_page=False, env=no_bus)
            pages[name] = self.wait_hello(what=f"the {name} instance's page")["instance"]
        for name, shell in shells.items():
            with self.subTest(name):
                self.assertTrue(self.desktop.windows_of(shell.pid), "no window")
                self.assertTrue(self.front.run_js(self.STORE % json.dumps(name), page=pages[name]))
                self.assertEqual(self.front.run_js(self.READ, page=pages[name]),
                                 {"local": [f"ls-{name}"], "cookies": [f"ck_{name}={name}"], "idb": [f"idb-{name}"]})
                got = self.front.run_js("return await __settle(__ORIEL_BRIDGE__.invoke('my_command', {}))",
                                        page=pages[name])
                self.assertEqual(got, {"error": NOT_FOUND})
        self.assertTrue(os.path.isdir(os.path.join(data, "instances", "1", "localstorage")))
        for shell in shells.values():
            os.kill(shell.pid, signal.SIGTERM)
        for name, shell in shells.items():
            self.assertEqual(shell.wait(20), 0, f"{name}: {shell.stderr}")
        wait_for(lambda: not any(session_processes(s.pid) for s in shells.values()), 10,
                 "WebKit processes outlived the shells")

        # One starts again: everything the first stored is there; one beside it gets the
        # second's back.
        self.start_shell(env=no_bus)
        self.assertEqual(self.front.run_js(self.READ),
                         {"local": ["ls-first"], "cookies": ["ck_first=first"], "idb": ["idb-first"]})
        self.start_shell(env=no_bus)
        self.assertEqual(self.front.run_js(self.READ),
                         {"local": ["ls-second"], "cookies": ["ck_second=second"], "idb": ["idb-second"]})

    # --- the shell itself goes ---

    def test_shell_killed_leaves_no_webkit_process(self):
        shell = self.start_shell()
        self.assertTrue(webkit_processes(shell, "WebKitWebProcess"))
        self.assertTrue(webkit_processes(shell, "WebKitNetworkProcess"))
        os.kill(shell.pid, signal.SIGKILL)
        shell.proc.wait(10)
        wait_for(lambda: not session_processes(shell.pid), 20, "WebKit processes outlived the shell")

    def test_a_page_in_an_endless_loop_does_not_outlive_the_program(self):
        shell = self.start_shell()
        victim = self.web_process(shell)
        start = cpu_seconds(victim)
        self.front.send("setTimeout(() => { for (;;) {} }, 200); return true")
        # The loop runs: the web process is busy.
        wait_for(lambda: cpu_seconds(victim) - start > 0.5, 20, "the page's loop did not start")
        self.desktop.run(["wmctrl", "-c", "VANTREL Terminal"], check=True)
        self.assertEqual(shell.wait(20), 0)
        ended = time.monotonic()
        time.sleep(1)
        left = [pid for pid in session_processes(shell.pid) if "WebKitWebProcess" in cmdline(pid)]
        print(f"web processes 1 s after the program ended with a looping page: {left}")
        self.assertEqual(left, [], f"{time.monotonic() - ended:.1f} s after the program ended")
        self.assertEqual(shell.stderr, "")

    def test_x_server_gone_is_a_fatal_fault_and_leaves_nothing_running(self):
        with Desktop() as desktop:
            shell = Program(desktop, program(SHELL))
            self.addCleanup(shell.stop)
            self.front.drain_reports()
            self.wait_hello()
            self.assertTrue(webkit_processes(shell, "WebKitWebProcess"))
            # A page busy in a loop does not keep its process alive either.
            self.front.send("setTimeout(() => { for (;;) {} }, 200); return true")
            time.sleep(1)
            xvfb = desktop.procs[0]
            xvfb.kill()
            xvfb.wait()
            code = shell.proc.wait(10)
            print(f"exit code when the X server went away: {code}; standard error: {shell.stderr!r}")
            self.assertEqual(code, EXIT_FATAL)
            self.assertEqual(shell.stderr, f"VANTREL Terminal: lost the connection to the display {desktop.display}\n")
            wait_for(lambda: not session_processes(shell.pid), 20, "processes outlived the shell")

    # --- the data folder cannot be made ---

    def test_data_folder_cannot_be_created(self):
        root = tempfile.mkdtemp(prefix="vantrel-data-")
        readonly = os.path.join(root, "readonly")
        full = os.path.join(root, "full")
        os.makedirs(readonly)
        os.makedirs(full)
        # Mounts live in this test's own mount namespace.
        subprocess.run(["mount", "--bind", readonly, readonly], check=True)
        subprocess.run(["mount", "-o", "remount,bind,ro", readonly, readonly], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", readonly])
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=16", "vantrel-full", full], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", full])
        # Fill it: no block and no inode left.
        with contextlib.suppress(OSError):
            with open(os.path.join(full, "filler"), "wb") as f:
                while True:
                    f.write(b"\0" * 4096)
                    f.flush()
        for i in range(64):
            try:
                open(os.path.join(full, f"f{i}"), "w").close()
            except OSError:
                break
        cases = [("read-only parent", readonly, "Read-only file system (os error 30)"),
                 ("full disk", full, "No space left on device (os error 28)")]
        for name, data_home, reason in cases:
            with self.subTest(name):
                shell = Program(self.desktop, program(SHELL), env={"XDG_DATA_HOME": data_home})
                self.addCleanup(shell.stop)
                self.assertEqual(shell.wait(30), EXIT_FATAL)
                expected = f"Failed to setup app: {reason}: {os.path.join(data_home, DATA_FOLDER)}\n"
                self.assertEqual(shell.stderr, expected)
                self.assertEqual(self.desktop.windows_of(shell.pid), [])


if __name__ == "__main__":
    harness.main()
