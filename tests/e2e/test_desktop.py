"""What the window does as a desktop program around the page: links to other applications (the
page stays, the person is asked, the desktop portal opens them), the keys a page leaves to the
window (reload, history, print, find), and the shell's own page when the front end cannot be
loaded (unreachable, or a certificate that is not trusted)."""

import os
import queue
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

import harness
from harness import Certificates, Desktop, FrontEnd, Program, program, wait_for

SHELL = "vantrel-terminal-e2e-http"
TITLE = "VANTREL Terminal"


class Portal:
    """The portal stand-in (appearance and OpenURI) on the desktop's session bus."""

    def __init__(self, test, desktop, scheme=0):
        self.proc = subprocess.Popen([sys.executable, os.path.join(harness.HERE, "portal_standin.py"), str(scheme)],
                                     env=desktop.base_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        test.addCleanup(lambda: (self.proc.kill(), self.proc.wait()))
        self.lines = queue.Queue()
        threading.Thread(target=self.read_all, daemon=True).start()
        test.assertEqual(self.read_line(10), "ready")

    def read_all(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def read_line(self, timeout):
        try:
            return self.lines.get(timeout=max(timeout, 0))
        except queue.Empty:
            return None

    def opened(self, timeout=0.5):
        """The OpenURI calls that arrived within `timeout`, as (parent, uri)."""
        deadline = time.monotonic() + timeout
        calls = []
        while (remaining := deadline - time.monotonic()) > 0:
            line = self.read_line(remaining)
            if line is None:
                break
            if line.startswith("open-uri "):
                _, parent, uri = line.split(" ", 2)
                calls.append((parent, uri))
        return calls

    def set(self, key, value):
        self.proc.stdin.write(f"{key} {value}\n")
        self.proc.stdin.flush()
        wait_for(lambda: self.read_line(1) == "changed", 10, "the portal did not change the setting")


class DesktopCase(unittest.TestCase):
    def desktop(self):
        return self.enterContext(Desktop())

    def start(self, desktop, name=SHELL):
        shell = Program(desktop, program(name))
        self.addCleanup(shell.stop)
        return shell

    def dialogs(self, desktop, shell, window):
        """The shell's windows other than its main window, as (id, title)."""
        return [(w, desktop.title(w)) for w in desktop.windows_of(shell.pid) if w != window]

    def wait_dialog(self, desktop, shell, window, what, timeout=10):
        found = []

        def check():
            found[:] = self.dialogs(desktop, shell, window)
            return bool(found)

        wait_for(check, timeout, f"no {what} appeared")
        return found

    def click(self, desktop, window, point):
        desktop.run(["xdotool", "mousemove", "--window", str(window), str(point["x"]), str(point["y"]),
                     "click", "1"], check=True)

    def keys(self, desktop, *keys):
        for key in keys:
            desktop.run(["xdotool", "key", "--clearmodifiers", key], check=True)
            time.sleep(0.15)


class ExternalLinks(DesktopCase):
    def test_links_to_other_applications_keep_the_page_and_open_only_on_the_persons_word(self):
        desktop = self.desktop()
        portal = Portal(self, desktop)
        with FrontEnd() as front:
            shell = self.start(desktop)
            front.wait_report(lambda r: r.get("type") == "hello", what="the front end")
            window = shell.window()
            front.drain_reports()
            front.send("location.href = '/links.html'")
            front.wait_report(lambda r: r.get("page") == "links", what="the links page")
            page = front.current_page
            state = front.run_js("return __state")
            desktop.run(["xdotool", "windowactivate", "--sync", str(window)])

            def page_kept():
                # The same document, with its scripts' state, at the same address.
                self.assertEqual(front.run_js("return [__state, location.pathname]", page=page),
                                 [state, "/links.html"])

            # A mailto: link: the page stays, the shell asks, naming the scheme.
            self.click(desktop, window, front.run_js("return __rect('mail')"))
            [(dialog, title)] = self.wait_dialog(desktop, shell, window, "question for the mailto: link")
            self.assertIn("mailto:", title)
            desktop.screenshot("external-link-question")
            page_kept()
            # Return takes the default answer, which is No: nothing opens.
            desktop.run(["xdotool", "windowactivate", "--sync", str(dialog)])
            desktop.run(["xdotool", "key", "Return"], check=True)
            wait_for(lambda: not self.dialogs(desktop, shell, window), 10, "the question stayed")
            self.assertEqual(portal.opened(1), [])
            page_kept()

            # Refused: the page cannot ask about mailto: again for a while, however often it tries.
            front.run_js("""
                window.__loop = setInterval(() => { location.href = 'mailto:loop@example.org'; }, 20);
                return true""", page=page)
            time.sleep(2)
            self.assertEqual(self.dialogs(desktop, shell, window), [])

            # Another scheme in a loop: one question at a time.
            front.run_js("""
                clearInterval(__loop);
                window.__loop = setInterval(() => { location.href = 'tel:+15550100'; }, 20);
                return true""", page=page)
            self.wait_dialog(desktop, shell, window, "question for the tel: loop")
            seen = set()
            for _ in range(20):
                current = self.dialogs(desktop, shell, window)
                self.assertLessEqual(len(current), 1, current)
                seen.update(w for w, _ in current)
                time.sleep(0.1)
            self.assertEqual(len(seen), 1, "the question was asked again while the loop ran")
            front.run_js("clearInterval(__loop); return true", page=page)
            [(dialog, title)] = self.dialogs(desktop, shell, window)
            self.assertIn("tel:", title)
            # Closing the question is a No too.
            desktop.run(["wmctrl", "-i", "-c", hex(dialog)], check=True)
            wait_for(lambda: not self.dialogs(desktop, shell, window), 10, "the question stayed")
            self.assertEqual(portal.opened(1), [])

            # Yes hands the address to the desktop portal, once, naming the window it came from.
            self.click(desktop, window, front.run_js("return __rect('ssh')", page=page))
            [(dialog, title)] = self.wait_dialog(desktop, shell, window, "question for the ssh: link")
            self.assertIn("ssh:", title)
            desktop.run(["xdotool", "windowactivate", "--sync", str(dialog)])
            desktop.run(["xdotool", "key", "alt+o"], check=True)
            wait_for(lambda: not self.dialogs(desktop, shell, window), 10, "the question stayed")
            opened = portal.opened(2)
            self.assertEqual([uri for _, uri in opened], ["ssh://user@build.example.org"])
            self.assertEqual(opened[0][0], "x11:" + format(window, "x"))
            page_kept()

            self.assertFalse([r for r in front.all_reports if r.get("page") == "popup"])
            self.assertEqual(desktop.windows_of(shell.pid), [window])
            self.assertIsNone(shell.proc.poll())

    def test_without_a_portal_the_desktops_default_application_opens_the_link(self):
        desktop = self.desktop()
        # A stand-in for a desktop's ssh: handler, as the user's own default for the scheme.
        opened = os.path.join(desktop.tmp, "opened.txt")
        applications = os.path.join(desktop.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "vantrel-test-ssh.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test Secure Shell\n"
                    f"Exec=/bin/sh -c 'printf %s \"$1\" > {opened}' sh %u\n"
                    "MimeType=x-scheme-handler/ssh;\n")
        with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/ssh=vantrel-test-ssh.desktop\n")
        with FrontEnd() as front:
            shell = self.start(desktop)
            front.wait_report(lambda r: r.get("type") == "hello", what="the front end")
            window = shell.window()
            front.send("location.href = '/links.html'")
            front.wait_report(lambda r: r.get("page") == "links", what="the links page")
            desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
            self.click(desktop, window, front.run_js("return __rect('ssh')"))
            [(dialog, title)] = self.wait_dialog(desktop, shell, window, "question for the ssh: link")
            self.assertFalse(os.path.exists(opened), "the link opened before the answer")
            desktop.screenshot("external-link-named-application")
            desktop.run(["xdotool", "windowactivate", "--sync", str(dialog)])
            desktop.run(["xdotool", "key", "alt+o"], check=True)
            wait_for(lambda: os.path.exists(opened) and os.path.getsize(opened), 10,
                     "the default application did not get the link")
            with open(opened) as f:
                self.assertEqual(f.read(), "ssh://user@build.example.org")
            self.assertEqual(front.run_js("return location.pathname"), "/links.html")


class Keys(DesktopCase):
    def test_keys_the_page_leaves_reload_go_back_and_forward_find_and_print(self):
        desktop = self.desktop()
        with FrontEnd() as front:
            shell = self.start(desktop)
            front.wait_report(lambda r: r.get("type") == "hello", what="the front end")
            window = shell.window()
            front.drain_reports()
            front.send("location.href = '/keys.html?step=1'")
            front.wait_report(lambda r: r.get("type") == "shown", what="the keys page")
            front.send("location.href = '/keys.html?step=2'")
            second = front.wait_report(lambda r: r.get("type") == "shown" and r["href"].endswith("step=2"),
                                       what="the second keys page")
            desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
            desktop.run(["xdotool", "mousemove", "--window", str(window), "700", "450", "click", "1"], check=True)

            def shown(what, href_end):
                report = front.wait_report(lambda r: r.get("type") == "shown", timeout=10, what=what)
                self.assertTrue(report["href"].endswith(href_end), report)
                return report

            # History.
            self.keys(desktop, "alt+Left")
            shown("the page before, after Alt+Left", "step=1")
            self.keys(desktop, "alt+Right")
            shown("the page after, after Alt+Right", "step=2")

            # Reload: a fresh document each time.
            docs = {second["doc"]}
            for key in ("F5", "ctrl+r"):
                with self.subTest(key=key):
                    self.keys(desktop, key)
                    report = shown(f"the page reloaded by {key}", "step=2")
                    self.assertFalse(report["persisted"])
                    self.assertNotIn(report["doc"], docs)
                    docs.add(report["doc"])
            desktop.run(["xdotool", "mousemove", "--window", str(window), "700", "450", "click", "1"], check=True)

            # Find in the page: the find bar takes the text and the page scrolls to the match.
            self.assertEqual(front.run_js("return scrollY"), 0)
            self.keys(desktop, "ctrl+f")
            # The key reaches the page first and comes back to the window when the page leaves it:
            # only then does the find bar open and take the keyboard from the page.
            wait_for(lambda: not front.run_js("return document.hasFocus()"), 20,
                     "the find bar did not take the keyboard")
            desktop.run(["xdotool", "type", "--delay", "20", "needle-in"], check=True)
            self.keys(desktop, "Return")
            wait_for(lambda: front.run_js("return scrollY") > 3000, 10, "find did not reach the text")
            desktop.screenshot("find-bar")
            self.assertEqual(self.dialogs(desktop, shell, window), [], "the find bar is no window")
            self.keys(desktop, "Escape")
            # The keys typed into the find bar were not the page's.
            self.assertNotIn("n", front.run_js("return __keys"))

            # Print: the print dialog, which Escape closes without printing.
            desktop.run(["xdotool", "mousemove", "--window", str(window), "700", "450", "click", "1"], check=True)
            self.keys(desktop, "ctrl+p")
            [(dialog, title)] = self.wait_dialog(desktop, shell, window, "print dialog")
            desktop.screenshot("print-dialog")
            desktop.run(["xdotool", "windowactivate", "--sync", str(dialog)])
            desktop.run(["xdotool", "key", "Escape"], check=True)
            wait_for(lambda: not self.dialogs(desktop, shell, window), 10, "the print dialog stayed")

            # A page that takes these keys for itself keeps them: nothing of the above happens.
            front.run_js("__cancel = true; __keys.length = 0; scrollTo(0, 0); return true")
            seen = len(front.all_reports)
            desktop.run(["xdotool", "mousemove", "--window", str(window), "700", "450", "click", "1"], check=True)
            self.keys(desktop, "F5", "ctrl+r", "alt+Left", "ctrl+p", "ctrl+f")
            desktop.run(["xdotool", "type", "--delay", "20", "needle-in"], check=True)
            self.keys(desktop, "Return")
            wait_for(lambda: "Enter" in front.run_js("return __keys"), 20, "the page did not get every key")
            time.sleep(2)  # what the window would do with a key the page left, it does at once
            self.assertEqual(front.run_js("return __keys.filter((k) => !/(Control|Alt|Shift)$/.test(k)).slice(0, 5)"),
                             ["F5", "Ctrl+r", "Alt+ArrowLeft", "Ctrl+p", "Ctrl+f"])
            self.assertFalse([r for r in front.all_reports[seen:] if r.get("type") in ("shown", "hello")],
                             "the page was reloaded or left")
            self.assertEqual(self.dialogs(desktop, shell, window), [])
            self.assertEqual(front.run_js("return scrollY"), 0, "the page was searched")
            self.assertIsNone(shell.proc.poll())

    def test_f5_reloads_a_page_that_hangs_and_one_left_after_its_crashes(self):
        desktop = self.desktop()
        with FrontEnd() as front:
            shell = self.start(desktop)
            first = front.wait_report(lambda r: r.get("type") == "hello", what="the front end")
            window = shell.window()
            desktop.run(["xdotool", "windowactivate", "--sync", str(window)])

            # A page stuck in a loop answers no key; F5 still brings it back.
            front.run_js("setTimeout(() => { for (;;) {} }, 100); return true")
            time.sleep(0.5)
            desktop.run(["xdotool", "mousemove", "--window", str(window), "700", "450", "click", "1"], check=True)
            self.keys(desktop, "a")
            time.sleep(5)  # the engine finds the page unresponsive after a few seconds
            self.keys(desktop, "F5")
            hello = front.wait_report(lambda r: r.get("type") == "hello", timeout=20,
                                      what="the stuck page reloaded by F5")
            self.assertNotEqual(hello["instance"], first["instance"])

            # A page whose process keeps crashing is left after three reloads; F5 loads it again.
            def web_processes():
                return [pid for pid in shell.descendants()
                        if b"WebKitWebProcess" in open(f"/proc/{pid}/cmdline", "rb").read()]

            for round_ in range(4):
                wait_for(web_processes, 10, "no web process")
                front.drain_reports()
                for pid in web_processes():
                    os.kill(pid, 9)
                if round_ < 3:
                    front.wait_report(lambda r: r.get("type") == "hello", timeout=20, what="a crash reload")
            time.sleep(2)
            self.assertEqual(web_processes(), [], "the page was not left")
            self.keys(desktop, "F5")
            front.wait_report(lambda r: r.get("type") == "hello", timeout=20,
                              what="the page left after its crashes, reloaded by F5")
            self.assertIsNone(shell.proc.poll())


class TlsRefusingServer:
    """An HTTPS listener whose certificate nobody trusts; records when connections arrive."""

    def __init__(self, certs, port=harness.HTTPS_PORT):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certs.cert, certs.key)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.accepts = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepts.append(time.monotonic())
            conn.settimeout(2)
            try:
                with self.context.wrap_socket(conn, server_side=True) as tls:
                    tls.recv(65536)
            except (OSError, ssl.SSLError):
                pass

    def close(self):
        self.sock.close()


class RecoveryPages(DesktopCase):
    def page_text(self, desktop, window):
        """The text the window shows, as a person would copy it."""
        desktop.run(["xdotool", "windowactivate", "--sync", str(window)])
        desktop.run(["xdotool", "mousemove", "--window", str(window), "20", "20", "click", "1"], check=True)
        desktop.run(["xdotool", "key", "ctrl+a", "ctrl+c"], check=True)
        time.sleep(0.3)
        return desktop.run(["xclip", "-o", "-selection", "clipboard"])

    def background(self, desktop, window):
        """The colour of the page's top left corner, as #rrggbb."""
        path = desktop.screenshot(f"pixel-{window}")
        out = desktop.run(["xdotool", "getwindowgeometry", "--shell", str(window)])
        geometry = dict(line.split("=") for line in out.split())
        x, y = int(geometry["X"]) + 5, int(geometry["Y"]) + 5
        text = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                              capture_output=True, text=True, check=True).stdout
        # "0,0: (36,36,36)  #242424  srgb(36,36,36)" after a comment line
        return text.strip().splitlines()[-1].split("#", 1)[1][:6].lower()

    def test_an_unreachable_front_end_gets_a_page_that_says_so_in_the_windows_theme(self):
        desktop = self.desktop()
        portal = Portal(self, desktop, scheme=0)
        shell = self.start(desktop)  # nothing listens on the front end's port
        window = shell.window()
        wait_for(lambda: self.background(desktop, window) == "f6f5f4", 15,
                 "the light page for an unreachable front end did not show")
        text = self.page_text(desktop, window)
        self.assertIn("The terminal cannot be reached", text)
        self.assertIn(f"127.0.0.1:{harness.HTTP_PORT}", text)
        self.assertIn("tries again by itself", text)
        desktop.screenshot("unreachable-light")
        portal.set("color-scheme", 1)
        wait_for(lambda: self.background(desktop, window) == "242424", 10, "the page did not turn dark")
        desktop.screenshot("unreachable-dark")

    def test_an_untrusted_certificate_is_not_retried_on_a_timer_and_the_page_says_why(self):
        desktop = self.desktop()
        Portal(self, desktop, scheme=1)
        server = TlsRefusingServer(Certificates())  # not trusted: no trust() here
        self.addCleanup(server.close)
        shell = self.start(desktop, "vantrel-terminal-e2e-https")
        window = shell.window()
        wait_for(lambda: server.accepts, 15, "the shell never tried the front end")
        wait_for(lambda: self.background(desktop, window) == "242424", 15,
                 "the dark page for the certificate did not show")
        text = self.page_text(desktop, window)
        self.assertIn("certificate is not trusted", text)
        self.assertIn(f"127.0.0.1:{harness.HTTPS_PORT}", text)
        self.assertIn("is not signed by an authority this computer trusts", text)
        desktop.screenshot("certificate-dark")
        # A timer would have tried again after 1 s and 3 s.
        settled = len(server.accepts)
        time.sleep(5)
        self.assertEqual(len(server.accepts), settled, "the certificate was tried again on a timer")

        # The network changing is worth one more try (a default route through the loopback device
        # of this test's own namespace is reported as a change).
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True)
        self.addCleanup(subprocess.run, ["ip", "route", "del", "default", "dev", "lo"])
        wait_for(lambda: len(server.accepts) > settled, 10, "a network change did not try again")
        time.sleep(4)
        tries = [t for t in server.accepts[settled:]]
        self.assertLess(tries[-1] - tries[0], 1.0, f"more than one try for one change: {tries}")
        self.assertIsNone(shell.proc.poll())


if __name__ == "__main__":
    harness.main()
