"""The shell against the real local web terminal: keys typed into the window reach a real shell
on a real pseudo-terminal, and closing the window leaves nothing running.

The server (vantrel-dev-frontend) logs everything its shells print, so what the shell did is
read on the server side, never from the page.
"""

import os
import shutil
import signal
import subprocess
import time
import unittest

import harness
from harness import Desktop, Program, program, wait_for

PORT = 47811  # compiled into vantrel-terminal-e2e-terminal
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

    def __init__(self, desktop):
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
                [dev_frontend_binary(), "--port", str(PORT), "--log-output", self.log], env=env,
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
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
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
        wait_for(lambda: not children_of(self.pty_shell), 5, "Ctrl+C did not stop sleep")
        self.type_line("echo after-$((2+3))-interrupt")
        self.server.wait_output("after-5-interrupt")
        self.assertNotIn("slept-10", self.server.output())

        time.sleep(1)  # the page draws what the server has already logged
        self.desktop.screenshot("terminal")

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
        self.assertEqual(self.shell.stderr, "")
        wait_for(lambda: not self.shell.descendants(), 10, "WebKit processes outlived the program")

        # The server saw the page go: the pty shell and its job are hung up and reaped.
        wait_for(lambda: not self.server.shells(), 10, "the pty shell was not reaped")
        wait_for(lambda: not session_members(self.pty_shell), 10,
                 "a process of the terminal's session outlived it")
        self.assertEqual(session_members(self.server.proc.pid), [self.server.proc.pid])
        self.assertIsNone(self.server.proc.poll(), "the server ended with its page")

        self.assertEqual(self.server.terminate(), 0)
        self.assertEqual(self.server.stderr, "")


if __name__ == "__main__":
    harness.main()
