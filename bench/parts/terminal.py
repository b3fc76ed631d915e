"""A person's figures at the local web terminal, read on the screen's pixels.

The shell, the floor and `chromium --app` open the local web terminal (tools/dev-frontend) in
turns, once with the page asking for WebGL (the server's --renderer webgl: xterm.js's WebGL
addon, the DOM renderer where the browser gives it no WebGL 2) and once with its DOM renderer.
Each launch: start-up to the prompt on screen, memory, key to echo (200 keys), `seq 1 300000`
and `cat` of a 20 MB file to the next prompt on screen, and Shift+PageUp through the
scrollback. See bench/terminal_session.py for how each figure is read.

The opt-in part `renderer-policy` runs the shell alone under each renderer WebKit offers on a
machine without a GPU, to show what the shell's choice (renderer_choice.hpp) is based on.
"""

import statistics
import sys

import driver
import screen_probe
import terminal_session as ts

OUTPUTS = [("seq", "seq 1 300000"), ("cat", "cat {big_file}")]
RENDERERS = ("webgl", "dom")

# Renderers WebKit offers without a GPU render node, as the environment chooses them (the user's
# WEBKIT_* variables win over the shell's choice).
POLICY_CANDIDATES = [
    ("the shell's choice: shared memory without compositing, no WebGL", {}),
    ("DMA-BUF renderer, software GL (WebKit's default)", {"WEBKIT_DISABLE_DMABUF_RENDERER": "0"}),
    ("DMA-BUF renderer, shared-memory buffers", {"WEBKIT_DMABUF_RENDERER_FORCE_SHM": "1"}),
    ("DMA-BUF renderer, CPU painting (Skia)", {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}),
]


def plan(args):
    return {"keys": args.terminal_keys, "outputs": OUTPUTS, "scroll": args.terminal_scroll_steps,
            "settle": 2}


def log(text):
    print(text, file=sys.stderr)


def measure(ctx):
    subjects = ctx.terminal_subjects()
    readings = {renderer: {s.name: [] for s in subjects} for renderer in RENDERERS}
    workspace = ts.Workspace()
    try:
        with screen_probe.Screen(ctx.desktop.display) as screen:
            for r in range(ctx.args.terminal_rounds):
                k = r % len(subjects)
                for renderer in RENDERERS:
                    for subject in subjects[k:] + subjects[:k]:
                        result = ts.session(ctx.desktop, screen, subject, ctx.programs["dev-frontend"], workspace,
                                            renderer, plan(ctx.args), log)
                        readings[renderer][subject.name].append(result)
    finally:
        workspace.remove()
    return readings


def measure_policy(ctx):
    shell = driver.shell_subject(ctx.programs["shell-terminal"])
    readings = {name: {renderer: [] for renderer in RENDERERS} for name, _ in POLICY_CANDIDATES}
    workspace = ts.Workspace()
    try:
        with screen_probe.Screen(ctx.desktop.display) as screen:
            for r in range(ctx.args.policy_rounds):
                k = r % len(POLICY_CANDIDATES)
                for name, env in POLICY_CANDIDATES[k:] + POLICY_CANDIDATES[:k]:
                    for renderer in RENDERERS:
                        log(f"  {name}")
                        result = ts.session(ctx.desktop, screen, ts.WithEnv(shell, env), ctx.programs["dev-frontend"],
                                            workspace, renderer, plan(ctx.args), log)
                        readings[name][renderer].append(result)
    finally:
        workspace.remove()
    return readings


def _values(results, pick):
    """One value a launch (None where the launch gave none)."""
    if results is None:
        return None
    out = []
    for result in results:
        try:
            out.append(pick(result))
        except (KeyError, TypeError, statistics.StatisticsError):
            out.append(None)
    return out


def figures(keys):
    """(figure, pick a value from a launch's result, format, target) of each row."""
    return [
        ("start-up to the prompt on screen (s)", lambda r: r["start_to_prompt_s"], "{:.2f}",
         driver.Target(chromium=1.0)),
        ("PSS of the process tree, 2 s after the prompt (MiB)", lambda r: r["pss_mib"], "{:.1f}", None),
        (f"key to echo on screen, median of {keys} (ms)", lambda r: statistics.median(r["key_ms"]), "{:.1f}",
         driver.Target(chromium=1.0)),
        (f"key to echo on screen, p99 of {keys} (ms)", lambda r: ts.percentile(r["key_ms"], 0.99), "{:.1f}",
         driver.Target(chromium=1.0)),
        ("`seq 1 300000`: Return to the next prompt on screen (s)", lambda r: r["output_seq_s"], "{:.2f}",
         driver.Target(chromium=1.0)),
        ("`cat` of 20 MB: Return to the next prompt on screen (s)", lambda r: r["output_cat_s"], "{:.2f}",
         driver.Target(chromium=1.0)),
        ("scrolling: Shift+PageUp to the rows on screen, median (ms)", lambda r: statistics.median(r["scroll_ms"]),
         "{:.1f}", driver.Target(chromium=1.0)),
    ]


def _problems(results):
    notes = []
    for result in results or []:
        if result.get("error"):
            notes.append(result["error"])
        if result.get("key_missed"):
            notes.append(f"{result['key_missed']} keys never echoed")
        for name, _ in OUTPUTS:
            if f"output_{name}_s" in result and result[f"output_{name}_s"] is None:
                notes.append(f"{name}: prompt never on screen")
    return "; ".join(sorted(set(notes))) or "–"


def rows(t, readings, ctx):
    for renderer in RENDERERS:
        by = readings.get(renderer, {})
        label = "page asks for WebGL" if renderer == "webgl" else "DOM renderer"
        for figure, pick, fmt, target in figures(ctx.args.terminal_keys):
            t.row(f"terminal ({label}): {figure}", _values(by.get("shell"), pick), _values(by.get("floor"), pick),
                  _values(by.get("chromium"), pick), fmt, target)
        t.text_row(f"terminal ({label}): what did not reach the screen", _problems(by.get("shell")),
                   _problems(by.get("floor")), _problems(by.get("chromium")))


def rows_policy(t, readings, ctx):
    for name, _ in POLICY_CANDIDATES:
        for renderer in RENDERERS:
            results = readings.get(name, {}).get(renderer)
            label = "page asks for WebGL" if renderer == "webgl" else "DOM renderer"
            for figure, pick, fmt, _ in figures(ctx.args.terminal_keys):
                t.row(f"{name} ({label}): {figure}", _values(results, pick), None, None, fmt)
            t.text_row(f"{name} ({label}): what did not reach the screen", _problems(results))


def options(parser):
    parser.add_argument("--terminal-rounds", type=int, default=1,
                        help="launches of each program on each of the terminal's renderers (terminal)")
    parser.add_argument("--terminal-keys", type=int, default=200, help="key presses a launch (terminal)")
    parser.add_argument("--terminal-scroll-steps", type=int, default=20, help="Shift+PageUp presses (terminal)")


def policy_options(parser):
    parser.add_argument("--policy-rounds", type=int, default=2, help="rounds of every candidate (renderer-policy)")


driver.register(driver.Part("terminal", measure, rows, about="a person at the local web terminal",
                            options=options, order=40))
driver.register(driver.Part("renderer-policy", measure_policy, rows_policy,
                            about="the shell under each renderer WebKit offers without a GPU",
                            options=policy_options, default=False, order=45))
