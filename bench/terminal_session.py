"""A person at the local web terminal, measured on the screen's pixels.

The program under test (the shell, the floor or Chromium) opens the local web terminal
(tools/dev-frontend) on TERMINAL_URL. Keys go in through XTEST and every figure ends when the
X server has the pixels (screen_probe.py), never when the page's DOM changed:

- start-up: exec to the terminal's cursor on screen (the prompt is drawn);
- key to echo: a key press to the first change of the pixels around the cursor (letters and
  Backspace in turn, so the line never grows);
- output: Return on `seq 1 300000` or `cat` of a 20 MB text file to the next prompt on screen
  (the prompt starts with a two-cell magenta mark that no output has);
- scrolling: Shift+PageUp through the scrollback, each press to the first change of the rows.

The terminal's shell is bash without start-up files and with that prompt, in a folder of its
own.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import driver
import harness

CURSOR = (0xF0, 0xC6, 0x74)  # the page's cursor colour (tools/dev-frontend/web/terminal.js)
MARK = (0xC6, 0x78, 0xDD)  # the page's magenta: the prompt's mark is two cells on it
SHELL_SCRIPT = r"""#!/bin/sh
export PS1='\[\e[45m\]  \[\e[0m\] $ '
export HISTFILE=/dev/null
exec /bin/bash --noprofile --norc -i
"""
TEXT_LINE = "the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs"


class WithEnv(driver.Subject):
    """A subject started with extra environment variables (a renderer to try, for instance)."""

    def __init__(self, base, env, name=None):
        super().__init__(name or base.name, base.path, base.command)
        self.env = dict(env)

    def start(self, desktop):
        home = tempfile.mkdtemp(prefix=f"bench-{self.name}-", dir=desktop.tmp)
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")}
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(env[key], mode=0o700)
        env.update(self.env)
        path, *args = self.command(home)
        started = time.monotonic()
        return harness.Program(desktop, path, args, env), started


class Workspace:
    """The shell script, the 20 MB file and the shell's home, made once for a run."""

    def __init__(self, megabytes=20):
        self.dir = tempfile.mkdtemp(prefix="bench-terminal-")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home)
        self.shell = os.path.join(self.dir, "shell.sh")
        with open(self.shell, "w") as f:
            f.write(SHELL_SCRIPT)
        os.chmod(self.shell, 0o755)
        self.big_file = os.path.join(self.dir, f"text-{megabytes}mb.txt")
        with open(self.big_file, "w") as f:
            size, n = megabytes * 1024 * 1024, 0
            while size > 0:
                line = f"{n:08d} {TEXT_LINE}\n"
                f.write(line)
                size -= len(line)
                n += 1

    def remove(self):
        subprocess.run(["rm", "-rf", self.dir], check=False)


class TerminalServer:
    """vantrel-dev-frontend on TERMINAL_PORT with the given default renderer."""

    def __init__(self, binary, desktop, workspace, renderer):
        env = desktop.base_env()
        env.update({"HOME": workspace.home, "SHELL": workspace.shell})
        self.proc = subprocess.Popen(
            [os.path.abspath(binary), "--port", str(driver.TERMINAL_PORT), "--shell", workspace.shell,
             "--renderer", renderer],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env, text=True,
            cwd=workspace.home)
        line = self.proc.stdout.readline()
        if "listening" not in line:
            self.stop()
            raise RuntimeError(f"the local web terminal did not start: {line!r}")

    def stop(self):
        harness.end_process(self.proc, 10)
        self.proc.stdout.close()


def window_box(desktop, window):
    """(x, y, width, height) of a window's client area on the root window."""
    out = desktop.run(["xwininfo", "-id", str(window)], check=True)
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key.strip()] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


class NotPainted(RuntimeError):
    """What the program was asked to draw did not reach the screen."""


class Terminal:
    """One program showing the terminal page, driven through the screen."""

    def __init__(self, desktop, screen, program, started, log=None):
        self.desktop, self.screen, self.program = desktop, screen, program
        self.log = log or (lambda text: None)
        self.window = program.window(timeout=60)
        self.box = window_box(desktop, self.window)
        self.cell = None  # (width, height) of a character cell
        self.cursor_at_start = None  # the seconds from exec to the first cursor on screen
        found = self.wait_cursor(60)
        if found is None:
            raise NotPainted("the terminal's cursor never appeared")
        self.cursor_at_start = found[1] - started
        self.top_y = found[0][1]  # the first prompt is on the first row

    def grab_window(self):
        return self.screen.grab(*self.box)

    def cursor(self):
        return self.grab_window().find_color(CURSOR)

    def wait_cursor(self, timeout, moved_from=None, where=None):
        """Polls for the cursor (away from `moved_from`, or satisfying `where`): (box, time)."""
        deadline = time.monotonic() + timeout
        while True:
            box = self.cursor()
            now = time.monotonic()
            if box and (moved_from is None or box[:2] != moved_from[:2]) and (where is None or where(box)):
                return box, now
            if now > deadline:
                return None
            time.sleep(0.01)

    def focus(self):
        """Activates the window and clicks into the terminal; then makes sure keys arrive: a
        Return must move the cursor a row down (the first key after a click can be lost while
        the page takes the focus, so a few tries)."""
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)])
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), str(self.box[2] // 2),
                          str(self.box[3] // 2), "click", "1"])
        time.sleep(0.3)
        for _ in range(5):
            before = self.cursor()
            self.screen.key("Return")
            moved = self.wait_cursor(2, moved_from=before)
            if moved:
                self.cell = (moved[0][2], moved[0][1] - before[1]) if before else None
                time.sleep(0.2)
                return
        raise NotPainted("keys typed into the window never showed on screen")

    def command(self, text):
        self.screen.type(text)
        self.screen.key("Return")

    def clear(self):
        """Clears the screen; returns the cursor's box on the first row."""
        self.command("clear")
        found = self.wait_cursor(10, where=lambda b: abs(b[1] - self.top_y) <= 2)
        if not found:
            raise NotPainted("the screen did not clear")
        time.sleep(0.2)
        return found[0]

    def calibrate(self):
        """Finds the cell size and the rows: the prompt after more lines than fit is on the
        last row, and its mark gives the first column."""
        self.focus()
        first = self.clear()
        self.command("seq 1 300")
        last = self.wait_cursor(20, where=lambda b: b[1] > first[1] + 10 * first[3])
        if not last:
            raise NotPainted("the output of seq 1 300 never showed")
        time.sleep(0.3)
        row = self.screen.grab(self.box[0], last[0][1], self.box[2], last[0][3])
        mark = row.find_color(MARK, tolerance=8)
        if not mark:
            raise NotPainted("the prompt's mark is not on the last row")
        self.cell = (first[2], first[3])
        self.first_row_y, self.last_row_y, self.first_column_x = first[1], last[0][1], mark[0]
        self.rows = round((self.last_row_y - self.first_row_y) / self.cell[1]) + 1
        self.log(f"    cell {self.cell[0]}x{self.cell[1]} px, {self.rows} rows")

    def key_echo(self, keys, gap=0.04):
        """Latencies (ms) from key press to the first changed pixel around the cursor, and the
        number of presses whose echo never showed within 2 s."""
        cursor = self.clear()
        box = (cursor[0] - 2, cursor[1], 3 * cursor[2] + 4, cursor[3])
        latencies, missed, in_a_row = [], 0, 0
        for i in range(keys):
            before = self.screen.grab(*box).data
            sent = self.screen.key("a" if i % 2 == 0 else "BackSpace")
            seen = self.screen.wait_change(box, before, 2.0)
            if seen is None:
                missed += 1
                in_a_row += 1
                if in_a_row >= 5:
                    missed += keys - i - 1
                    break
            else:
                latencies.append((seen - sent) * 1000)
                in_a_row = 0
            time.sleep(gap + random.uniform(0, 0.02))
        if keys % 2:
            self.screen.key("BackSpace")
        return latencies, missed

    def output(self, command, timeout=120):
        """Seconds from Return to the next prompt on the last row, or None."""
        self.clear()
        self.screen.type(command)
        time.sleep(0.3)
        mark = (self.first_column_x, self.last_row_y, 2 * self.cell[0], self.cell[1])
        sent = self.screen.key("Return")
        seen = self.screen.wait_color(mark, MARK, timeout, interval=0.01)
        if seen is None:
            return None
        time.sleep(0.3)
        return seen - sent

    def scroll(self, steps):
        """Latencies (ms) of Shift+PageUp through the scrollback to the first changed pixel of
        the rows' first columns, and the presses that never showed."""
        box = (self.first_column_x, self.first_row_y, 10 * self.cell[0], self.rows * self.cell[1])
        latencies, missed = [], 0
        for _ in range(steps):
            before = self.screen.grab(*box).data
            sent = self.screen.key("Prior", ("Shift_L",))
            seen = self.screen.wait_change(box, before, 2.0)
            if seen is None:
                missed += 1
            else:
                latencies.append((seen - sent) * 1000)
            time.sleep(0.05 + random.uniform(0, 0.02))
        self.screen.key("End", ("Shift_L",))
        return latencies, missed


def changed_box(a, b):
    """The bounding box of the pixels that differ between two grabs of one rectangle."""
    top = bottom = left = right = None
    for y in range(a.height):
        ra = a.data[y * a.stride:y * a.stride + a.width * 4]
        rb = b.data[y * b.stride:y * b.stride + b.width * 4]
        if ra == rb:
            continue
        first = next(i for i in range(0, len(ra), 4) if ra[i:i + 4] != rb[i:i + 4]) // 4
        last = next(i for i in range(len(ra) - 4, -1, -4) if ra[i:i + 4] != rb[i:i + 4]) // 4
        top = y if top is None else top
        bottom = y
        left = first if left is None else min(left, first)
        right = last if right is None else max(right, last)
    if top is None:
        return None
    return (a.x + left, a.y + top, right - left + 1, bottom - top + 1)


class AnyTerminal:
    """A web terminal nobody here wrote (its colours and layout unknown), driven through the
    screen: where a typed letter shows is found by the pixels it changes, and "the prompt is
    back" is the last row left of the cursor looking as it did with the prompt there."""

    def __init__(self, desktop, screen, program, log=None):
        self.desktop, self.screen, self.program = desktop, screen, program
        self.log = log or (lambda text: None)
        self.window = program.window(timeout=60)
        self.box = window_box(desktop, self.window)

    def settle(self, seconds=0.6):
        time.sleep(seconds)

    def wait_still(self, timeout=60, quiet=1.0):
        """Waits until the upper three quarters of the window (scrolling output moves them; a
        blinking cursor on the last row does not) have not changed for `quiet` seconds."""
        upper = (self.box[0], self.box[1], self.box[2], self.box[3] * 3 // 4)
        deadline = time.monotonic() + timeout
        last, since = self.screen.grab(*upper).data, time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.2)
            now = self.screen.grab(*upper).data
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
        raise NotPainted("the window never stopped changing")

    def typed_box(self):
        """Types a letter and takes it back; the rectangle the letter and the cursor changed."""
        before = self.screen.grab(*self.box)
        self.screen.key("x")
        self.settle()
        after = self.screen.grab(*self.box)
        self.screen.key("BackSpace")
        self.settle()
        return changed_box(before, after)

    def command(self, text):
        self.screen.type(text)
        self.screen.key("Return")

    def calibrate(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)])
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), str(self.box[2] // 2),
                          str(self.box[3] // 2), "click", "1"])
        self.settle(1.0)
        for _ in range(5):
            before = self.screen.grab(*self.box).data
            self.screen.key("Return")
            if self.screen.wait_change(self.box, before, 3.0):
                break
        else:
            raise NotPainted("keys typed into the window never showed on screen")
        self.command("clear")
        self.settle(1.0)
        echo = self.typed_box()
        if not echo:
            raise NotPainted("a typed letter never showed")
        self.echo_box = (echo[0] - 2, echo[1] - 1, echo[2] + 4, echo[3] + 2)
        self.command("seq 1 300")
        self.wait_still()  # some front ends draw only a hundred lines a second
        last = self.typed_box()
        if not last or last[1] <= echo[1]:
            raise NotPainted("the prompt after seq 1 300 was not found on the last row")
        self.prompt_box = (self.box[0], last[1], last[0] - self.box[0], last[3])
        self.prompt_rows = list(self.screen.grab(*self.prompt_box).rows())
        # Where to look for it: a few rows around, since a page that scrolls its own element
        # may leave the last row a few pixels off.
        self.search_box = (self.box[0], last[1] - 2 * last[3], last[0] - self.box[0], 4 * last[3])
        self.log(f"    echo at {self.echo_box}, last row's prompt at {self.prompt_box}")

    def key_echo(self, keys, gap=0.04):
        self.command("clear")
        self.settle(1.0)
        latencies, missed, in_a_row = [], 0, 0
        for i in range(keys):
            before = self.screen.grab(*self.echo_box).data
            sent = self.screen.key("x" if i % 2 == 0 else "BackSpace")
            seen = self.screen.wait_change(self.echo_box, before, 2.0)
            if seen is None:
                missed += 1
                in_a_row += 1
                if in_a_row >= 5:
                    missed += keys - i - 1
                    break
            else:
                latencies.append((seen - sent) * 1000)
                in_a_row = 0
            time.sleep(gap + random.uniform(0, 0.02))
        if keys % 2:
            self.screen.key("BackSpace")
        return latencies, missed

    def output(self, command, timeout=120):
        self.command("clear")
        self.settle(1.0)
        self.screen.type(command)
        time.sleep(0.3)
        sent = self.screen.key("Return")
        deadline = sent + timeout
        height = len(self.prompt_rows)
        while time.monotonic() < deadline:
            band = list(self.screen.grab(*self.search_box).rows())
            same = any(band[i:i + height] == self.prompt_rows for i in range(len(band) - height + 1))
            now = time.monotonic()
            if same:
                self.settle(0.3)
                return now - sent
            time.sleep(0.01)
        return None


def frontend_session(desktop, screen, subject, workspace, plan, log=print):
    """One fresh launch of `subject` on whatever front end serves TERMINAL_URL."""
    program = None
    result = {}
    try:
        program, _ = subject.start(desktop)
        try:
            term = AnyTerminal(desktop, screen, program, log)
            time.sleep(plan.get("settle", 3))
            result["pss_mib"], result["uss_mib"] = tree_memory(program.pid)
            term.calibrate()
            if plan.get("keys"):
                result["key_ms"], result["key_missed"] = term.key_echo(plan["keys"])
            for name, command in plan.get("outputs", []):
                result[f"output_{name}_s"] = term.output(command.format(big_file=workspace.big_file))
        except (NotPainted, AssertionError, RuntimeError) as error:
            result["error"] = str(error)
    finally:
        if program:
            driver.stop(program)
    return result


def tree_memory(pid):
    tree = driver.process_tree(pid)
    pss = sum(driver.rollup_kib(p, "Pss") for p in tree) / 1024
    uss = sum(driver.rollup_kib(p, "Private_Clean", "Private_Dirty") for p in tree) / 1024
    return pss, uss


def percentile(values, fraction):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def session(desktop, screen, subject, dev_frontend, workspace, renderer, plan, log=print):
    """One fresh launch of `subject` on the terminal with `renderer` ("webgl" or "dom"); what
    the plan asks for: {"keys": N, "outputs": [...commands], "scroll": N, "settle": s}."""
    server = TerminalServer(dev_frontend, desktop, workspace, renderer)
    program = None
    result = {"renderer": renderer}
    try:
        program, started = subject.start(desktop)
        try:
            term = Terminal(desktop, screen, program, started, lambda text: log(text))
            result["start_to_prompt_s"] = term.cursor_at_start
            time.sleep(plan.get("settle", 3))
            result["pss_mib"], result["uss_mib"] = tree_memory(program.pid)
            term.calibrate()
            if plan.get("keys"):
                latencies, missed = term.key_echo(plan["keys"])
                result["key_ms"], result["key_missed"] = latencies, missed
            for name, command in plan.get("outputs", []):
                result[f"output_{name}_s"] = term.output(command.format(big_file=workspace.big_file))
            if plan.get("scroll"):
                latencies, missed = term.scroll(plan["scroll"])
                result["scroll_ms"], result["scroll_missed"] = latencies, missed
        except (NotPainted, AssertionError, RuntimeError) as error:
            result["error"] = str(error)
            shot = os.path.join(harness.OUTPUT_DIR, f"bench-terminal-{subject.name}-{renderer}.png")
            os.makedirs(harness.OUTPUT_DIR, exist_ok=True)
            desktop.run(["import", "-window", "root", shot], timeout=30)
            result["screenshot"] = shot
    finally:
        if program:
            driver.stop(program)
        server.stop()
    log("    " + summary_line(subject.name, result))
    return result


def summary_line(name, r):
    parts = [f"{name}/{r['renderer']}:"]
    if "start_to_prompt_s" in r:
        parts.append(f"prompt {r['start_to_prompt_s']:.2f} s")
    if "pss_mib" in r:
        parts.append(f"PSS {r['pss_mib']:.0f} MiB")
    if r.get("key_ms"):
        parts.append(f"key p50 {statistics.median(r['key_ms']):.1f} p99 {percentile(r['key_ms'], 0.99):.1f} ms"
                     f" ({r['key_missed']} missed)")
    elif "key_missed" in r:
        parts.append(f"keys: {r['key_missed']} missed")
    for key in sorted(k for k in r if k.startswith("output_")):
        parts.append(f"{key[7:-2]} {'never' if r[key] is None else format(r[key], '.2f') + ' s'}")
    if r.get("scroll_ms"):
        parts.append(f"scroll p50 {statistics.median(r['scroll_ms']):.1f} ms ({r['scroll_missed']} missed)")
    if "error" in r:
        parts.append(f"ERROR {r['error']}")
    return " ".join(parts)


if __name__ == "__main__":
    sys.exit("import this module: bench/parts/terminal.py and bench/renderer_policy.py use it")
