"""Web terminals nobody here wrote, in the shell, the floor and `chromium --app` (opt-in:
bench/run --only frontends, which installs them first).

- shellinabox (Debian's `shellinabox`): its own DOM terminal, over long-polling HTTP.
- WeTTY (the npm registry's `wetty`): xterm.js, with its WebGL addon where the engine gives the
  page a WebGL2 context and xterm.js's DOM renderer where it does not, over socket.io. Served
  over HTTPS: its pages carry `upgrade-insecure-requests` (and HSTS), which WebKit applies to
  plain HTTP on 127.0.0.1 as well, so over HTTP its scripts and styles never load in any
  WebKitGTK view (the floor's too).
- cockpit's terminal (Debian's `cockpit-ws`, `cockpit-bridge`, `cockpit-system`): xterm.js over
  cockpit's WebSocket, with a local session of the current user (no login), its page
  (COCKPIT_TERMINAL_PATH) opened on its own.

Each serves TERMINAL_PORT in turn with the same bash and prompt (terminal_session.py). Per
launch: memory, key to echo on screen and an output to the next prompt on screen (`cat` of a
20 MB file; `seq 1 2000` for shellinabox, which draws too slowly for more), read as
terminal_session.AnyTerminal reads them (from the pixels a typed letter changes, since the
front ends' colours are their own).

HTTPS: the run makes a throwaway certificate authority and a certificate for 127.0.0.1. The
engine trusts it through the system bundle, replaced by a copy with the authority appended in a
mount namespace of the launched program alone (the machine's bundle is not touched); Chromium
through the NSS database of each launch's fresh home (~/.pki/nssdb, made with certutil).

What each program draws WeTTY with: a page of our own loads the xterm.js and WebGL addon that
WeTTY ships, in the order WeTTY's client does, and reports the renderer xterm.js ended up with.
"""

import contextlib
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

import driver
import screen_probe
import terminal_session as ts

SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
COCKPIT_TERMINAL_PATH = "/cockpit/@localhost/system/terminal.html"
# cockpit's terminal runs the user's login shell, in the user's home, both as the system's user
# database says; the part's server sees a copy of that database in which they are the
# workspace's (a mount namespace of the server alone), so the shell is the same as the other
# front ends'.
PASSWD = "/etc/passwd"


class Certificates:
    """A certificate authority and a server certificate for 127.0.0.1, made for one run."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="tls-", dir=folder)
        self.ca_key, self.ca = os.path.join(self.dir, "ca.key"), os.path.join(self.dir, "ca.pem")
        self.key, self.cert = os.path.join(self.dir, "server.key"), os.path.join(self.dir, "server.pem")
        self.bundle = os.path.join(self.dir, "bundle.pem")
        csr, ext = os.path.join(self.dir, "server.csr"), os.path.join(self.dir, "ext.cnf")

        def run(*cmd):
            subprocess.run(cmd, check=True, capture_output=True)

        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.ca_key, "-out", self.ca,
            "-days", "2", "-subj", "/CN=VANTREL bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", csr,
            "-subj", "/CN=127.0.0.1")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                    "basicConstraints=CA:FALSE\n")
        run("openssl", "x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", self.ca_key, "-CAcreateserial",
            "-out", self.cert, "-days", "2", "-extfile", ext)
        with open(self.bundle, "wb") as out:
            if os.path.exists(SYSTEM_CA_BUNDLE):
                with open(SYSTEM_CA_BUNDLE, "rb") as f:
                    out.write(f.read())
            with open(self.ca, "rb") as f:
                out.write(f.read())

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def trusting_engine(subject, certificates):
    """The subject started in a mount namespace of its own in which the system bundle is the
    copy with the run's authority: the engine's network process reads it from there. The
    program keeps its process id (unshare and sh exec it)."""
    script = 'mount --bind "$0" "$1" && shift && exec "$@"'
    prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, certificates.bundle,
              SYSTEM_CA_BUNDLE]
    return driver.Subject(subject.name, subject.path, lambda home: prefix + subject.command(home))


def trusting_chromium(subject, certificates):
    """Chromium with the run's authority in the NSS database of the launch's fresh home."""
    script = ('db="sql:$HOME/.pki/nssdb" && mkdir -p "$HOME/.pki/nssdb" && '
              'certutil -N -d "$db" --empty-password && '
              'certutil -A -d "$db" -n "VANTREL bench CA" -t C,, -i "$0" && exec "$@"')
    prefix = ["sh", "-c", script, certificates.ca]
    return driver.Subject(subject.name, subject.path, lambda home: prefix + subject.command(home))


class FrontEnd:
    """One front end: how its server starts, where the programs open it, what is timed."""

    def __init__(self, name, command, outputs, path="/", https=False, shell_program="shell-terminal"):
        self.name, self.command, self.outputs, self.path = name, command, outputs, path
        self.https, self.shell_program = https, shell_program

    @property
    def url(self):
        return f"{'https' if self.https else 'http'}://127.0.0.1:{driver.TERMINAL_PORT}{self.path}"

    def subjects(self, ctx, certificates):
        """The shell built for this front end's address, the floor and Chromium opening it."""
        shell_path = ctx.programs.get(self.shell_program)
        if not shell_path or not os.path.exists(shell_path):
            return None
        subjects = [driver.shell_subject(os.path.abspath(shell_path)),
                    driver.floor_subject(ctx.subject("floor").path, self.url)]
        if ctx.subject("chromium"):
            subjects.append(driver.chromium_subject(ctx.subject("chromium").path, self.url))
        if self.https:
            subjects = [trusting_chromium(s, certificates) if s.name == "chromium" else trusting_engine(s, certificates)
                        for s in subjects]
        return subjects


def wetty_command(ctx, workspace, certificates):
    path = ctx.programs.get("wetty")
    if not path or not os.path.exists(path):
        return None
    return [path, "--host", "127.0.0.1", "--port", str(driver.TERMINAL_PORT), "--base", "/", "--command",
            workspace.shell, "--ssl-key", certificates.key, "--ssl-cert", certificates.cert]


def shellinabox_command(ctx, workspace, certificates):
    path = shutil.which("shellinaboxd")
    if not path or os.geteuid() != 0:
        return None  # a service that runs a command without a login needs the daemon to be root
    return [path, "--disable-ssl", "--localhost-only", "--port", str(driver.TERMINAL_PORT), "--no-beep",
            "--service", f"/:root:root:{workspace.home}:{workspace.shell}"]


def cockpit_command(ctx, workspace, certificates):
    path = ctx.programs.get("cockpit-ws")
    bridge = shutil.which("cockpit-bridge")
    if not path or not os.path.exists(path) or not bridge:
        return None
    # A local session: cockpit-ws starts the bridge itself as the current user, no login.
    command = [path, "--no-tls", f"--local-session={bridge}", "--port", str(driver.TERMINAL_PORT), "--address",
               "127.0.0.1"]
    if os.geteuid() != 0:
        return command  # the user's own shell and prompt (the prompt is found on screen either way)
    uid, lines = str(os.getuid()), []
    with open(PASSWD) as f:
        for line in f.read().splitlines():
            fields = line.split(":")
            if len(fields) == 7 and fields[2] == uid:
                fields[5], fields[6] = workspace.home, workspace.shell
            lines.append(":".join(fields))
    passwd = os.path.join(workspace.dir, "passwd")
    with open(passwd, "w") as f:
        f.write("\n".join(lines) + "\n")
    script = 'mount --bind "$0" "$1" && shift && exec "$@"'
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, passwd, PASSWD] + command


# shellinabox draws about a hundred lines a second here, in every program: 20 MB would take
# hours, so it gets a shorter output.
FRONT_ENDS = [
    FrontEnd("shellinabox", shellinabox_command, [("seq2000", "seq 1 2000", "`seq 1 2000`")]),
    FrontEnd("WeTTY", wetty_command, [("cat", "cat {big_file}", "`cat` of 20 MB")], https=True,
             shell_program="shell-https"),
    FrontEnd("cockpit", cockpit_command, [("cat", "cat {big_file}", "`cat` of 20 MB")], path=COCKPIT_TERMINAL_PATH,
             shell_program="shell-cockpit"),
]


class FrontEndServer:
    def __init__(self, command, front_end, workspace, desktop, certificates):
        env = desktop.base_env()
        # XDG_CONFIG_DIRS: cockpit-ws reads no cockpit.conf of the machine's.
        env.update({"HOME": workspace.home, "SHELL": workspace.shell, "XDG_CONFIG_DIRS": workspace.home})
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=env, cwd=workspace.home, start_new_session=True)
        context = ssl.create_default_context(cafile=certificates.ca) if front_end.https else None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen(front_end.url, timeout=2, context=context).read(100)
                return
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.2)
        self.stop()
        raise RuntimeError(f"{command[0]} did not answer on {front_end.url}")

    def stop(self):
        """Ends the server and everything below it: the front ends' session processes start
        sessions of their own (setsid), so they are found by parent, not by process group."""
        tree = driver.process_tree(self.proc.pid)
        for pid in tree:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, 9)
        self.proc.wait()


# ---------------------------------------------------------------------------------------------
# What each program draws WeTTY with


def xterm_files(ctx):
    """The xterm.js files WeTTY installed with it (its node_modules), or None."""
    path = ctx.programs.get("wetty")
    if not path:
        return None
    modules = os.path.dirname(os.path.dirname(os.path.realpath(path)))
    while modules and os.path.basename(modules) != "node_modules":
        modules = os.path.dirname(modules)
    files = {"/xterm/xterm.js": ("@xterm/xterm/lib/xterm.js", "text/javascript"),
             "/xterm/xterm.css": ("@xterm/xterm/css/xterm.css", "text/css"),
             "/xterm/addon-webgl.js": ("@xterm/addon-webgl/lib/addon-webgl.js", "text/javascript")}
    out = {route: (os.path.join(modules, rel), kind) for route, (rel, kind) in files.items()}
    return out if all(os.path.exists(p) for p, _ in out.values()) else None


def xterm_versions(files):
    versions = {}
    for route, (path, _) in files.items():
        package = os.path.join(os.path.dirname(os.path.dirname(path)), "package.json")
        with open(package) as f:
            data = json.load(f)
        versions[data["name"]] = data["version"]
    return versions


def probe_renderers(ctx, files):
    """{program: what xterm.js drew with} from one launch of each on the probe page."""
    def serve(path, kind):
        def route(handler):
            with open(path, "rb") as f:
                handler.send_body(200, f.read(), kind)
        return route

    for route, (path, kind) in files.items():
        ctx.server.routes[route] = serve(path, kind)
    found = {}
    try:
        for subject in ctx.subjects:
            ctx.server.scenario("xterm-renderer.html")
            program, _ = driver.load(ctx.server, ctx.desktop, subject)
            try:
                report = ctx.server.reports.get(timeout=30)
            except Exception:  # queue.Empty
                report = {"renderer": "no report"}
            finally:
                driver.stop(program)
            found[subject.name] = report
            print(f"  xterm.js renderer in {subject.name}: {report}", file=sys.stderr)
    finally:
        for route in files:
            ctx.server.routes.pop(route, None)
    return found


def measure(ctx):
    readings = {}
    workspace = ts.Workspace()
    folder = ctx.args.frontend_tls_dir or tempfile.mkdtemp(prefix="bench-frontends-")
    certificates = Certificates(folder)
    try:
        files = xterm_files(ctx)
        if files:
            readings["_xterm"] = {"versions": xterm_versions(files), "renderers": probe_renderers(ctx, files)}
        with screen_probe.Screen(ctx.desktop.display) as screen:
            chosen = ctx.args.frontends.split(",") if ctx.args.frontends else None
            for front_end in FRONT_ENDS:
                if chosen and front_end.name.lower() not in chosen:
                    continue
                plan = {"keys": ctx.args.frontend_keys, "outputs": [(o[0], o[1]) for o in front_end.outputs],
                        "settle": 4}
                command = front_end.command(ctx, workspace, certificates)
                subjects = front_end.subjects(ctx, certificates)
                if not command or not subjects:
                    print(f"  {front_end.name}: not installed, left out", file=sys.stderr)
                    continue
                if front_end.https and os.geteuid() != 0:
                    print(f"  {front_end.name}: the engine's trust needs a mount namespace (root), left out",
                          file=sys.stderr)
                    continue
                readings[front_end.name] = {s.name: [] for s in subjects}
                for r in range(ctx.args.frontend_rounds):
                    k = r % len(subjects)
                    for subject in subjects[k:] + subjects[:k]:
                        server = FrontEndServer(command, front_end, workspace, ctx.desktop, certificates)
                        try:
                            result = ts.frontend_session(ctx.desktop, screen, subject, workspace, plan,
                                                         lambda text: print(text, file=sys.stderr))
                        finally:
                            server.stop()
                        readings[front_end.name][subject.name].append(result)
                        line = ts.summary_line(subject.name, {"renderer": front_end.name, **result})
                        print(f"  {front_end.name} {subject.name}: {line}", file=sys.stderr)
    finally:
        workspace.remove()
        certificates.remove()
    return readings


def renderer_text(report):
    if not report:
        return "–"
    text = report.get("renderer", "?")
    if report.get("gl"):
        text += f" ({report['gl']})"
    elif report.get("renderer") == "dom" and not report.get("webgl2"):
        text += " (no WebGL2 context)"
    return text


def rows(t, readings, ctx):
    import statistics

    keys = ctx.args.frontend_keys
    figures = [
        ("PSS of the process tree (MiB)", lambda r: r["pss_mib"], "{:.1f}", driver.Target(chromium=1.0)),
        (f"key to echo on screen, median of {keys} (ms)", lambda r: statistics.median(r["key_ms"]), "{:.1f}",
         driver.Target(chromium=1.0)),
        (f"key to echo on screen, p99 of {keys} (ms)", lambda r: ts.percentile(r["key_ms"], 0.99), "{:.1f}",
         driver.Target(chromium=1.0)),
    ]
    xterm = readings.get("_xterm")
    for front_end in FRONT_ENDS:
        by = readings.get(front_end.name)
        if by is None:
            continue
        timed = [(f"{label}: Return to the next prompt on screen (s)", lambda r, key=key: r[f"output_{key}_s"],
                  "{:.2f}", driver.Target(chromium=1.0)) for key, _, label in front_end.outputs]
        if front_end.name == "WeTTY" and xterm:
            found = xterm["renderers"]
            versions = ", ".join(f"{k} {v}" for k, v in sorted(xterm["versions"].items()))
            t.text_row(f"WeTTY: what xterm.js draws with ({versions})", renderer_text(found.get("shell")),
                       renderer_text(found.get("floor")), renderer_text(found.get("chromium")))
        for figure, pick, fmt, target in figures + timed:
            values = {s: _values(by.get(s), pick) for s in ("shell", "floor", "chromium")}
            t.row(f"{front_end.name}: {figure}", values["shell"], values["floor"], values["chromium"], fmt, target)
        errors = {s: "; ".join(sorted({r["error"] for r in by.get(s, []) if r.get("error")})) or "–"
                  for s in ("shell", "floor", "chromium")}
        t.text_row(f"{front_end.name}: what did not reach the screen", errors["shell"], errors["floor"],
                   errors["chromium"])


def _values(results, pick):
    if results is None:
        return None
    out = []
    for result in results:
        try:
            out.append(pick(result))
        except (KeyError, TypeError, ValueError):
            out.append(None)
    return out


def options(parser):
    parser.add_argument("--frontend-rounds", type=int, default=2, help="launches of each program a front end")
    parser.add_argument("--frontend-keys", type=int, default=200, help="key presses a launch (frontends)")
    parser.add_argument("--frontends", help="comma-separated front ends to run (frontends; default: all of "
                        + ", ".join(f.name.lower() for f in FRONT_ENDS) + ")")
    parser.add_argument("--frontend-tls-dir", help="where the run's certificates are made (frontends; default: "
                        "a temporary folder)")


driver.register(driver.Part("frontends", measure, rows, about="web terminals nobody here wrote", options=options,
                            default=False, order=50))
