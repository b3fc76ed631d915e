"""End-to-end harness: a real X server, window manager and session bus, real loopback servers,
and the real program.

Every test file runs in a network namespace of its own (so the loopback ports that the test
variants of the program have compiled in never collide between tests) and a mount namespace
of its own (so the certificate authority that an HTTPS test makes is trusted by the system
trust store inside the test, and nowhere else).
"""

import contextlib
import http.server
import json
import os
import queue
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")

# Set by CTest: the build tree's programs and the folder for screenshots and logs.
BUILD_DIR = os.environ.get("VANTREL_BUILD_DIR", "")
OUTPUT_DIR = os.environ.get("VANTREL_TEST_OUTPUT", os.path.join(tempfile.gettempdir(), "vantrel-e2e"))


def _port(name):
    """A loopback port from the environment CTest gives the tests (tests/e2e/CMakeLists.txt);
    None outside CTest (the benchmarks use the harness with ports of their own)."""
    value = os.environ.get(name, "")
    return int(value) if value.isdigit() else None


# The loopback front ends compiled into the test variants of the program, as CTest passes them.
HTTP_PORT = _port("VANTREL_E2E_HTTP_PORT")
HTTPS_PORT = _port("VANTREL_E2E_HTTPS_PORT")
OTHER_PORT = _port("VANTREL_E2E_OTHER_PORT")
TERMINAL_PORT = _port("VANTREL_E2E_TERMINAL_PORT")  # the local web terminal


def with_test_ports(data):
    """A page's text with the test ports put in for @VANTREL_E2E_HTTP_PORT@ and
    @VANTREL_E2E_OTHER_PORT@, so that pages that name another origin take its port from where
    the ports are set (tests/e2e/CMakeLists.txt)."""
    for name, port in (("VANTREL_E2E_HTTP_PORT", HTTP_PORT), ("VANTREL_E2E_OTHER_PORT", OTHER_PORT)):
        if port is not None:
            data = data.replace(b"@" + name.encode() + b"@", str(port).encode())
    return data


SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def program(name):
    path = os.path.join(BUILD_DIR, name)
    if not os.path.exists(path):
        raise unittest.SkipTest(f"{name} is not built")
    return path


# ---------------------------------------------------------------------------------------------
# Namespaces


def enter_private_namespaces():
    """Re-executes the current test file inside new network and mount namespaces, once."""
    if os.environ.get("VANTREL_E2E_ISOLATED") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # A second loopback address for "another host" scenarios.
        subprocess.run(["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"], stderr=subprocess.DEVNULL)
        # The test ports lie in the system's default range for the local ports of outgoing
        # connections: a connection of an earlier case (the engine's to a front end) could hold
        # one of them, still open or closing, when a server of a later case binds it. Outgoing
        # connections here take their ports from the range above every port the tests serve on.
        with contextlib.suppress(OSError):
            with open("/proc/sys/net/ipv4/ip_local_port_range", "w") as f:
                f.write("49152 60999\n")
        return
    env = dict(os.environ, VANTREL_E2E_ISOLATED="1")
    if os.geteuid() == 0:
        base = ["unshare", "--net", "--mount", "--fork"]
    else:
        base = ["unshare", "--map-root-user", "--net", "--mount", "--fork"]
    # Mount changes stay private to the new namespace.
    cmd = base + ["sh", "-c", 'mount --make-rprivate / 2>/dev/null; exec "$@"', "sh", sys.executable] + sys.argv
    os.execvpe(cmd[0], cmd, env)


# ---------------------------------------------------------------------------------------------
# Display, window manager, session bus


class Desktop:
    """Xvfb with openbox and a private session bus."""

    def __init__(self, width=1920, height=1200, scale=None):
        self.width, self.height, self.scale = width, height, scale
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="vantrel-desktop-")
        self.env = {}

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset", "+extension", "RANDR"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.procs.append(xvfb)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env = {
            "DISPLAY": self.display,
            "HOME": os.path.join(self.tmp, "home"),
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "LANG": "C.UTF-8",
        }
        for key in ("HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key], mode=0o700, exist_ok=True)
        if self.scale:
            self.env["GDK_SCALE"] = str(self.scale)

        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--address=unix:path=" + os.path.join(self.tmp, "bus")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.base_env())
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.base_env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        wait_for(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
                 10, "the window manager did not start")
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            end_process(proc, 5)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def base_env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("WEBKIT_", "GDK_", "GTK_"))}
        env.update(self.env)
        return env

    def run(self, cmd, check=False, timeout=20):
        result = subprocess.run(cmd, env=self.base_env(), capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"{cmd} failed: {result.stderr}")
        return result.stdout

    # --- windows ---

    def windows_of(self, pid):
        out = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)])
        return [int(w) for w in out.split()]

    def wait_window(self, pid, timeout=30):
        found = []

        def check():
            found[:] = self.windows_of(pid)
            return bool(found)

        wait_for(check, timeout, f"no window appeared for process {pid}")
        return found[0]

    def geometry(self, window):
        """The window's client area (width, height) in device pixels."""
        out = self.run(["xwininfo", "-id", str(window)], check=True)
        values = {}
        for line in out.splitlines():
            line = line.strip()
            if ":" in line:
                key, _, value = line.partition(":")
                values[key.strip()] = value.strip()
        return int(values["Width"]), int(values["Height"])

    def prop(self, window, name):
        return self.run(["xprop", "-id", str(window), name]).strip()

    def title(self, window):
        return self.run(["xdotool", "getwindowname", str(window)]).strip()

    def screenshot(self, name):
        os.makedirs(OUTPUT_DIR, exist_ok=True)
        path = os.path.join(OUTPUT_DIR, name + ".png")
        self.run(["import", "-window", "root", path], timeout=30)
        return path


# ---------------------------------------------------------------------------------------------
# Loopback front ends


class FrontEnd:
    """A threaded HTTP(S) server on loopback serving the test pages.

    Pages report what they observe with POST /report (JSON); the test reads the reports. Pages
    also long-poll GET /command for scripts the test wants run in them, and POST the outcome to
    /result. Every request line is recorded, so a test can see what the program asked for.
    """

    def __init__(self, host="127.0.0.1", port=HTTP_PORT, tls=None, pages=PAGES, extra_headers=None):
        if port is None:
            raise RuntimeError("no port for the front end: run the end-to-end tests through ctest, "
                               "which sets VANTREL_E2E_*_PORT")
        self.host, self.port, self.tls, self.pages = host, port, tls, pages
        self.reports = queue.Queue()
        self.all_reports = []
        self.requests = []
        self.commands = {}  # page instance -> queue of (id, script)
        self.current_page = None  # the top-level instance that said hello last
        self.last_hello_time = 0.0
        self.results = {}
        self.result_ready = threading.Condition()
        self.extra_headers = extra_headers or {}
        self.routes = {}  # path -> callable(handler) for tests that need special answers

    @property
    def origin(self):
        return f"{'https' if self.tls else 'http'}://{self.host}:{self.port}"

    def url(self, path="/"):
        return self.origin + path

    def __enter__(self):
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle(self):
                # A page that goes away mid-request is not an error of the server.
                with contextlib.suppress(BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    super().handle()

            def send_body(self, status, body, content_type="text/plain", headers=None):
                data = body if isinstance(body, bytes) else body.encode()
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                # Pages with an opaque origin (sandboxed) still talk to the test.
                self.send_header("Access-Control-Allow-Origin", "*")
                for k, v in {**front.extra_headers, **(headers or {})}.items():
                    self.send_header(k, v)
                self.end_headers()
                with contextlib.suppress(BrokenPipeError, ConnectionResetError):
                    self.wfile.write(data)

            def do_GET(self):
                front.requests.append(("GET", self.path, dict(self.headers)))
                path = urllib.parse.urlparse(self.path).path
                if path in front.routes:
                    return front.routes[path](self)
                if path == "/command":
                    page = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("page", [""])[0]
                    try:
                        command_id, script = front.queue_for(page).get(timeout=20)
                    except queue.Empty:
                        return self.send_body(204, b"")
                    return self.send_body(200, json.dumps({"id": command_id, "script": script}),
                                          "application/json")
                if path == "/":
                    path = "/index.html"
                file = os.path.normpath(os.path.join(front.pages, path.lstrip("/")))
                if not file.startswith(front.pages) or not os.path.isfile(file):
                    return self.send_body(404, "not found")
                types = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css"}
                with open(file, "rb") as f:
                    data = f.read()
                if file.endswith((".html", ".js")):
                    data = with_test_ports(data)
                self.send_body(200, data, types.get(os.path.splitext(file)[1], "application/octet-stream"))

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                front.requests.append(("POST", self.path, dict(self.headers)))
                path = urllib.parse.urlparse(self.path).path
                if path in front.routes:
                    return front.routes[path](self, body)
                if path == "/report":
                    report = json.loads(body or b"{}")
                    if report.get("type") == "hello" and report.get("instance") and report.get("top"):
                        front.current_page = report["instance"]
                        front.last_hello_time = time.monotonic()
                    front.all_reports.append(report)
                    front.reports.put(report)
                    return self.send_body(204, b"")
                if path == "/result":
                    result = json.loads(body or b"{}")
                    with front.result_ready:
                        front.results[result.get("id")] = result
                        front.result_ready.notify_all()
                    return self.send_body(204, b"")
                self.send_body(404, "not found")

        self.server = http.server.ThreadingHTTPServer((self.host, self.port), Handler)
        self.server.daemon_threads = True
        if self.tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(self.tls.cert, self.tls.key)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()

    def drain_reports(self):
        while not self.reports.empty():
            self.reports.get_nowait()

    def wait_report(self, predicate=lambda r: True, timeout=30, what="a report"):
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"timed out waiting for {what}; reports so far: {self.all_reports[-10:]}")
            try:
                report = self.reports.get(timeout=remaining)
            except queue.Empty:
                continue
            if predicate(report):
                return report

    def queue_for(self, page):
        with self.result_ready:
            return self.commands.setdefault(page, queue.Queue())

    def send(self, script, page=None):
        """Queues a script for a page (by default the one that said hello last); returns its id."""
        command_id = os.urandom(8).hex()
        self.queue_for(page or self.current_page).put((command_id, script))
        return command_id

    def run_js(self, script, timeout=30, page=None):
        """Runs an async function body in the current page; returns what it returned."""
        command_id = self.send(script, page)
        deadline = time.monotonic() + timeout
        with self.result_ready:
            while command_id not in self.results:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"the page did not run: {script[:200]}")
                self.result_ready.wait(remaining)
            result = self.results.pop(command_id)
        if "error" in result:
            raise AssertionError(f"page script failed: {result['error']}")
        return result.get("value")


class Certificates:
    """A certificate authority and a server certificate for 127.0.0.1, made for one test and
    trusted through the system bundle inside the test's own mount namespace."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vantrel-tls-")
        self.ca_key = os.path.join(self.dir, "ca.key")
        self.ca = os.path.join(self.dir, "ca.pem")
        self.key = os.path.join(self.dir, "server.key")
        self.cert = os.path.join(self.dir, "server.pem")
        run = lambda *cmd: subprocess.run(cmd, check=True, capture_output=True)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.ca_key, "-out",
            self.ca, "-days", "2", "-subj", "/CN=VANTREL Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        csr = os.path.join(self.dir, "server.csr")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", csr,
            "-subj", "/CN=127.0.0.1")
        ext = os.path.join(self.dir, "ext.cnf")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost\n"
                    "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        run("openssl", "x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", self.ca_key, "-CAcreateserial",
            "-out", self.cert, "-days", "2", "-extfile", ext)

    def trust(self):
        """Adds the CA to the system bundle, in this mount namespace only."""
        if os.environ.get("VANTREL_E2E_ISOLATED") != "1":
            raise unittest.SkipTest("needs the private mount namespace")
        bundle = os.path.join(self.dir, "bundle.pem")
        with open(bundle, "wb") as out:
            if os.path.exists(SYSTEM_CA_BUNDLE):
                with open(SYSTEM_CA_BUNDLE, "rb") as f:
                    out.write(f.read())
            with open(self.ca, "rb") as f:
                out.write(f.read())
        os.makedirs(os.path.dirname(SYSTEM_CA_BUNDLE), exist_ok=True)
        if not os.path.exists(SYSTEM_CA_BUNDLE):
            open(SYSTEM_CA_BUNDLE, "a").close()
        subprocess.run(["mount", "--bind", bundle, SYSTEM_CA_BUNDLE], check=True)


# ---------------------------------------------------------------------------------------------
# The program


class Program:
    """One run of the program (or of any command) on the desktop."""

    def __init__(self, desktop, path, args=(), env=None):
        self.desktop = desktop
        self.stdout_path = os.path.join(desktop.tmp, f"out-{os.urandom(4).hex()}.txt")
        self.stderr_path = self.stdout_path.replace("out-", "err-")
        full_env = desktop.base_env()
        full_env.update(env or {})
        self.proc = subprocess.Popen([path, *args], env=full_env, stdin=subprocess.DEVNULL,
                                     stdout=open(self.stdout_path, "wb"), stderr=open(self.stderr_path, "wb"),
                                     start_new_session=True)
        self.pid = self.proc.pid

    def window(self, timeout=30):
        return self.desktop.wait_window(self.pid, timeout)

    def wait(self, timeout=30):
        return self.proc.wait(timeout)

    @property
    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    @property
    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def descendants(self):
        """Every live process started by the program (WebKit's among them)."""
        out = subprocess.run(["ps", "-e", "-o", "pid=,sid="], capture_output=True, text=True).stdout
        pids = []
        for line in out.splitlines():
            pid, sid = (int(x) for x in line.split())
            if sid == self.pid and pid != self.pid:
                pids.append(pid)
        return pids

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        # Anything left of the session: WebKit's processes.
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(self.pid, signal.SIGKILL)


# What the engine's own processes write to the standard error they share with the program, and
# that no code of the program can cause or prevent. A web process whose network process has
# ended fails the page's loads still in flight with this report; it happens when the program
# ends while a page still waits on a request (the test pages always have their /command poll
# open), if the network process happens to go first.
ENGINE_LINES = [
    re.compile(r"(?m)^ERROR: WebKit encountered an internal error\. This is a WebKit bug\.\n"
               r"(?:\S*/)?WebKit/WebProcess/Network/WebLoaderStrategy\.cpp\(\d+\) : "
               r"void WebKit::WebLoaderStrategy::internallyFailedLoadTimerFired\(\)\n"),
]


def own_output(text):
    """A program's standard error without the engine's known lines above, for tests whose
    property is what the program itself writes (an orderly end writes nothing)."""
    for pattern in ENGINE_LINES:
        text = pattern.sub("", text)
    return text


def end_process(proc, grace, first=signal.SIGTERM):
    """Asks a child process to end (`first`), waits up to `grace` seconds, then kills it."""
    if proc.poll() is None:
        with contextlib.suppress(ProcessLookupError):
            proc.send_signal(first)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_for(check, timeout, message, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(interval)
    raise AssertionError(message)


def main():
    enter_private_namespaces()
    unittest.main(verbosity=2)
