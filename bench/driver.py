#!/usr/bin/env python3
"""Runs the shell, the floor and Chromium side by side under Xvfb and prints one Markdown table.

Every figure is taken from the three programs alternately in one run, so the ratios hold on a
noisy machine. See BENCHMARKS.md for the method and what each figure means.

Usage: driver.py --shell PATH --floor PATH [--chromium PATH] [--rounds N] [--idle-rounds N]
                 [--idle-seconds S] [--json OUT]
"""

import argparse
import contextlib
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

PAGES = os.path.join(HERE, "pages")
PORT = 47901
URL = f"http://127.0.0.1:{PORT}/"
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
    DOMContentLoaded; /plan hands the bridge page its plan; /sync runs a callback of the driver
    (memory readings) before it answers."""

    def __init__(self):
        super().__init__(port=PORT, pages=PAGES)
        self.page = "index.html"
        self.page_headers = {}
        self.plan = {}
        self.on_sync = None
        self.dcl = queue.Queue()
        self.routes["/"] = self._root
        self.routes["/dcl"] = self._dcl
        self.routes["/plan"] = lambda h: h.send_body(200, json.dumps(self.plan), "application/json")
        self.routes["/sync"] = self._sync

    def _root(self, handler):
        with open(os.path.join(PAGES, self.page), "rb") as f:
            handler.send_body(200, f.read(), "text/html; charset=utf-8", self.page_headers)

    def _dcl(self, handler, body):
        self.dcl.put((time.monotonic(), json.loads(body or b"{}")))
        handler.send_body(204, b"")

    def _sync(self, handler, body):
        if self.on_sync:
            self.on_sync(json.loads(body))
        handler.send_body(204, b"")

    def scenario(self, page, headers=None, plan=None):
        self.page, self.page_headers, self.plan = page, headers or {}, plan or {}
        while not self.dcl.empty():
            self.dcl.get_nowait()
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
    def __init__(self, name, command):
        self.name, self.command = name, command

    def start(self, desktop):
        """Starts one fresh instance (a fresh home, data and cache folder; a fresh Chromium
        profile) and returns (program, exec time)."""
        home = tempfile.mkdtemp(prefix=f"bench-{self.name}-", dir=desktop.tmp)
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(env[key], mode=0o700)
        path, *args = self.command(home)
        started = time.monotonic()
        return harness.Program(desktop, path, args, env), started


def shell_subject(path):
    return Subject("shell", lambda home: [path])


def floor_subject(path):
    return Subject("floor", lambda home: [path, URL])


def chromium_subject(path):
    def command(home):
        args = [path, f"--app={URL}", f"--user-data-dir={os.path.join(home, 'chromium-profile')}",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-gpu", "--disable-quic", "--window-size=1440,900"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start its sandbox as root
        return args
    return Subject("chromium", command)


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
# Measurements


def measure_startup_memory(server, desktop, subjects, rounds, settle):
    results = {s.name: {"startup": [], "pss": [], "uss": [], "processes": []} for s in subjects}
    # One launch of each, not measured: the disk cache then holds every program and library, and
    # the X server holds GTK's visual cache (the first GTK program on a display probes GLX, which
    # costs it about 0.2 s that no later program pays).
    for subject in subjects:
        server.scenario("index.html")
        program, _ = load(server, desktop, subject)
        stop(program)
    for r in range(rounds):
        # The order turns each round, so no program always runs right after the same other one.
        order = subjects[r % len(subjects):] + subjects[:r % len(subjects)]
        for subject in order:
            server.scenario("index.html")
            program, seconds = load(server, desktop, subject)
            time.sleep(settle)
            tree = process_tree(program.pid)
            per = {f"{role(p, program.pid)}[{p}]": rollup_kib(p, "Pss") for p in tree}
            uss = sum(rollup_kib(p, "Private_Clean", "Private_Dirty") for p in tree)
            stop(program)
            results[subject.name]["startup"].append(seconds)
            results[subject.name]["pss"].append(sum(per.values()) / 1024)
            results[subject.name]["uss"].append(uss / 1024)
            results[subject.name]["processes"].append(per)
            print(f"  round {r + 1} {subject.name}: start-up {seconds:.3f} s, "
                  f"PSS {sum(per.values()) / 1024:.1f} MiB over {len(tree)} processes", file=sys.stderr)
    return results


def measure_idle(server, desktop, subjects, rounds, settle, seconds):
    results = {s.name: [] for s in subjects}
    for r in range(rounds):
        for subject in subjects:
            server.scenario("index.html")
            program, _ = load(server, desktop, subject)
            time.sleep(settle)
            tree = process_tree(program.pid)
            before = {p: (context_switches(p), cpu_seconds(p)) for p in tree}
            time.sleep(seconds)
            per = {}
            for p in process_tree(program.pid):
                switches_before, cpu_before = before.get(p, ({}, 0.0))
                switches = sum(n - switches_before.get(tid, 0) for tid, n in context_switches(p).items())
                name = role(p, program.pid)
                wakes, cpu = per.get(name, (0, 0.0))
                per[name] = (wakes + switches / seconds, cpu + max(0.0, cpu_seconds(p) - cpu_before))
            stop(program)
            results[subject.name].append(per)
            main = per.get("main", (0, 0.0))
            print(f"  idle round {r + 1} {subject.name}: main {main[0]:.1f} wake-ups/s, "
                  f"{main[1] * 1000:.0f} ms CPU; tree {sum(w for w, _ in per.values()):.1f} wake-ups/s, "
                  f"{sum(c for _, c in per.values()) * 1000:.0f} ms CPU", file=sys.stderr)
    return results


LARGE_SIZES = [(1 * MIB, 8), (8 * MIB, 4), (32 * MIB, 3)]


def bridge_plan(seconds, large):
    plan = {"in_flight": [1, 16], "seconds": seconds, "warmup_seconds": 0.3, "large": []}
    if large:
        for kind in ("json", "binary"):
            for size, repeats in LARGE_SIZES:
                plan["large"].append({"kind": kind, "size": size, "repeats": repeats})
    return plan


def run_bridge_page(server, desktop, subject, headers, plan):
    """One instance on the bridge page: the page's result, with the peak memory growth of every
    large-call step (the sum over the process tree of each process's peak above its start)."""
    server.scenario("bridge.html", headers, plan)
    program, _ = load(server, desktop, subject)
    peaks = {}
    baseline = {}

    def on_sync(step):
        tree = process_tree(program.pid)
        key = f"{step['kind']}:{step['size']}"
        if step["phase"] == "start":
            for p in tree:
                reset_peak(p)
            baseline.clear()
            baseline.update({p: status_kib(p, "VmRSS") for p in tree})
        else:
            growth = {f"{role(p, program.pid)}": (status_kib(p, "VmHWM") - baseline.get(p, 0)) / 1024 for p in tree}
            peaks[key] = growth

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
    return result


def measure_bridge(server, desktop, shell, floor, rounds, seconds):
    results = {"shell-scheme": [], "shell-post-message": [], "floor": []}
    for r in range(rounds):
        runs = [("shell-scheme", shell, False, True), ("floor", floor, False, True),
                ("shell-post-message", shell, True, False)]
        for name, subject, block, large in runs:
            headers = {**ISOLATED, **(BLOCK_CUSTOM_SCHEME if block else {})}
            result = run_bridge_page(server, desktop, subject, headers, bridge_plan(seconds, large))
            if not result.get("isolated"):
                raise RuntimeError(f"{name}: the page is not cross-origin isolated; latencies would be coarse")
            # Which transport carried the calls: the policy blocks "ipc:" only when it is set.
            blocked_ipc = any(uri.startswith("ipc") for uri in result["blocked"])
            if blocked_ipc != block:
                raise RuntimeError(f"{name}: calls went by the wrong transport (blocked: {result['blocked']})")
            results[name].append(result)
            rates = ", ".join(f"{b['in_flight']} in flight {b['per_second']:.0f}/s" for b in result["bridge"])
            print(f"  bridge round {r + 1} {name}: {rates}", file=sys.stderr)
    return results


def stripped_size(path):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["strip", "-o", out.name, path], check=True)
        return os.path.getsize(out.name)


# ---------------------------------------------------------------------------------------------
# The table


def summary(values):
    return statistics.median(values), min(values), max(values)


def cell(values, fmt):
    if not values:
        return "–"
    mid, low, high = summary(values)
    if len(values) == 1 or low == high:
        return fmt.format(mid)
    return f"{fmt.format(mid)} ({fmt.format(low)}–{fmt.format(high)})"


def ratio(a, b):
    if not a or not b:
        return None
    m, n = statistics.median(a), statistics.median(b)
    return m / n if n else None


def ratio_cell(value):
    return "–" if value is None else f"{value:.2f}×"


class Table:
    def __init__(self):
        self.rows = []
        self.verdicts = []

    def row(self, figure, shell, floor, chromium, fmt, target=None):
        """target: (text, check(shell/floor, shell/chromium, shell values) -> bool)."""
        sf, sc = ratio(shell, floor), ratio(shell, chromium)
        verdict = ""
        if target and shell:
            try:
                met = target[1](sf, sc, shell)
            except TypeError:  # a figure it needs was not measured in this run
                met = None
            if met is not None:
                verdict = f"{target[0]}: {'met' if met else '**missed**'}"
                self.verdicts.append((figure, target[0], met))
        self.rows.append([figure, cell(shell, fmt), cell(floor, fmt), cell(chromium, fmt),
                          ratio_cell(sf), ratio_cell(sc), verdict])

    def markdown(self):
        head = ["figure", "shell", "floor", "Chromium", "shell/floor", "shell/Chromium", "target"]
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        lines += ["| " + " | ".join(r) + " |" for r in self.rows]
        return "\n".join(lines)


def build_table(data):
    t = Table()
    su, fl, ch = (data["startup"].get(n, {}) for n in ("shell", "floor", "chromium"))
    t.row("start-up to DOMContentLoaded (s)", su.get("startup"), fl.get("startup"), ch.get("startup"), "{:.3f}",
          ("≤ 1.05× floor, ≤ 0.9× Chromium", lambda sf, sc, _: sf <= 1.05 and (sc is None or sc <= 0.9)))
    t.row("memory: PSS of the process tree (MiB)", su.get("pss"), fl.get("pss"), ch.get("pss"), "{:.1f}",
          ("≤ 1.05× floor, ≤ 0.6× Chromium", lambda sf, sc, _: sf <= 1.05 and (sc is None or sc <= 0.6)))
    t.row("memory: private (USS) of the process tree (MiB)", su.get("uss"), fl.get("uss"), ch.get("uss"), "{:.1f}")

    idle = data["idle"]

    def idle_values(name, which, index):
        rounds = idle.get(name, [])
        if which == "main":
            return [r.get("main", (0, 0.0))[index] * (1000 if index else 1) for r in rounds]
        return [sum(v[index] for v in r.values()) * (1000 if index else 1) for r in rounds]

    t.row("idle: main process wake-ups/s", idle_values("shell", "main", 0), idle_values("floor", "main", 0),
          idle_values("chromium", "main", 0), "{:.2f}", ("≤ floor", lambda sf, sc, s: sf is None or sf <= 1.0
                                                          or statistics.median(s) <= 0.05))
    t.row(f"idle: main process CPU in {data['idle_seconds']} s (ms)", idle_values("shell", "main", 1),
          idle_values("floor", "main", 1), idle_values("chromium", "main", 1), "{:.1f}",
          ("none measurable (< 10 ms, one scheduler tick)", lambda sf, sc, s: statistics.median(s) < 10))
    t.row("idle: whole tree wake-ups/s", idle_values("shell", "tree", 0), idle_values("floor", "tree", 0),
          idle_values("chromium", "tree", 0), "{:.2f}")
    t.row(f"idle: whole tree CPU in {data['idle_seconds']} s (ms)", idle_values("shell", "tree", 1),
          idle_values("floor", "tree", 1), idle_values("chromium", "tree", 1), "{:.1f}")

    bridge = data["bridge"]
    floor_runs = bridge.get("floor", [])
    for name, label in (("shell-scheme", "custom scheme"), ("shell-post-message", "post-message")):
        runs = bridge.get(name, [])
        for i, in_flight in enumerate((1, 16)):
            pick = lambda rs, key: [r["bridge"][i][key] for r in rs]
            t.row(f"bridge, {label}, {in_flight} in flight: round trips/s", pick(runs, "per_second"),
                  pick(floor_runs, "per_second"), None, "{:.0f}",
                  ("≥ 0.9× floor", lambda sf, sc, _: sf >= 0.9))
            t.row(f"bridge, {label}, {in_flight} in flight: p50 / p99 latency (ms)",
                  None, None, None, "{}")
            t.rows[-1][1] = f"{statistics.median(pick(runs, 'p50_ms')):.3f} / {statistics.median(pick(runs, 'p99_ms')):.3f}" if runs else "–"
            t.rows[-1][2] = f"{statistics.median(pick(floor_runs, 'p50_ms')):.3f} / {statistics.median(pick(floor_runs, 'p99_ms')):.3f}" if floor_runs else "–"
            sf50 = ratio(pick(runs, "p50_ms"), pick(floor_runs, "p50_ms"))
            sf99 = ratio(pick(runs, "p99_ms"), pick(floor_runs, "p99_ms"))
            t.rows[-1][4] = f"{ratio_cell(sf50)} / {ratio_cell(sf99)}"

    shell_runs = bridge.get("shell-scheme", [])
    if shell_runs and floor_runs:
        for j, step in enumerate(shell_runs[0]["large"]):
            kind, size = step["kind"], step["size"]
            mib = size // MIB
            times = lambda rs: [r["large"][j]["median_ms"] for r in rs]
            t.row(f"large call, {kind} {mib} MB: time per call (ms)", times(shell_runs), times(floor_runs), None,
                  "{:.1f}", ("≤ 1.1× floor", lambda sf, sc, _: sf <= 1.1))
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
                  "{:.1f}", (f"≤ 2× body ({2 * mib} MiB)", lambda sf, sc, s, mib=mib: s[0] <= 2 * mib))

    sizes = data["size"]
    t.row("size: stripped executable (MiB)", [sizes["shell"] / MIB], [sizes["floor"] / MIB],
          [sizes["chromium"] / MIB] if sizes.get("chromium") else None, "{:.2f}")
    return t


# ---------------------------------------------------------------------------------------------


def machine():
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    mem = next((int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal")), 0)
    debian = (_read("/etc/debian_version") or "?").strip()
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True).stdout.strip()
    chromium = subprocess.run(["chromium", "--version"], capture_output=True, text=True).stdout.strip() \
        if shutil.which("chromium") else "not installed"
    return (f"{os.cpu_count()} × {cpu}, {mem / 1024 / 1024:.1f} GiB memory, Debian {debian}, "
            f"WebKitGTK {webkit}, {chromium}, Xvfb + openbox, software rendering")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell")
    parser.add_argument("--floor")
    parser.add_argument("--chromium", default=shutil.which("chromium"))
    parser.add_argument("--rounds", type=int, default=5, help="rounds of start-up and memory")
    parser.add_argument("--idle-rounds", type=int, default=2)
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--bridge-rounds", type=int, default=5)
    parser.add_argument("--bridge-seconds", type=float, default=1.5)
    parser.add_argument("--settle", type=float, default=3, help="seconds after load before reading memory")
    parser.add_argument("--only", default="startup,idle,bridge", help="comma-separated parts to run")
    parser.add_argument("--json", help="write the raw readings here")
    parser.add_argument("--table-from", help="print the table of an earlier run's raw readings and stop")
    args = parser.parse_args()
    if args.table_from:
        with open(args.table_from) as f:
            data = json.load(f)
        print(f"Machine: {data['machine']}")
        print()
        print(build_table(data).markdown())
        return 0
    parts = set(args.only.split(","))
    if not args.shell or not args.floor:
        parser.error("--shell and --floor are required")

    shell, floor = shell_subject(os.path.abspath(args.shell)), floor_subject(os.path.abspath(args.floor))
    subjects = [shell, floor] + ([chromium_subject(args.chromium)] if args.chromium else [])
    data = {"machine": machine(), "idle_seconds": int(args.idle_seconds), "startup": {}, "idle": {}, "bridge": {},
            "size": {"shell": stripped_size(args.shell), "floor": stripped_size(args.floor),
                     "chromium": os.path.getsize(os.path.realpath("/usr/lib/chromium/chromium"))
                     if os.path.exists("/usr/lib/chromium/chromium") else None}}

    begun = time.monotonic()
    with harness.Desktop() as desktop, PageServer() as server:
        if "startup" in parts:
            print("start-up and memory", file=sys.stderr)
            data["startup"] = measure_startup_memory(server, desktop, subjects, args.rounds, args.settle)
        if "idle" in parts:
            print("idle", file=sys.stderr)
            data["idle"] = measure_idle(server, desktop, subjects, args.idle_rounds, args.settle, args.idle_seconds)
        if "bridge" in parts:
            print("bridge and large calls", file=sys.stderr)
            data["bridge"] = measure_bridge(server, desktop, shell, floor, args.bridge_rounds, args.bridge_seconds)
    data["seconds"] = time.monotonic() - begun

    if args.json:
        with open(args.json, "w") as f:
            json.dump(data, f, indent=1)
    table = build_table(data)
    print(f"Machine: {data['machine']}")
    print(f"Run: {args.rounds} rounds of start-up and memory, {args.idle_rounds} of {int(args.idle_seconds)} s idle, "
          f"{args.bridge_rounds} of the bridge; {data['seconds'] / 60:.1f} min; medians with (min–max).")
    print()
    print(table.markdown())
    missed = [v for v in table.verdicts if not v[2]]
    print()
    print(f"targets met: {len(table.verdicts) - len(missed)} of {len(table.verdicts)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
