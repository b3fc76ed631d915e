"""Memory after a long terminal session (opt-in: bench/run --only soak).

Each program in turn opens the local web terminal (tools/dev-frontend), whose shell prints a
screenful of text every second; the PSS and USS of the program's process tree are read a few
seconds after its window appears and again after --soak-minutes (10 by default). The programs
run one after the other, not side by side, because PSS splits the pages of a shared library
among every process that maps them.
"""

import os
import subprocess
import sys
import tempfile
import time

import driver

# What the terminal's shell does: a screenful of changing text a second, for ever (the server
# hangs it up when the page goes).
PRINTER = """#!/bin/sh
n=0
while :; do
  n=$((n + 1))
  printf '\\033[32mtick %d\\033[0m %s\\n' "$n" "$(date)"
  ls -l /usr/bin | head -40
  sleep 1
done
"""


def tree_memory(pid):
    """PSS and USS of the tree (MiB), and each process's USS by role."""
    tree = driver.process_tree(pid)
    pss = sum(driver.rollup_kib(p, "Pss") for p in tree) / 1024
    per = {f"{driver.role(p, pid)}[{p}]": driver.rollup_kib(p, "Private_Clean", "Private_Dirty") / 1024 for p in tree}
    return pss, sum(per.values()), per


def start_terminal_server(ctx, printer):
    server = subprocess.Popen([ctx.programs["dev-frontend"], "--port", str(driver.TERMINAL_PORT),
                               "--shell", printer], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              env=ctx.desktop.base_env(), text=True)
    line = server.stdout.readline()
    if "listening" not in line:
        server.kill()
        raise RuntimeError(f"the local web terminal did not start: {line!r}")
    return server


def measure(ctx):
    minutes = ctx.args.soak_minutes
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        printer = os.path.join(tmp, "printer.sh")
        with open(printer, "w") as f:
            f.write(PRINTER)
        os.chmod(printer, 0o755)
        for subject in ctx.terminal_subjects():
            server = start_terminal_server(ctx, printer)
            program, _ = subject.start(ctx.desktop)
            try:
                program.window(timeout=60)
                time.sleep(ctx.args.settle + 2)  # the page loads, connects and starts printing
                early = tree_memory(program.pid)
                time.sleep(minutes * 60)
                late = tree_memory(program.pid)
            finally:
                driver.stop(program)
                server.terminate()
                server.wait(10)
            results[subject.name] = {"early_pss": [early[0]], "early_uss": [early[1]],
                                     "late_pss": [late[0]], "late_uss": [late[1]],
                                     "early_processes": early[2], "late_processes": late[2]}
            print(f"  soak {subject.name}: PSS {early[0]:.1f} -> {late[0]:.1f} MiB, USS {early[1]:.1f} -> "
                  f"{late[1]:.1f} MiB after {minutes:g} min; USS by process "
                  + ", ".join(f"{k.split('[')[0]} {early[2].get(k, 0):.1f} -> {v:.1f}" for k, v in late[2].items()),
                  file=sys.stderr)
    return results


def rows(t, data, ctx):
    minutes = ctx.args.soak_minutes

    def three(key):
        return [data.get(n, {}).get(key) for n in ("shell", "floor", "chromium")]

    t.row("terminal session: PSS of the process tree a few s after load (MiB)", *three("early_pss"), "{:.1f}",
          driver.Target(floor=0.9, chromium=0.5))
    t.row(f"terminal session: PSS of the process tree after {minutes:g} min of output (MiB)",
          *three("late_pss"), "{:.1f}", driver.Target(floor=0.9, chromium=0.5))
    t.row("terminal session: USS of the process tree a few s after load (MiB)", *three("early_uss"), "{:.1f}")
    t.row(f"terminal session: USS of the process tree after {minutes:g} min of output (MiB)",
          *three("late_uss"), "{:.1f}")


def options(parser):
    parser.add_argument("--soak-minutes", type=float, default=10,
                        help="minutes of terminal output before the second memory reading (soak)")


driver.register(driver.Part("soak", measure, rows, about="memory over a terminal session", options=options,
                            default=False, order=80))
