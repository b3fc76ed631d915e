#!/usr/bin/env python3
"""Runs the shell, the floor and Chromium side by side under Xvfb and prints one Markdown table.

Every figure is taken from the three programs alternately in one run, so the ratios hold on a
noisy machine. See BENCHMARKS.md for the method and what each figure means.

Usage: driver.py --shell PATH --floor PATH [--chromium PATH] [--only PART,...] [--json OUT] [options]

The measurements come in parts (start-up and memory, idle, bridge, ...); files in bench/parts/
add more (see Part and register() below, and bench/parts/README.md).
"""

import argparse
import contextlib
import importlib.util
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402  (the end-to-end harness: Xvfb, openbox, a session bus, programs)
import profile_share  # noqa: E402  (bench/profile_share.py: whose code the main process ran)

# Part files in bench/parts/ say `import driver`: run as a script, this module is that one.
sys.modules.setdefault("driver", sys.modules[__name__])

PAGES = os.path.join(HERE, "pages")
# The ports the bench programs have compiled in, as the build wrote them (bench/CMakeLists.txt);
# bench/run names the file.
_PORTS_FILE = os.environ.get("VANTREL_BENCH_PORTS",
                             os.path.join(HERE, "..", "build", "bench", "bench", "bench_ports.json"))
with open(_PORTS_FILE, encoding="utf-8") as _ports:
    _PORTS = json.load(_ports)
PORT = _PORTS["page"]
URL = f"http://127.0.0.1:{PORT}/"
# The local web terminal's port: the shell built as "shell-terminal" opens it.
TERMINAL_PORT = _PORTS["terminal"]
TERMINAL_URL = f"http://127.0.0.1:{TERMINAL_PORT}/"
MIB = 1024 * 1024
# Blocks the "ipc:" custom scheme for the page, so the bridge falls back to post-message.
BLOCK_CUSTOM_SCHEME = {"Content-Security-Policy": "connect-src 'self'"}
# A cross-origin isolated page: both engines then give performance.now() at 20 µs or finer, not
# the 1 ms (WebKit) they give otherwise, so single call latencies can be measured.
ISOLATED = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}


# ---------------------------------------------------------------------------------------------
# The loopback page server


class PageServer(harness.FrontEnd):
    """Serves bench/pages. "/" is the page of the current scenario; /dcl timestamps the page's
    DOMContentLoaded; /paint takes the page's first contentful paint; /plan hands the bridge page
    its plan; /sync runs a callback of the driver (memory readings) before it answers."""

    def __init__(self):
        super().__init__(port=PORT, pages=PAGES)
        self.page = "index.html"
        self.page_headers = {}
        self.plan = {}
        self.on_sync = None
        self.dcl = queue.Queue()
        self.paint = queue.Queue()
        self.routes["/"] = self._root
        self.routes["/dcl"] = self._dcl
        self.routes["/paint"] = self._paint
        self.routes["/plan"] = lambda h: h.send_body(200, json.dumps(self.plan), "application/json")
        self.routes["/sync"] = self._sync

    def _root(self, handler):
        with open(os.path.join(PAGES, self.page), "rb") as f:
            handler.send_body(200, f.read(), "text/html; charset=utf-8", self.page_headers)

    def _dcl(self, handler, body):
        self.dcl.put((time.monotonic(), json.loads(body or b"{}")))
        handler.send_body(204, b"")

    def _paint(self, handler, body):
        # Wall-clock milliseconds (the page's timeOrigin plus the paint entry's startTime).
        self.paint.put(json.loads(body)["epoch_ms"] / 1000)
        handler.send_body(204, b"")

    def _sync(self, handler, body):
        if self.on_sync:
            self.on_sync(json.loads(body))
        handler.send_body(204, b"")

    def scenario(self, page, headers=None, plan=None):
        self.page, self.page_headers, self.plan = page, headers or {}, plan or {}
        for q in (self.dcl, self.paint):
            while not q.empty():
                q.get_nowait()
        while not self.reports.empty():
            self.reports.get_nowait()


# ---------------------------------------------------------------------------------------------
# Process trees and /proc readings


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None


def _stat_fields(pid):
    text = _read(f"/proc/{pid}/stat")
    if text is None:
        return None
    # The command name is in parentheses and may hold spaces: split after the last ")".
    return text[text.rindex(")") + 2:].split()


def process_tree(root):
    """The root and every live process below it: children by parent id, plus every member of the
    root's session (the programs run in a session of their own)."""
    parents, sessions = {}, {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        fields = _stat_fields(int(name))
        if fields and fields[0] != "Z":
            parents[int(name)] = int(fields[1])
            sessions[int(name)] = int(fields[3])
    tree = {root} if root in parents else set()
    tree |= {pid for pid, sid in sessions.items() if sid == root}
    grew = True
    while grew:
        more = {pid for pid, ppid in parents.items() if ppid in tree and pid not in tree}
        tree |= more
        grew = bool(more)
    return sorted(tree)


def role(pid, root):
    """A short name for a process: main, or WebKit's / Chromium's name for its helpers."""
    if pid == root:
        return "main"
    cmdline = (_read(f"/proc/{pid}/cmdline") or "").split("\0")
    for arg in cmdline:
        if arg.startswith("--type="):
            kind = arg[len("--type="):]
            for extra in cmdline:
                if extra.startswith("--utility-sub-type="):
                    kind += ":" + extra.split(".")[-1]
            return kind
    comm = (_read(f"/proc/{pid}/comm") or "?").strip()
    return comm


def rollup_kib(pid, *keys):
    """The sum of the given fields of /proc/PID/smaps_rollup (Pss; Private_Clean, Private_Dirty)."""
    text = _read(f"/proc/{pid}/smaps_rollup")
    if not text:
        return 0
    return sum(int(line.split()[1]) for line in text.splitlines() if line.split(":")[0] in keys)


def status_kib(pid, key):
    text = _read(f"/proc/{pid}/status") or ""
    for line in text.splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """CPU time of the process's live threads, to the nanosecond (the scheduler's own count in
    /proc/PID/task/TID/schedstat; utime and stime come in 10 ms ticks, too coarse for idle)."""
    total = 0
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except (FileNotFoundError, ProcessLookupError):
        return 0.0
    for tid in tids:
        text = _read(f"/proc/{pid}/task/{tid}/schedstat")
        if text:
            total += int(text.split()[0])
    return total / 1e9


def context_switches(pid):
    """Voluntary plus involuntary switches, summed over the process's threads, by thread id."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except (FileNotFoundError, ProcessLookupError):
        return out
    for tid in tids:
        text = _read(f"/proc/{pid}/task/{tid}/status") or ""
        total = 0
        for line in text.splitlines():
            if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                total += int(line.split()[1])
        out[tid] = total
    return out


def reset_peak(pid):
    """Sets the process's peak resident size (VmHWM) to its current resident size."""
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")


# ---------------------------------------------------------------------------------------------
# The three programs


class Subject:
    """One of the programs compared: name (shell, floor, chromium), its executable, and
    command(home) -> argv for the page server's "/"."""

    def __init__(self, name, path, command):
        self.name, self.path, self.command = name, path, command

    def start(self, desktop):
        """Starts one fresh instance (a fresh home, data and cache folder; a fresh Chromium
        profile) and returns (program, exec time)."""
        home = tempfile.mkdtemp(prefix=f"bench-{self.name}-", dir=desktop.tmp)
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(env[key], mode=0o700)
        path, *args = self.command(home)
        started, started_wall = time.monotonic(), time.time()
        program = harness.Program(desktop, path, args, env)
        program.started_wall = started_wall
        return program, started


def shell_subject(path):
    return Subject("shell", path, lambda home: [path])


def floor_subject(path, url=URL):
    return Subject("floor", path, lambda home: [path, url])


def chromium_subject(path, url=URL):
    def command(home):
        args = [path, f"--app={url}", f"--user-data-dir={os.path.join(home, 'chromium-profile')}",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-gpu", "--disable-quic", "--window-size=1440,900"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start its sandbox as root
        return args
    return Subject("chromium", path, command)


def stop(program):
    """Ends the program and everything it started; waits until the whole tree is gone."""
    tree = process_tree(program.pid)
    program.stop()
    for pid in tree:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, 9)
    harness.wait_for(lambda: not any(os.path.exists(f"/proc/{p}") and (_stat_fields(p) or ["Z"])[0] != "Z"
                                     for p in tree), 10, "the program's processes did not end")


def load(server, desktop, subject, timeout=60):
    """Starts a fresh instance and waits for its page's DOMContentLoaded: (program, seconds)."""
    program, started = subject.start(desktop)
    try:
        arrived, _ = server.dcl.get(timeout=timeout)
    except queue.Empty:
        out = program.stderr[-2000:]
        stop(program)
        raise RuntimeError(f"{subject.name}: no DOMContentLoaded within {timeout} s; stderr: {out}")
    return program, arrived - started


# ---------------------------------------------------------------------------------------------
# Parts: what a run measures. Each part measures into a JSON-able value and adds its rows to the
# table. The built-in parts are below; a file bench/parts/NAME.py adds more by calling
# driver.register(Part(...)) at import (see bench/parts/README.md).


class Part:
    """name: the name --only takes; measure(ctx) -> JSON-able readings; rows(table, readings, ctx)
    adds the part's rows; options(parser) adds its command-line options; default: whether a run
    without --only runs it; order: where its rows go in the table (built-in parts: 10, 20, 30,
    90); load_row: whether its section shows the machine's load while it ran. Programs other
    than the three subjects come from bench/run as --program NAME=PATH (ctx.programs)."""

    def __init__(self, name, measure, rows, about="", options=None, default=True, order=50, load_row=True):
        self.name, self.measure, self.rows, self.about = name, measure, rows, about
        self.options, self.default, self.order, self.load_row = options, default, order, load_row


PARTS = {}


def register(part):
    if part.name in PARTS:
        raise RuntimeError(f"two benchmark parts are called {part.name}")
    PARTS[part.name] = part
    return part


class Context:
    """What a part's measure() gets: the desktop, the page server, the three subjects (shell,
    floor and, when installed, Chromium, in the order they take turns), the parsed options and
    the programs given with --program."""

    def __init__(self, args, desktop, server, subjects, programs):
        self.args, self.desktop, self.server, self.subjects, self.programs = (
            args, desktop, server, subjects, programs)

    def subject(self, name):
        return next((s for s in self.subjects if s.name == name), None)

    def terminal_subjects(self):
        """The three programs on the local web terminal at TERMINAL_URL (the part starts the
        server, ctx.programs["dev-frontend"] --port TERMINAL_PORT): the shell built for that
        address, the floor and Chromium opening it."""
        subjects = [shell_subject(self.programs["shell-terminal"]),
                    floor_subject(self.subject("floor").path, TERMINAL_URL)]
        if self.subject("chromium"):
            subjects.append(chromium_subject(self.subject("chromium").path, TERMINAL_URL))
        return subjects

    def turns(self, round_index):
        """The subjects in the order of a round: the order turns each round, so no program
        always runs right after the same other one."""
        k = round_index % len(self.subjects)
        return self.subjects[k:] + self.subjects[:k]


def load_average():
    return round(os.getloadavg()[0], 2)


# ---------------------------------------------------------------------------------------------
# Measurements


def wait_paint(server, timeout=20):
    """The wall-clock time (epoch seconds) the page reports for its first contentful paint."""
    try:
        return server.paint.get(timeout=timeout)
    except queue.Empty:
        return None


def measure_startup_memory(ctx):
    server, desktop, subjects = ctx.server, ctx.desktop, ctx.subjects
    rounds, settle = ctx.args.rounds, ctx.args.settle
    results = {s.name: {"startup": [], "paint": [], "pss": [], "uss": [], "processes": []} for s in subjects}
    # One launch of each, not measured: the disk cache then holds every program and library, and
    # the X server holds GTK's visual cache (the first GTK program on a display probes GLX, which
    # costs it about 0.2 s that no later program pays).
    for subject in subjects:
        server.scenario("index.html")
        program, _ = load(server, desktop, subject)
        stop(program)
    for r in range(rounds):
        for subject in ctx.turns(r):
            server.scenario("index.html")
            program, seconds = load(server, desktop, subject)
            painted = wait_paint(server)
            time.sleep(settle)
            tree = process_tree(program.pid)
            per = {f"{role(p, program.pid)}[{p}]": rollup_kib(p, "Pss") for p in tree}
            uss = sum(rollup_kib(p, "Private_Clean", "Private_Dirty") for p in tree)
            stop(program)
            paint = painted - program.started_wall if painted else None
            results[subject.name]["startup"].append(seconds)
            results[subject.name]["paint"].append(paint)
            results[subject.name]["pss"].append(sum(per.values()) / 1024)
            results[subject.name]["uss"].append(uss / 1024)
            results[subject.name]["processes"].append(per)
            paint_text = f"{paint:.3f} s" if paint is not None else "none reported"
            print(f"  round {r + 1} {subject.name}: DOMContentLoaded {seconds:.3f} s, first paint {paint_text}, "
                  f"PSS {sum(per.values()) / 1024:.1f} MiB over {len(tree)} processes", file=sys.stderr)
    return results


def rows_startup_memory(t, data, ctx):
    su, fl, ch = (data.get(n, {}) for n in ("shell", "floor", "chromium"))
    t.row("start-up to DOMContentLoaded (s)", su.get("startup"), fl.get("startup"), ch.get("startup"), "{:.3f}",
          Target(floor=1.0, chromium=0.85))
    t.row("start-up to first contentful paint (s)", su.get("paint"), fl.get("paint"), ch.get("paint"), "{:.3f}",
          Target(floor=1.0, chromium=0.85))
    t.row(f"memory {ctx.args.settle:g} s after load: PSS of the process tree (MiB)", su.get("pss"), fl.get("pss"),
          ch.get("pss"), "{:.1f}", Target(floor=0.9, chromium=0.5))
    t.row(f"memory {ctx.args.settle:g} s after load: private (USS) of the process tree (MiB)", su.get("uss"),
          fl.get("uss"), ch.get("uss"), "{:.1f}")


def measure_idle(ctx):
    """All subjects open at once, then `seconds` with nothing happening: wake-ups and CPU time of
    each process. Idle programs do not compete, so one window of time serves every subject."""
    server, desktop, seconds = ctx.server, ctx.desktop, ctx.args.idle_seconds
    results = {s.name: [] for s in ctx.subjects}
    for r in range(ctx.args.idle_rounds):
        programs = []
        try:
            for subject in ctx.turns(r):
                server.scenario("index.html")
                program, _ = load(server, desktop, subject)
                programs.append((subject, program))
            time.sleep(ctx.args.settle)
            before = {}
            for subject, program in programs:
                before[subject.name] = {p: (context_switches(p), cpu_seconds(p)) for p in process_tree(program.pid)}
            time.sleep(seconds)
            for subject, program in programs:
                per = {}
                for p in process_tree(program.pid):
                    switches_before, cpu_before = before[subject.name].get(p, ({}, 0.0))
                    switches = sum(n - switches_before.get(tid, 0) for tid, n in context_switches(p).items())
                    name = role(p, program.pid)
                    wakes, cpu = per.get(name, (0, 0.0))
                    per[name] = (wakes + switches / seconds, cpu + max(0.0, cpu_seconds(p) - cpu_before))
                # The main thread of the main process, where the program's own code and its
                # main loop run; the counts are switches in the whole window, not per second.
                tid = str(program.pid)
                main_thread = context_switches(program.pid).get(tid, 0) - \
                    before[subject.name].get(program.pid, ({}, 0.0))[0].get(tid, 0)
                results[subject.name].append({"processes": per, "main_thread_switches": main_thread})
                main = per.get("main", (0, 0.0))
                print(f"  idle round {r + 1} {subject.name}: main thread {main_thread} wake-ups, "
                      f"main process {main[0]:.2f} wake-ups/s, "
                      f"{main[1] * 1000:.1f} ms CPU; tree {sum(w for w, _ in per.values()):.1f} wake-ups/s, "
                      f"{sum(c for _, c in per.values()) * 1000:.0f} ms CPU", file=sys.stderr)
        finally:
            for _, program in programs:
                stop(program)
    return results


def rows_idle(t, idle, ctx):
    seconds = int(ctx.args.idle_seconds)

    def values(name, which, index):
        rounds = [r["processes"] for r in idle.get(name, [])]
        scale = 1000 if index else 1
        if which == "main":
            return [r.get("main", (0, 0.0))[index] * scale for r in rounds]
        return [sum(v[index] for v in r.values()) * scale for r in rounds]

    def three(which, index):
        return [values(n, which, index) for n in ("shell", "floor", "chromium")]

    t.row(f"idle {seconds} s: wake-ups of the main process's main thread (count)",
          *[[r["main_thread_switches"] for r in idle.get(n, [])] for n in ("shell", "floor", "chromium")], "{:.0f}",
          Target(text="≤ floor", floor=1.0, or_at_most=0))
    t.row(f"idle {seconds} s: main process wake-ups/s", *three("main", 0), "{:.2f}",
          Target(text="≤ floor", floor=1.0, or_at_most=1.5 / seconds))
    t.row(f"idle {seconds} s: main process CPU (ms)", *three("main", 1), "{:.1f}",
          Target(text="< 10 ms (one scheduler tick)", at_most=10))
    t.row(f"idle {seconds} s: whole tree wake-ups/s", *three("tree", 0), "{:.2f}")
    t.row(f"idle {seconds} s: whole tree CPU (ms)", *three("tree", 1), "{:.1f}")


LARGE_SIZES = [(1 * MIB, 8), (8 * MIB, 4), (32 * MIB, 3)]


def bridge_plan(seconds, large):
    plan = {"in_flight": [1, 16], "seconds": seconds, "warmup_seconds": 0.3, "large": []}
    if large:
        for kind in ("json", "binary"):
            for size, repeats in LARGE_SIZES:
                plan["large"].append({"kind": kind, "size": size, "repeats": repeats})
    return plan


def run_bridge_page(server, desktop, subject, headers, plan, profile=False):
    """One instance on the bridge page: the page's result, with the peak memory growth of every
    large-call step (the sum over the process tree of each process's peak above its start) and,
    with `profile`, the main process's samples during each step by whose code ran
    (bench/profile_share.py)."""
    server.scenario("bridge.html", headers, plan)
    program, _ = load(server, desktop, subject)
    peaks = {}
    baseline = {}
    shares = {}
    recording = []

    def on_sync(step):
        tree = process_tree(program.pid)
        key = f"{step['kind']}:{step['size']}"
        if step["phase"] == "start":
            for p in tree:
                reset_peak(p)
            baseline.clear()
            baseline.update({p: status_kib(p, "VmRSS") for p in tree})
            if profile:
                recording[:] = [profile_share.Recording(program.pid, subject.path)]
                time.sleep(0.5)  # perf attaches before the page goes on
        else:
            growth = {f"{role(p, program.pid)}": (status_kib(p, "VmHWM") - baseline.get(p, 0)) / 1024 for p in tree}
            peaks[key] = growth
            if recording:
                recording[0].stop()
                shares[key] = recording.pop().share()

    server.on_sync = on_sync
    try:
        report = server.wait_report(lambda r: r.get("event") == "bridge", timeout=300, what="the bridge results")
    finally:
        server.on_sync = None
        stop(program)
    if "error" in report:
        raise RuntimeError(f"{subject.name}: the bridge page failed: {report['error']}")
    result = report["result"]
    for step in result["large"]:
        step["peak_growth_mib"] = peaks.get(f"{step['kind']}:{step['size']}", {})
        if profile:
            step["samples"] = shares.get(f"{step['kind']}:{step['size']}", {})
    return result


def measure_bridge(ctx):
    shell, floor = ctx.subject("shell"), ctx.subject("floor")
    results = {"shell-scheme": [], "shell-post-message": [], "floor": []}
    for r in range(ctx.args.bridge_rounds):
        runs = [("shell-scheme", shell, False, True), ("floor", floor, False, True),
                ("shell-post-message", shell, True, False)]
        k = r % len(runs)
        for name, subject, block, large in runs[k:] + runs[:k]:
            headers = {**ISOLATED, **(BLOCK_CUSTOM_SCHEME if block else {})}
            result = run_bridge_page(ctx.server, ctx.desktop, subject, headers,
                                     bridge_plan(ctx.args.bridge_seconds, large))
            if not result.get("isolated"):
                raise RuntimeError(f"{name}: the page is not cross-origin isolated; latencies would be coarse")
            # Which transport carried the calls: the policy blocks "ipc:" only when it is set.
            blocked_ipc = any(uri.startswith("ipc") for uri in result["blocked"])
            if blocked_ipc != block:
                raise RuntimeError(f"{name}: calls went by the wrong transport (blocked: {result['blocked']})")
            results[name].append(result)
            rates = ", ".join(f"{b['in_flight']} in flight {b['per_second']:.0f}/s" for b in result["bridge"])
            print(f"  bridge round {r + 1} {name}: {rates}", file=sys.stderr)
    if ctx.args.profile_large_calls:
        # One more launch, recorded: perf's unwinding slows the program, so the timed rounds are
        # never the recorded one.
        plan = bridge_plan(ctx.args.bridge_seconds, True)
        plan["in_flight"] = []
        results["shell-scheme-recorded"] = [run_bridge_page(ctx.server, ctx.desktop, shell, ISOLATED, plan,
                                                            profile=True)]
    return results


def rows_bridge(t, bridge, ctx):
    floor_runs = bridge.get("floor", [])
    for name, label in (("shell-scheme", "custom scheme"), ("shell-post-message", "post-message")):
        runs = bridge.get(name, [])
        for i, in_flight in enumerate((1, 16)):
            pick = lambda rs, key: [r["bridge"][i][key] for r in rs]
            t.row(f"bridge, {label}, {in_flight} in flight: round trips/s", pick(runs, "per_second"),
                  pick(floor_runs, "per_second"), None, "{:.0f}", Target(floor=0.9, higher=True))
            for key, what in (("p50_ms", "median"), ("p99_ms", "p99")):
                t.row(f"bridge, {label}, {in_flight} in flight: {what} latency (ms)", pick(runs, key),
                      pick(floor_runs, key), None, "{:.3f}")

    shell_runs = bridge.get("shell-scheme", [])
    if shell_runs and floor_runs:
        for j, step in enumerate(shell_runs[0]["large"]):
            kind, size = step["kind"], step["size"]
            mib = size // MIB
            times = lambda rs: [r["large"][j]["median_ms"] for r in rs]
            t.row(f"large call, {kind} {mib} MB: time per call (ms)", times(shell_runs), times(floor_runs), None,
                  "{:.1f}", Target(text="≤ 1.1× floor (raw scheme)", floor=1.1))
            recorded = bridge.get("shell-scheme-recorded", [])
            if recorded:
                def own_share(r):
                    counts = r["large"][j].get("samples") or {}
                    total = sum(counts.values())
                    return 100 * counts.get("own", 0) / total if total else None
                t.row(f"large call, {kind} {mib} MB: the shell's own code, share of the main process's "
                      "samples in a recorded launch (%)", [own_share(r) for r in recorded], None, None, "{:.1f}")
            growth = lambda rs: [sum(max(0.0, g) for g in r["large"][j]["peak_growth_mib"].values()) for r in rs]
            t.row(f"large call, {kind} {mib} MB: peak memory growth of the tree (MiB)", growth(shell_runs),
                  growth(floor_runs), None, "{:.1f}")
            main = lambda rs: [max(0.0, r["large"][j]["peak_growth_mib"].get("main", 0.0)) for r in rs]
            t.row(f"large call, {kind} {mib} MB: peak memory growth of the main process (MiB)", main(shell_runs),
                  main(floor_runs), None, "{:.1f}")
            # The engine's own copies of a body (page, network and UI process) already come to
            # more than twice the body in the floor; the target is held against what the shell adds.
            added = [statistics.median(growth(shell_runs)) - statistics.median(growth(floor_runs))]
            t.row(f"large call, {kind} {mib} MB: growth the shell adds over the floor (MiB)", added, None, None,
                  "{:.1f}", Target(text=f"≤ 2× body ({2 * mib} MiB)", at_most=2 * mib))


def stripped_size(path):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["strip", "-o", out.name, path], check=True)
        return os.path.getsize(out.name)


def measure_size(ctx):
    chromium = os.path.realpath("/usr/lib/chromium/chromium")
    return {"shell": stripped_size(ctx.subject("shell").path), "floor": stripped_size(ctx.subject("floor").path),
            "chromium": os.path.getsize(chromium) if ctx.subject("chromium") and os.path.exists(chromium) else None}


def rows_size(t, sizes, ctx):
    t.row("size: stripped executable (MiB)", [sizes["shell"] / MIB], [sizes["floor"] / MIB],
          [sizes["chromium"] / MIB] if sizes.get("chromium") else None, "{:.2f}")


def startup_options(parser):
    parser.add_argument("--rounds", type=int, default=11, help="rounds of start-up and memory")
    parser.add_argument("--settle", type=float, default=3, help="seconds after load before reading memory")


def idle_options(parser):
    parser.add_argument("--idle-rounds", type=int, default=2)
    parser.add_argument("--idle-seconds", type=float, default=30)


def bridge_options(parser):
    parser.add_argument("--bridge-rounds", type=int, default=5)
    parser.add_argument("--bridge-seconds", type=float, default=1.5)
    parser.add_argument("--profile-large-calls", action="store_true",
                        help="record the shell's main process with perf during each large call and add "
                             "the share of its samples in the shell's own code to the table")


register(Part("startup", measure_startup_memory, rows_startup_memory, "start-up and memory", startup_options,
              order=10))
register(Part("idle", measure_idle, rows_idle, "idle", idle_options, order=20))
register(Part("bridge", measure_bridge, rows_bridge, "bridge round trips and large calls", bridge_options,
              order=30))
register(Part("size", measure_size, rows_size, "size", order=90, load_row=False))


# ---------------------------------------------------------------------------------------------
# The table


class Target:
    """A row's target. Ratios are of the medians, shell over floor / Chromium; lower is better
    unless higher=True. at_most: a limit on the shell's own median. or_at_most: the ratio
    target also counts as met when the shell's median is at most this (a floor of 0 makes
    ratios meaningless). check(shell, floor, chromium) -> bool: anything else; text then says
    what it checks."""

    def __init__(self, text=None, floor=None, chromium=None, at_most=None, higher=False, or_at_most=None,
                 check=None):
        self.floor, self.chromium, self.at_most, self.higher = floor, chromium, at_most, higher
        self.or_at_most, self.check = or_at_most, check
        parts = []
        sign = "≥" if higher else "≤"
        if floor is not None:
            parts.append(f"{sign} {floor:g}× floor")
        if chromium is not None:
            parts.append(f"{sign} {chromium:g}× Chromium")
        if at_most is not None:
            parts.append(f"≤ {at_most:g}")
        self.text = text or ", ".join(parts)

    def _within(self, value, limit):
        return value >= limit if self.higher else value <= limit

    def met(self, shell, floor, chromium):
        """True / False for the medians; None when a figure it needs was not measured."""
        if not shell:
            return None
        if self.check:
            return self.check(shell, floor, chromium)
        mid = statistics.median(shell)
        if self.or_at_most is not None and mid <= self.or_at_most:
            return True
        verdict = True
        for limit, other in ((self.floor, floor), (self.chromium, chromium)):
            if limit is None:
                continue
            r = ratio(shell, other)
            if r is None:
                if other:  # the other program's median is 0: only a shell at 0 as well meets it
                    verdict = verdict and mid == 0
                continue
            verdict = verdict and self._within(r, limit)
        if self.at_most is not None:
            verdict = verdict and mid <= self.at_most
        return verdict

    def rounds_met(self, shell, floor, chromium):
        """(rounds in which the target held, rounds) for a ratio target with paired rounds."""
        if self.check or self.at_most is not None or not shell:
            return None
        pairs = []
        for limit, other in ((self.floor, floor), (self.chromium, chromium)):
            if limit is not None and other and len(other) == len(shell):
                pairs.append((limit, other))
        if not pairs:
            return None
        held = 0
        for i, value in enumerate(shell):
            if value is None:
                continue
            if self.or_at_most is not None and value <= self.or_at_most:
                held += 1
                continue
            held += all(other[i] not in (None, 0) and self._within(value / other[i], limit)
                        for limit, other in pairs)
        return held, len(shell)


def _clean(values):
    return [v for v in values if v is not None] if values else []


def summary(values):
    return statistics.median(values), min(values), max(values)


def cell(values, fmt):
    values = _clean(values)
    if not values:
        return "–"
    mid, low, high = summary(values)
    if len(values) == 1 or low == high:
        return fmt.format(mid)
    return f"{fmt.format(mid)} ({fmt.format(low)}–{fmt.format(high)})"


def ratio(a, b):
    a, b = _clean(a), _clean(b)
    if not a or not b:
        return None
    m, n = statistics.median(a), statistics.median(b)
    return m / n if n else None


def paired_ratios(a, b):
    """Round-by-round ratios, when both were measured in the same rounds (taken in turns)."""
    if not a or not b or len(a) != len(b) or len(a) < 2:
        return []
    return [x / y for x, y in zip(a, b) if x is not None and y not in (None, 0)]


def ratio_cell(a, b):
    value = ratio(a, b)
    if value is None:
        return "–"
    rounds = paired_ratios(a, b)
    if len(rounds) >= 2:
        return f"{value:.2f}× ({min(rounds):.2f}–{max(rounds):.2f})"
    return f"{value:.2f}×"


class Table:
    """The run's table. Columns: the shell, the floor and Chromium (median, then min–max over
    the rounds), the ratios of the medians (then min–max of the round-by-round ratios), the
    rounds, the target and whether it was met (and in how many rounds it held)."""

    HEAD = ["figure", "shell", "floor", "Chromium", "shell/floor", "shell/Chromium", "n", "target", "met"]

    def __init__(self):
        self.rows = []
        self.verdicts = []

    def section(self, title):
        self.rows.append([f"**{title}**"] + [""] * (len(self.HEAD) - 1))

    def text_row(self, figure, *cells):
        cells = list(cells) + [""] * (len(self.HEAD) - 1 - len(cells))
        self.rows.append([figure] + cells)

    def row(self, figure, shell, floor=None, chromium=None, fmt="{:.1f}", target=None):
        """One figure: lists of readings (one a round, None where a round gave none) of the
        shell, the floor and Chromium, the cell format and an optional Target."""
        n = len(_clean(shell)) or len(_clean(floor)) or len(_clean(chromium))
        target_text, met_text = "–", ""
        if target:
            target_text = target.text
            met = target.met(_clean(shell), _clean(floor), _clean(chromium))
            if met is None:
                met_text = "not measured"
            else:
                met_text = "met" if met else "**missed**"
                held = target.rounds_met(shell, floor, chromium)
                if held:
                    met_text += f" ({held[0]}/{held[1]} rounds)"
                self.verdicts.append((figure, target.text, met))
        self.rows.append([figure, cell(shell, fmt), cell(floor, fmt), cell(chromium, fmt),
                          ratio_cell(shell, floor), ratio_cell(shell, chromium), str(n) if n else "–",
                          target_text, met_text])

    def markdown(self):
        lines = ["| " + " | ".join(self.HEAD) + " |", "|" + "---|" * len(self.HEAD)]
        lines += ["| " + " | ".join(r) + " |" for r in self.rows]
        return "\n".join(lines)


def build_table(data, args):
    t = Table()
    ctx = Context(args, None, None, [], {})
    for name in sorted(data["parts"], key=lambda n: PARTS[n].order if n in PARTS else 99):
        if name not in PARTS:
            continue
        part, readings = PARTS[name], data["parts"][name]
        loads = data.get("load", {}).get(name)
        t.section(part.about or name)
        if loads and part.load_row:
            t.text_row(f"machine load (1-min average) at start / end of {part.about or name}",
                       f"{loads[0]:.1f} / {loads[1]:.1f}")
        part.rows(t, readings, ctx)
    return t


# ---------------------------------------------------------------------------------------------


def machine():
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
    mem = next((int(line.split()[1]) for line in open("/proc/meminfo") if line.startswith("MemTotal")), 0)
    debian = (_read("/etc/debian_version") or "?").strip()
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"],
                            capture_output=True, text=True).stdout.strip()
    chromium = subprocess.run(["chromium", "--version"], capture_output=True, text=True).stdout.strip() \
        if shutil.which("chromium") else "not installed"
    return (f"{os.cpu_count()} × {cpu}, {mem / 1024 / 1024:.1f} GiB memory, Debian {debian}, "
            f"WebKitGTK {webkit}, {chromium}, Xvfb + openbox, software rendering")


def load_extra_parts():
    folder = os.path.join(HERE, "parts")
    if not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        if name.endswith(".py") and not name.startswith("_"):
            spec = importlib.util.spec_from_file_location(f"bench_part_{name[:-3]}", os.path.join(folder, name))
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)


def main():
    load_extra_parts()
    parts = sorted(PARTS.values(), key=lambda p: p.order)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell")
    parser.add_argument("--floor")
    parser.add_argument("--chromium", default=shutil.which("chromium"))
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH",
                        help="another program a part needs (bench/run passes those it builds)")
    parser.add_argument("--only", help="comma-separated parts to run; default: "
                        + ",".join(p.name for p in parts if p.default) + "; all: "
                        + ",".join(p.name for p in parts))
    parser.add_argument("--json", help="write the raw readings here")
    parser.add_argument("--table-from", help="print the table of an earlier run's raw readings and stop")
    for part in parts:
        if part.options:
            part.options(parser)
    args = parser.parse_args()
    if args.table_from:
        with open(args.table_from) as f:
            data = json.load(f)
        print(f"Machine: {data['machine']}")
        print()
        print(build_table(data, argparse.Namespace(**{**vars(args), **data.get("args", {})})).markdown())
        return 0
    chosen = args.only.split(",") if args.only else [p.name for p in parts if p.default]
    unknown = [n for n in chosen if n not in PARTS]
    if unknown:
        parser.error(f"no such part: {', '.join(unknown)}")
    if not args.shell or not args.floor:
        parser.error("--shell and --floor are required")
    programs = dict(p.split("=", 1) for p in args.program)

    subjects = [shell_subject(os.path.abspath(args.shell)), floor_subject(os.path.abspath(args.floor))]
    if args.chromium:
        subjects.append(chromium_subject(args.chromium))
    data = {"machine": machine(), "args": {k: v for k, v in vars(args).items() if k not in ("json", "table_from")},
            "parts": {}, "load": {}}

    begun = time.monotonic()
    with harness.Desktop() as desktop, PageServer() as server:
        ctx = Context(args, desktop, server, subjects, programs)
        for part in sorted((PARTS[n] for n in chosen), key=lambda p: p.order):
            print(part.about or part.name, file=sys.stderr)
            before = load_average()
            data["parts"][part.name] = part.measure(ctx)
            data["load"][part.name] = (before, load_average())
    data["seconds"] = time.monotonic() - begun

    if args.json:
        with open(args.json, "w") as f:
            json.dump(data, f, indent=1)
    table = build_table(data, args)
    print(f"Machine: {data['machine']}")
    print(f"Run: {', '.join(chosen)}; {data['seconds'] / 60:.1f} min; cells are medians with (min–max) over "
          f"the rounds; ratios are of the medians, with (min–max) of the round-by-round ratios.")
    print()
    print(table.markdown())
    missed = [v for v in table.verdicts if not v[2]]
    print()
    print(f"targets met: {len(table.verdicts) - len(missed)} of {len(table.verdicts)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
