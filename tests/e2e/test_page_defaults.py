"""What a front end gets from the window without asking: media that plays without a gesture,
the keyboard from the first moment, the engine's context menu, and developer-tools keys that
open nothing. One start of the program covers all of them, in the order a person meets them."""

import io
import os
import struct
import time
import unittest
import wave

import harness
from harness import Desktop, FrontEnd, Program, program, wait_for

SHELL = "vantrel-terminal-e2e-http"


def silent_wav(seconds=2.0, rate=8000):
    """A mono 16-bit WAV of silence: an audible track as far as the autoplay policy goes."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<h", 0) * int(seconds * rate))
    return out.getvalue()


class PageDefaults(unittest.TestCase):
    def test_keyboard_media_context_menu_and_developer_keys(self):
        with Desktop() as desktop, FrontEnd() as front:
            with open(os.path.join(harness.PAGES, "everyday.html"), "rb") as f:
                page = f.read()
            wav = silent_wav()
            front.routes["/"] = lambda h: h.send_body(200, page, "text/html; charset=utf-8")
            front.routes["/silence.wav"] = lambda h: h.send_body(200, wav, "audio/wav")

            shell = Program(desktop, program(SHELL))
            self.addCleanup(shell.stop)
            front.wait_report(lambda r: r.get("type") == "hello", what="the page")
            window = shell.window()

            # Media with sound starts without a gesture, before any input (the engine's own default
            # would refuse it with NotAllowedError unless muted).
            outcome = front.run_js("""
                const audio = new Audio('/silence.wav');
                try { await audio.play(); } catch (e) { return e.name; }
                const playing = !audio.paused && !audio.muted;
                audio.pause();
                return playing ? 'playing' : 'paused';""")
            self.assertEqual(outcome, "playing")
            self.assertEqual(front.run_js("""
                const v = document.createElement('video');
                v.src = '/silence.wav';
                try { await v.play(); } catch (e) { return e.name; }
                v.pause();
                return 'played';"""), "played")

            # Typing straight after start, with no click anywhere: the keys reach the page's
            # focused input (xdotool types into whatever has the keyboard focus).
            wait_for(lambda: front.run_js("return document.hasFocus()"), 10,
                     "the page never had the keyboard focus")
            desktop.run(["xdotool", "type", "--delay", "30", "ls -la"], check=True)
            wait_for(lambda: front.run_js("return document.getElementById('input').value") == "ls -la",
                     10, "the typed text did not reach the page: "
                     + repr(front.run_js("return [document.activeElement.id, window.__keys]")))

            # The developer-tools keys open nothing and take nothing from the page.
            front.run_js("window.__keys.length = 0; return true")
            for keys in ("F12", "ctrl+shift+i", "ctrl+shift+c", "ctrl+shift+j"):
                desktop.run(["xdotool", "key", keys], check=True)
            wait_for(lambda: front.run_js("return window.__keys.filter(k => k === 'F12' || k === 'I' "
                                          "|| k === 'C' || k === 'J').length") == 4, 10,
                     "the page did not get every developer-tools key")
            time.sleep(1)
            self.assertEqual(desktop.windows_of(shell.pid), [window], "a developer-tools window opened")
            self.assertEqual(front.run_js("return innerWidth"), 1440, "an inspector took part of the view")

            # A right click shows the engine's context menu (a popup window of the program).
            desktop.run(["xdotool", "mousemove", "--window", str(window), "900", "500", "click", "3"],
                        check=True)

            def menus():
                return [w for w in desktop.windows_of(shell.pid)
                        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in desktop.prop(w, "_NET_WM_WINDOW_TYPE")]
            wait_for(lambda: menus(), 10, "no context menu appeared")
            width, height = desktop.geometry(menus()[0])
            self.assertGreater(width * height, 100 * 20, "the menu window is empty")
            self.assertEqual(front.run_js("return window.__contextmenus"), 1)
            desktop.screenshot("context-menu")
            desktop.run(["xdotool", "key", "Escape"], check=True)
            wait_for(lambda: not menus(), 10, "the menu did not close")


if __name__ == "__main__":
    harness.main()
