"""The shell against the real local web terminal: keys typed into the window reach a real shell
on a real pseudo-terminal, and closing the window leaves nothing running.

The server (vantrel-dev-frontend) logs everything its shells print, so what the shell did is
read on the server side, never from the page.
"""

import os
import re
import shutil
import signal
import subprocess
import time
import unittest

import harness
from harness import Desktop, Program, program, wait_for

PORT = harness.TERMINAL_PORT  # compiled into vantrel-terminal-e2e-terminal
TITLE = "VANTREL Terminal"


def dev_frontend_binary():
    # Built beside the shell's own folders: <build>/tools/dev-frontend/.
    path = os.path.normpath(os.path.join(harness.BUILD_DIR, "..", "..", "tools", "dev-frontend",
                                         "vantrel-dev-frontend"))
    if not os.path.exists(path):
        raise unittest.SkipTest("vantrel-dev-frontend is not built")
    return path


def processes():
    """(pid, ppid, sid, comm) of every live process."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,sid=,comm="], capture_output=True,
                         text=True).stdout
    rows = []
    for line in out.splitlines():
        pid, ppid, sid, comm = line.split(None, 3)
        rows.append((int(pid), int(ppid), int(sid), comm.strip()))
    return rows


def children_of(pid):
    return [row[0] for row in processes() if row[1] == pid]


def session_members(sid):
    return [row[0] for row in processes() if row[2] == sid]


class Server:
    """vantrel-dev-frontend on the port the test variant opens, in a session of its own."""

    def __init__(self, desktop, renderer=None):
        self.dir = os.path.join(desktop.tmp, "server")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home, exist_ok=True)
        self.log = os.path.join(self.dir, "pty.log")
        env = desktop.base_env()
        # bash with an empty home: no startup files of the user's.
        env.update({"HOME": self.home, "SHELL": "/bin/bash", "BASH_ENV": ""})
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen(
                [dev_frontend_binary(), "--port", str(PORT), "--log-output", self.log,
                 *(["--renderer", renderer] if renderer else [])], env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr,
                start_new_session=True)
        line = self.proc.stdout.readline().decode()
        if line.strip() != f"listening on http://127.0.0.1:{PORT}/":
            self.stop()
            raise AssertionError(f"the server did not start: {line!r} {self.stderr}")

    @property
    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def output(self):
        """Everything the shells printed so far."""
        if not os.path.exists(self.log):
            return ""
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_output(self, text, timeout=20):
        wait_for(lambda: text in self.output(), timeout,
                 f"{text!r} never came back from the shell; it printed: {self.output()[-600:]!r}")

    def shells(self):
        return children_of(self.proc.pid)

    def terminate(self, timeout=20):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class Terminal(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.server = Server(self.desktop)
        self.addCleanup(self.server.stop)
        self.shell = Program(self.desktop, program("vantrel-terminal-e2e-terminal"))
        self.addCleanup(self.shell.stop)
        self.window = self.shell.window()
        # The page is up once its WebSocket has a shell and that shell has printed its prompt.
        wait_for(lambda: len(self.server.shells()) == 1 and self.server.output(), 30,
                 "the terminal page never connected to a shell")
        [self.pty_shell] = self.server.shells()
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.window)], check=True)
        self.desktop.run(["xdotool", "mousemove", "--window", str(self.window), "400", "300",
                          "click", "1"], check=True)

    def type_line(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "15", text], check=True)
        self.desktop.run(["xdotool", "key", "Return"], check=True)

    def test_keys_typed_into_the_window_reach_the_shell(self):
        # The echoed line shows "$((6*7))"; only the shell's own arithmetic prints 42.
        self.type_line("echo vantrel-$((6*7))")
        self.server.wait_output("vantrel-42")

        # Ctrl+C reaches the foreground job through the terminal.
        self.type_line("sleep 30; echo slept-$((5+5))")
        wait_for(lambda: children_of(self.pty_shell), 10, "the shell did not start sleep")
        self.desktop.run(["xdotool", "key", "ctrl+c"], check=True)
        wait_for(lambda: not children_of(self.pty_shell), 20, "Ctrl+C did not stop sleep")
        self.type_line("echo after-$((2+3))-interrupt")
        self.server.wait_output("after-5-interrupt")
        self.assertNotIn("slept-10", self.server.output())

        time.sleep(1)  # the page draws what the server has already logged
        self.desktop.screenshot("terminal")

    def test_the_keys_a_terminal_takes_for_itself_reach_the_shell(self):
        # F5, Ctrl+F, Ctrl+R, Ctrl+P and Alt+Left have a desktop meaning (reload, find, print,
        # history) only when the page leaves them; the terminal turns them into input.
        self.type_line("read -rsn 14 -t 30 k; printf 'keys=%q\\n' \"$k\"")
        time.sleep(0.5)
        for key in ("F5", "ctrl+f", "ctrl+r", "ctrl+p", "alt+Left"):
            self.desktop.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(0.2)
        # Escape, "[15~" for F5, then the three controls and an Alt+Left sequence.
        self.server.wait_output("keys=$'\\E[15~\\006\\022\\020\\E[1;")
        self.assertEqual(self.server.shells(), [self.pty_shell], "the page was reloaded")
        self.assertEqual(self.desktop.windows_of(self.shell.pid), [self.window], "a dialog opened")
        # And the shell still takes a line.
        self.type_line("echo still-$((8*8))")
        self.server.wait_output("still-64")

    def test_a_paste_reaches_the_shell(self):
        if not shutil.which("xclip"):
            self.skipTest("needs xclip to own the clipboard")
        clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                env=self.desktop.base_env(), stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (clip.kill(), clip.wait()))
        clip.stdin.write(b"echo pasted-$((9*9))")
        clip.stdin.close()
        wait_for(lambda: "pasted" in self.desktop.run(["xclip", "-o", "-selection", "clipboard"]),
                 5, "xclip did not take the clipboard")
        # Shift+Insert is the toolkit's paste key; the terminal leaves it to the page.
        self.desktop.run(["xdotool", "key", "shift+Insert"], check=True)
        self.desktop.run(["xdotool", "key", "Return"], check=True)
        self.server.wait_output("pasted-81")

    def test_closing_the_window_ends_the_shell_session_and_leaves_nothing_running(self):
        self.type_line("sleep 600 & echo started-$((3*4))")
        self.server.wait_output("started-12")
        background = children_of(self.pty_shell)
        self.assertEqual(len(background), 1)

        self.desktop.run(["wmctrl", "-c", TITLE], check=True)
        self.assertEqual(self.shell.wait(20), 0)
        self.assertEqual(harness.own_output(self.shell.stderr), "")
        wait_for(lambda: not self.shell.descendants(), 10, "WebKit processes outlived the program")

        # The server saw the page go: the pty shell and its job are hung up and reaped.
        wait_for(lambda: not self.server.shells(), 10, "the pty shell was not reaped")
        wait_for(lambda: not session_members(self.pty_shell), 10,
                 "a process of the terminal's session outlived it")
        self.assertEqual(session_members(self.server.proc.pid), [self.server.proc.pid])
        self.assertIsNone(self.server.proc.poll(), "the server ended with its page")

        self.assertEqual(self.server.terminate(), 0)
        self.assertEqual(self.server.stderr, "")


# What the page draws with (tools/dev-frontend/web/terminal.js).
BACKGROUND = (0x10, 0x13, 0x18)
CURSOR = (0xF0, 0xC6, 0x74)


class Pixels:
    """A screenshot of one window, read from `import`'s PPM output."""

    def __init__(self, desktop, window):
        data = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], env=desktop.base_env(),
                              capture_output=True, timeout=30, check=True).stdout
        fields = data.split(maxsplit=4)
        if fields[0] != b"P6" or fields[3] != b"255":
            raise AssertionError(f"unexpected screenshot format: {data[:20]!r}")
        self.width, self.height, self.rgb = int(fields[1]), int(fields[2]), fields[4]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def find(self, color):
        """The bounding box (x, y, width, height) of the pixels of exactly this colour."""
        needle = bytes(color)
        xs, ys = [], []
        at = self.rgb.find(needle)
        while at != -1:
            if at % 3 == 0:
                xs.append(at // 3 % self.width)
                ys.append(at // 3 // self.width)
            at = self.rgb.find(needle, at + 1)
        if not xs:
            return None
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def ink(self, top, height):
        """The leftmost and rightmost x of text (anything far from the background) in a band
        of rows, or None for an empty band."""
        left = right = None
        for y in range(max(0, top), min(self.height, top + height)):
            row = self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
            for x in range(self.width):
                r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
                if max(abs(r - BACKGROUND[0]), abs(g - BACKGROUND[1]), abs(b - BACKGROUND[2])) > 60:
                    left = x if left is None else min(left, x)
                    right = x if right is None else max(right, x)
        return None if left is None else (left, right)


class TerminalOnScreen(unittest.TestCase):
    """What the shell printed is on the screen once it printed it, with no key pressed after:
    the last lines of a command's output and the next prompt. Both of the page's renderers:
    WebGL (where the engine offers it, else the page falls back) and DOM."""

    LINES = 12  # the command prints 1 to 12, one a row; the next prompt is on row 12

    def test_the_last_output_and_the_next_prompt_are_drawn_without_another_key(self):
        for renderer in ("webgl", "dom"):
            with self.subTest(renderer=renderer):
                self.check_renderer(renderer)

    def check_renderer(self, renderer):
        with Desktop() as desktop:
            server = Server(desktop, renderer)
            shell = Program(desktop, program("vantrel-terminal-e2e-terminal"))
            try:
                self.check_screen(desktop, server, shell, renderer)
            finally:
                shell.stop()
                server.stop()

    def check_screen(self, desktop, server, shell, renderer):
        window = shell.window()
        wait_for(lambda: server.output(), 30, "the terminal page never connected to a shell")
        desktop.run(["xdotool", "windowactivate", "--sync", str(window)], check=True)
        desktop.run(["xdotool", "mousemove", "--window", str(window), "400", "300", "click", "1"],
                    check=True)
        # The first prompt is on the first row: its cursor gives the first row and the cell size.
        found = []
        wait_for(lambda: found.append(Pixels(desktop, window).find(CURSOR)) or found[-1], 20,
                 "the first prompt's cursor never showed")
        _, top, cell_width, cell_height = found[-1]

        typed = f"clear; seq 1 {self.LINES}"
        desktop.run(["xdotool", "type", "--delay", "15", typed], check=True)
        desktop.run(["xdotool", "key", "Return"], check=True)
        # The shell has printed the last line and the next prompt ("...$ " or "...# ").
        done = re.compile(rf"\n{self.LINES}\r\n(\x1b\[\?2004h)?[^\r\n]*[#$] $")
        wait_for(lambda: done.search(server.output()), 20,
                 f"the shell did not finish the command: {server.output()[-300:]!r}")

        def cursor_row(pixels):
            cursor = pixels.find(CURSOR)
            return None if cursor is None else round((cursor[1] - top) / cell_height)

        # No key from here on. The page has up to 5 s to draw what the shell printed; a window
        # that is an update behind never gets there.
        deadline = time.monotonic() + 5
        while True:
            pixels = Pixels(desktop, window)
            shown_row = cursor_row(pixels)
            if shown_row == self.LINES or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        desktop.screenshot(f"terminal-on-screen-{renderer}")

        def row_top(row):
            return top + row * cell_height

        self.assertIsNotNone(shown_row, "no cursor on screen")
        self.assertEqual(shown_row, self.LINES,
                         f"the screen shows the cursor on row {shown_row}, not on the new prompt's "
                         f"row {self.LINES} (the window is behind what the terminal holds)")
        self.assertIsNotNone(pixels.ink(row_top(self.LINES), cell_height), "no prompt on screen")
        # Rows 0 to 11 hold 1 to 12: one digit a row up to 9, then two.
        spans = [pixels.ink(row_top(row) + 1, cell_height - 2) for row in range(self.LINES)]
        self.assertNotIn(None, spans, f"rows of the output are empty on screen: {spans}")
        left = min(span[0] for span in spans)
        for row, (_, right) in enumerate(spans):
            digits = len(str(row + 1))
            self.assertGreater(right, left + (digits - 1) * cell_width,
                               f"row {row} should show {row + 1}")
            self.assertLessEqual(right, left + digits * cell_width + 2,
                                 f"row {row} should show {row + 1}")
        below = pixels.ink(row_top(self.LINES + 1), 3 * cell_height)
        self.assertIsNone(below, "text below the prompt")
        self.check_graphics_libraries(shell)

    def check_graphics_libraries(self, shell):
        """With no render node the page's process draws with software GL, and the shell's own
        process, which only shows the finished frames, loads no GL driver: neither for GTK's look
        at the display's visuals (each test's display is new: no GTK program has run on it yet,
        which is when GTK looks) nor for WebKit's question for a render node."""
        render_node = os.path.isdir("/dev/dri") and any(
            name.startswith("renderD") for name in os.listdir("/dev/dri"))
        if render_node:
            return  # the engine's own renderer, with the GPU's driver in both processes

        def gl_drivers(pid):
            with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
                return {os.path.basename(line.split()[-1]) for line in maps
                        if re.search(r"/(lib(GLX|EGL)_mesa|swrast_dri|libLLVM)[^/]*$", line.strip())}

        page_processes = []
        for pid in shell.descendants():
            with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
                if comm.read().startswith("WebKitWebProces"):
                    page_processes.append(pid)
        self.assertTrue(page_processes, "no page process")
        # The page's process maps them: the check sees what it looks for.
        self.assertTrue(gl_drivers(page_processes[0]), "the page's process maps no GL driver")
        self.assertEqual(gl_drivers(shell.pid), set(),
                         "the shell's own process loaded a GL driver")


if __name__ == "__main__":
    harness.main()
