"""Web terminals nobody here wrote, in the shell, the floor and `chromium --app` (opt-in:
bench/run --only frontends, which installs them first).

- WeTTY (the npm registry's `wetty`): xterm.js with its WebGL addon, over socket.io.
- shellinabox (Debian's `shellinabox`): its own DOM terminal, over long-polling HTTP.

Each serves TERMINAL_URL in turn with the same shell (bash, no start-up files, the prompt of
terminal_session.py). Per launch: memory, key to echo on screen and an output to the next prompt
on screen (`cat` of a 20 MB file; `seq 1 2000` for shellinabox, which draws too slowly for
more), read as terminal_session.AnyTerminal reads them (from the pixels a typed letter changes,
since the front ends' colours are their own).

WeTTY's pages carry `upgrade-insecure-requests` (and HSTS); WebKit applies that to plain HTTP on
127.0.0.1 as well, so over HTTP its scripts and styles never load in any WebKitGTK view (the
floor's too), while Chromium exempts the loopback address. Its shell and floor rows then say so.
"""

import contextlib
import os
import shutil
import subprocess
import sys
import time
import urllib.request

import driver
import screen_probe
import terminal_session as ts


def wetty_command(ctx, workspace):
    path = ctx.programs.get("wetty")
    if not path or not os.path.exists(path):
        return None
    return [path, "--host", "127.0.0.1", "--port", str(driver.TERMINAL_PORT), "--base", "/", "--command",
            workspace.shell]


def shellinabox_command(ctx, workspace):
    path = shutil.which("shellinaboxd")
    if not path or os.geteuid() != 0:
        return None  # a service that runs a command without a login needs the daemon to be root
    return [path, "--disable-ssl", "--localhost-only", "--port", str(driver.TERMINAL_PORT), "--no-beep",
            "--service", f"/:root:root:{workspace.home}:{workspace.shell}"]


# (name, its server's command line, the outputs timed). shellinabox draws about a hundred lines
# a second here, in every program: 20 MB would take hours, so it gets a shorter output.
FRONT_ENDS = [
    ("shellinabox", shellinabox_command, [("seq2000", "seq 1 2000", "`seq 1 2000`")]),
    ("WeTTY", wetty_command, [("cat", "cat {big_file}", "`cat` of 20 MB")]),
]


class FrontEndServer:
    def __init__(self, command, workspace, desktop):
        env = desktop.base_env()
        env.update({"HOME": workspace.home, "SHELL": workspace.shell})
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=env, cwd=workspace.home, start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                urllib.request.urlopen(driver.TERMINAL_URL, timeout=2).read(100)
                return
            except OSError:
                time.sleep(0.2)
        self.stop()
        raise RuntimeError(f"{command[0]} did not answer on {driver.TERMINAL_URL}")

    def stop(self):
        """Ends the server and everything below it: the front ends' session processes start
        sessions of their own (setsid), so they are found by parent, not by process group."""
        tree = driver.process_tree(self.proc.pid)
        for pid in tree:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, 9)
        self.proc.wait()


def measure(ctx):
    subjects = ctx.terminal_subjects()
    readings = {}
    workspace = ts.Workspace()
    try:
        with screen_probe.Screen(ctx.desktop.display) as screen:
            for name, command_of, outputs in FRONT_ENDS:
                plan = {"keys": ctx.args.frontend_keys, "outputs": [(o[0], o[1]) for o in outputs], "settle": 4}
                command = command_of(ctx, workspace)
                if not command:
                    print(f"  {name}: not installed, left out", file=sys.stderr)
                    continue
                readings[name] = {s.name: [] for s in subjects}
                for r in range(ctx.args.frontend_rounds):
                    k = r % len(subjects)
                    for subject in subjects[k:] + subjects[:k]:
                        server = FrontEndServer(command, workspace, ctx.desktop)
                        try:
                            result = ts.frontend_session(ctx.desktop, screen, subject, workspace, plan,
                                                         lambda text: print(text, file=sys.stderr))
                        finally:
                            server.stop()
                        readings[name][subject.name].append(result)
                        line = ts.summary_line(subject.name, {"renderer": name, **result})
                        print(f"  {name} {subject.name}: {line}", file=sys.stderr)
    finally:
        workspace.remove()
    return readings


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
    for name, _, outputs in FRONT_ENDS:
        by = readings.get(name)
        if by is None:
            continue
        timed = [(f"{label}: Return to the next prompt on screen (s)", lambda r, key=key: r[f"output_{key}_s"],
                  "{:.2f}", driver.Target(chromium=1.0)) for key, _, label in outputs]
        for figure, pick, fmt, target in figures + timed:
            values = {s: _values(by.get(s), pick) for s in ("shell", "floor", "chromium")}
            t.row(f"{name}: {figure}", values["shell"], values["floor"], values["chromium"], fmt, target)
        errors = {s: "; ".join(sorted({r["error"] for r in by.get(s, []) if r.get("error")})) or "–"
                  for s in ("shell", "floor", "chromium")}
        t.text_row(f"{name}: what did not reach the screen", errors["shell"], errors["floor"], errors["chromium"])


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


driver.register(driver.Part("frontends", measure, rows, about="web terminals nobody here wrote", options=options,
                            default=False, order=50))
