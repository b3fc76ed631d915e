"""Load: a page calling as fast as it can over both transports, a flood of calls with a wrong
key, calls with large bodies held without a reply, and calls over and under the size limit of
one call. The shell's memory, open files and threads are measured from /proc; every call must
get its refusal and the calls that follow must still be answered. Large calls are measured
beside the floor (a bare WebKitGTK window, bench/floor) started on the same desktop, so the
engine's own cost of a large call is told apart from the shell's.

FLOOD_SECONDS (default 60) sets the length of each flood; the hour-long soak is the same test
with SOAK_SECONDS=3600 (see RELIABILITY.md). Figures go to <test output>/load-figures.json.
"""

import json
import os
import threading
import time
import unittest

import harness
from harness import Desktop, FrontEnd, Program, program

SHELL = "vantrel-terminal-e2e-http"
NOT_FOUND = "Command my_command not found"
MIB = 1024 * 1024
FLOOD_SECONDS = int(os.environ.get("SOAK_SECONDS") or os.environ.get("FLOOD_SECONDS") or 60)
WARM_UP_SECONDS = min(15, FLOOD_SECONDS // 4)

# Bounds, generous on purpose: they catch a leak or an unbounded queue, not a slow machine.
GROWTH_AFTER_WARM_UP = 64 * MIB
FD_SLACK = 16
THREAD_SLACK = 8
LARGE_BODY_RSS_BOUND = 1024 * MIB  # above the level before the large calls
# What calls held without a reply (a wrong key) may cost the shell, whatever their number and
# size; the shell keeps at most 32 MiB of their bodies.
HELD_GROWTH_BOUND = 48 * MIB
# A call over the size limit of one call is refused before it is parsed (a post-message before
# it is read): the shell's peak stays this close to the engine's own for the same input.
# A body comes without a length, so it is read up to the limit before it is refused: the bound
# is the limit and some room.
REFUSED_ABOVE_FLOOR_BOUND = 64 * MIB + 16 * MIB
# What the shell adds to the engine's own cost while it decodes one call under the limit, as a
# multiple of the call's size: less than one whole copy of the text (the decoder reads it in
# place; a post-message's text is copied out of the engine once and let go).
DECODE_COST_BOUND = 0.75
CALL_SIZE_LIMIT = 64 * MIB
FLOOR = os.environ.get("VANTREL_FLOOR", "")
LIMIT_REFUSAL = "the call is larger than the limit of 64 MiB for one call"


def reset_peak(pid):
    """Starts the process's peak (VmHWM) again from its current RSS."""
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.strip()
    kib = lambda k: int(values[k].split()[0]) * 1024
    return {"rss": kib("VmRSS"), "hwm": kib("VmHWM"), "threads": int(values["Threads"]),
            "fds": len(os.listdir(f"/proc/{pid}/fd"))}


def index_with(page):
    with open(harness.PAGES + "/index.html", "rb") as f:
        return f.read().replace(b'data-page="index"', f'data-page="{page}"'.encode())


class Load(unittest.TestCase):
    figures = {}

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.front = cls.enterClassContext(FrontEnd())
        with open(harness.PAGES + "/index.html", "rb") as f:
            csp_page = f.read().replace(b'data-page="index"', b'data-page="csp"')
        cls.front.routes["/csp.html"] = lambda h: h.send_body(200, csp_page, "text/html",
                                                              {"Content-Security-Policy": "connect-src 'self'"})
        cls.start_shell()
        cls.addClassCleanup(lambda: cls.shell.stop())
        cls.floor = None

    @classmethod
    def start_shell(cls):
        cls.front.drain_reports()
        cls.shell = Program(cls.desktop, program(SHELL))
        cls.front.wait_report(lambda r: r.get("type") == "hello", what="the front end's page")

    @classmethod
    def restart_shell(cls):
        """A fresh shell, and so a fresh page process: after a page has held gigabytes (the
        large-call tests), the engine's page process can spend minutes in its allocator (its
        allocation lock against its own scavenger returning memory), which is no part of what
        a flood measures."""
        cls.shell.stop()
        cls.start_shell()

    @classmethod
    def tearDownClass(cls):
        os.makedirs(harness.OUTPUT_DIR, exist_ok=True)
        with open(os.path.join(harness.OUTPUT_DIR, "load-figures.json"), "w") as f:
            json.dump(cls.figures, f, indent=2)
        print(json.dumps(cls.figures, indent=2))

    def tearDown(self):
        self.assertIsNone(self.shell.proc.poll(), "the shell ended")

    def goto(self, path):
        self.front.drain_reports()
        self.front.send(f"location.href = {json.dumps(self.front.url(path))}")
        self.front.wait_report(lambda r: r.get("type") == "hello" and r.get("href") == self.front.url(path))

    def run_js_sampling(self, script, timeout, samples):
        """Runs a page script while sampling the shell every second into `samples`."""
        done = threading.Event()
        out = {}

        def run():
            try:
                out["value"] = self.front.run_js(script, timeout=timeout)
            except AssertionError as e:
                out["error"] = e
            done.set()

        threading.Thread(target=run, daemon=True).start()
        start = time.monotonic()
        while not done.wait(1):
            samples.append((time.monotonic() - start, status(self.shell.pid)))
        if "error" in out:
            raise out["error"]
        return out["value"]

    def answered(self):
        # A call made right after a flood waits for the shell to work through what the flood left
        # queued (after the wrong-key flood, thousands of calls on a slow machine): it must get
        # its answer, however long that takes.
        return self.front.run_js("return await __settle(__ORIEL_BRIDGE__.invoke('my_command', {}), 120000)",
                                 timeout=180)

    # --- calls as fast as the page can make them ---

    FLOOD = """
        const end = Date.now() + %d, want = %s;
        let calls = 0, wrong = 0, sample = null;
        async function worker() {
            while (Date.now() < end) {
                const got = await __ORIEL_BRIDGE__.invoke('my_command', {n: calls})
                    .then(() => 'resolved', e => String(e));
                calls++;
                if (got !== want) { wrong++; sample = got; }
            }
        }
        await Promise.all(Array.from({length: 16}, worker));
        return {calls, wrong, sample};"""

    def flood(self, transport, path):
        self.restart_shell()
        self.goto(path)
        samples = []
        got = self.run_js_sampling(self.FLOOD % (FLOOD_SECONDS * 1000, json.dumps(NOT_FOUND)),
                                   FLOOD_SECONDS + 120, samples)
        self.assertGreater(got["calls"], 0)
        self.assertEqual(got["wrong"], 0, got)
        warm = [s for t, s in samples if t >= WARM_UP_SECONDS]
        self.assertTrue(warm, "no sample after the warm-up")
        first, last = warm[0], warm[-1]
        peak = max(s["rss"] for s in warm)
        self.figures[transport] = {
            "seconds": FLOOD_SECONDS, "calls": got["calls"], "calls_per_second": round(got["calls"] / FLOOD_SECONDS),
            "rss_after_warm_up_mib": round(first["rss"] / MIB, 1), "rss_end_mib": round(last["rss"] / MIB, 1),
            "growth_after_warm_up_mib": round((last["rss"] - first["rss"]) / MIB, 1),
            "peak_rss_mib": round(peak / MIB, 1),
            "fds": [first["fds"], last["fds"]], "threads": [first["threads"], last["threads"]]}
        self.assertLess(last["rss"] - first["rss"], GROWTH_AFTER_WARM_UP, self.figures[transport])
        self.assertLessEqual(last["fds"], first["fds"] + FD_SLACK, self.figures[transport])
        self.assertLessEqual(last["threads"], first["threads"] + THREAD_SLACK, self.figures[transport])
        self.assertEqual(self.answered(), {"error": NOT_FOUND})

    def test_flood_over_the_custom_scheme(self):
        self.flood("custom scheme", "/")

    def test_flood_over_post_message(self):
        self.flood("post-message", "/csp.html")

    # --- wrong keys and large bodies ---

    def test_wrong_key_flood_stays_bounded(self):
        self.goto("/")
        before = status(self.shell.pid)
        count = 20000
        got = self.front.run_js(f"""
            const outcomes = [];
            for (let i = 0; i < {count}; i += 500) {{
                const batch = [];
                for (let j = 0; j < 500; j++)
                    batch.push(__forge('my_command', {{key: 'x'.repeat(20), body: '{{"n": ' + (i + j) + '}}'}}, 300));
                outcomes.push(...await Promise.all(batch));
            }}
            return {{replied: outcomes.filter(o => o.ok !== undefined).length,
                     pending: outcomes.filter(o => o.pending).length}};""", timeout=600)
        after = status(self.shell.pid)
        # No forged call is answered (most are still waiting when the page stops looking).
        self.assertEqual(got["replied"], 0, got)
        self.figures["wrong key flood"] = {
            "calls": count, "unsettled_after_0_3_s": got["pending"], "rss_before_mib": round(before["rss"] / MIB, 1),
            "rss_after_mib": round(after["rss"] / MIB, 1),
            "fds": [before["fds"], after["fds"]], "threads": [before["threads"], after["threads"]],
            "stderr_lines": self.shell.stderr.count("wrong invoke key")}
        self.assertLess(after["rss"] - before["rss"], GROWTH_AFTER_WARM_UP, self.figures["wrong key flood"])
        self.assertLessEqual(after["fds"], before["fds"] + FD_SLACK)
        self.assertEqual(self.answered(), {"error": NOT_FOUND})

    def test_100_mb_bodies(self):
        self.goto("/")
        before = status(self.shell.pid)
        self.front.run_js("""
            window.__big = new Uint8Array(100 * 1024 * 1024);
            for (let i = 0; i < __big.length; i += 4096) __big[i] = i & 255;
            return true;""")
        levels = []
        for _ in range(5):
            got = self.front.run_js(
                "return await __settle(__ORIEL_BRIDGE__.invoke('my_command', __big.buffer), 120000)", timeout=180)
            # Over the limit of one call: refused before it is read.
            self.assertEqual(got, {"error": LIMIT_REFUSAL})
            levels.append(status(self.shell.pid)["rss"])
        after = status(self.shell.pid)
        figures = self.figures["100 MB bodies"] = {
            "rss_before_mib": round(before["rss"] / MIB, 1), "peak_rss_mib": round(after["hwm"] / MIB, 1),
            "rss_after_each_call_mib": [round(r / MIB, 1) for r in levels],
            "rss_after_mib": round(after["rss"] / MIB, 1)}
        self.assertLess(after["hwm"] - before["rss"], LARGE_BODY_RSS_BOUND, figures)
        # The level after the first large call holds: a call does not keep its body.
        self.assertLess(levels[-1] - levels[0], HELD_GROWTH_BOUND, figures)
        # Eight calls of 100 MB with a wrong key: none answered, and the shell does not keep them.
        figures.update(self.held_wrong_key_calls("__big", 8, 1))
        self.front.run_js("window.__big = null; return true")
        self.assertEqual(self.answered(), {"error": NOT_FOUND})

    def test_wrong_key_calls_with_10_mb_bodies(self):
        self.goto("/")
        self.front.run_js("""
            window.__ten = new Uint8Array(10 * 1024 * 1024);
            for (let i = 0; i < __ten.length; i += 4096) __ten[i] = i & 255;
            return true;""")
        self.figures["80 wrong-key calls of 10 MB"] = self.held_wrong_key_calls("__ten", 80, 8)
        self.front.run_js("window.__ten = null; return true")
        self.assertEqual(self.answered(), {"error": NOT_FOUND})

    def held_wrong_key_calls(self, buffer, count, batch):
        """Sends `count` calls with a wrong key whose body is the page's `buffer`, `batch` at a
        time; checks that none is answered and what the shell keeps of them, then reloads the
        page and checks again. A body under the limit of one call reaches the key check (one
        line on standard error each); one over it is refused before it is read. Returns the
        figures."""
        stderr_lines = lambda: self.shell.stderr.count("wrong invoke key")
        body_size = self.front.run_js(f"return {buffer}.length")
        over_limit = body_size > CALL_SIZE_LIMIT
        self.front.run_js("window.__held = {sent: 0, outcomes: []}; return true")
        before = status(self.shell.pid)
        reset_peak(self.shell.pid)
        seen = stderr_lines()
        for sent in range(batch, count + 1, batch):
            self.front.run_js(f"""
                for (let i = 0; i < {batch}; i++) {{
                    __held.sent++;
                    __forge('my_command', {{key: 'x'.repeat(20), type: 'application/octet-stream', body: {buffer}}},
                            600000).then(o => __held.outcomes.push(o));
                }}
                return true;""")
            # The next batch goes once these reached the shell.
            if over_limit:
                harness.wait_for(lambda: self.front.run_js("return __held.outcomes.length") >= sent, 120,
                                 f"{sent} calls over the limit were not refused")
            else:
                harness.wait_for(lambda: stderr_lines() >= seen + sent, 120,
                                 f"{sent} wrong-key calls did not reach the shell")
        peak = status(self.shell.pid)["hwm"]
        # What the page sees of its calls while the page stays; meanwhile the engine gives back
        # the memory of the requests that were finished.
        seen_by_page = self.front.run_js("""
            await new Promise(r => setTimeout(r, 2000));
            const o = __held.outcomes, kinds = {};
            for (const x of o) {
                const kind = x.ok ? (x.ok.response ? 'replied' : x.ok.status + ' ' + x.ok.body) : x.error;
                kinds[kind] = (kinds[kind] || 0) + 1;
            }
            if (__held.sent > o.length) kinds.pending = __held.sent - o.length;
            return kinds;""")
        held = status(self.shell.pid)
        self.front.drain_reports()
        self.front.send("location.reload()")
        self.front.wait_report(lambda r: r.get("type") == "hello", what="the reloaded page")
        time.sleep(1)
        reloaded = status(self.shell.pid)
        figures = {
            "calls": count, "body_mb": body_size / 1e6, "rss_before_mib": round(before["rss"] / MIB, 1),
            "rss_with_calls_held_mib": round(held["rss"] / MIB, 1),
            "growth_mib": round((held["rss"] - before["rss"]) / MIB, 1),
            "peak_growth_mib": round((peak - before["rss"]) / MIB, 1),
            "rss_after_reload_mib": round(reloaded["rss"] / MIB, 1),
            "growth_after_reload_mib": round((reloaded["rss"] - before["rss"]) / MIB, 1),
            "seen_by_page": seen_by_page}
        print(json.dumps({f"{count} wrong-key calls of {body_size / 1e6:.1f} MB": figures}))
        self.assertNotIn("replied", seen_by_page, figures)
        if over_limit:
            self.assertEqual(seen_by_page, {f"500 {LIMIT_REFUSAL}": count}, figures)
        else:
            # The shell holds what fits its budget; the engine fails the page's fetch of each call
            # that was pushed out.
            self.assertEqual(set(seen_by_page), {"pending", "TypeError: Load failed"}, figures)
            self.assertLessEqual(seen_by_page["pending"] * body_size, 32 * MIB, figures)
        self.assertLess(held["rss"] - before["rss"], HELD_GROWTH_BOUND, figures)
        self.assertLess(reloaded["rss"] - before["rss"], HELD_GROWTH_BOUND, figures)
        return figures

    # --- calls over and under the size limit, beside the floor ---

    def floor_page(self):
        """The floor on the same desktop, showing the test page from a server of its own."""
        self.assertTrue(FLOOR and os.path.exists(FLOOR), f"the floor program is not built: {FLOOR!r}")
        if not Load.floor:
            Load.floor_front = Load.enterClassContext(FrontEnd(port=harness.OTHER_PORT))
            Load.floor = Program(self.desktop, FLOOR, [Load.floor_front.url("/")])
            Load.addClassCleanup(Load.floor.stop)
            Load.floor_front.wait_report(lambda r: r.get("type") == "hello", what="the floor's page")
        return Load.floor_front

    def peak_growth(self, pid, run):
        """Runs `run` and returns how far the process's RSS rose above its level before."""
        before = status(pid)["rss"]
        reset_peak(pid)
        run()
        return status(pid)["hwm"] - before

    def least_growth(self, pid, run):
        """The lower peak growth of two runs. The engine's allocator keeps what it freed, so a
        step can find its memory already there or not, by what came before; the lower reading
        leaves out that chance. Memory a program allocates and returns each time (a body, its
        copies) shows in both."""
        return min(self.peak_growth(pid, run) for _ in range(2))

    # Builds the page's payloads; each is made in the page, never sent over the test's servers.
    MAKE_PAYLOADS = """
        const mib = 1024 * 1024;
        window.__junk = '[' + '0,'.repeat(100 * 1000 * 1000) + '0]';      // 200 MB, no key
        window.__big200 = new Uint8Array(200 * 1000 * 1000);
        for (let i = 0; i < __big200.length; i += 4096) __big200[i] = i & 255;
        // About 50 MB of JSON text: an object holding an array of text lines.
        const line = (i) => 'line ' + i + ' ' + 'x'.repeat(90);
        window.__lines = Array.from({length: 500 * 1000}, (_, i) => line(i));
        window.__linesText = JSON.stringify({lines: __lines});
        return __linesText.length;"""

    def test_calls_over_and_under_the_size_limit(self):
        floor = self.floor_page()
        figures = self.figures["large calls"] = {"limit_mib": CALL_SIZE_LIMIT / MIB}
        self.goto("/csp.html")
        shell_page = self.front.current_page
        lines_size = self.front.run_js(self.MAKE_PAYLOADS, timeout=120)
        floor.run_js(self.MAKE_PAYLOADS, timeout=120)
        figures["json_payload_mb"] = round(lines_size / 1e6, 1)
        shell_js = lambda script, timeout=180: self.front.run_js(script, timeout=timeout, page=shell_page)
        floor_js = lambda script, timeout=180: floor.run_js(script, timeout=timeout)
        # The floor's calls end when its scheme answers; a message is done when a call made after
        # it is answered (the engine delivers both in order).
        floor_sync = "await fetch('floor://localhost/sync', {method: 'POST'});"

        # 1. 200 MB post-message without a key: one console error, nothing else.
        def shell_junk():
            got = shell_js("""
                __consoleErrors.length = 0;
                window.ipc.postMessage(__junk);
                const t0 = performance.now();
                const next = await __settle(__ORIEL_BRIDGE__.invoke('my_command', {}), 60000);
                const latency = performance.now() - t0;
                for (let i = 0; i < 600 && __consoleErrors.length === 0; i++)
                    await new Promise(r => setTimeout(r, 100));
                await new Promise(r => setTimeout(r, 500));
                return {errors: __consoleErrors.slice(), next, latency};""")
            figures["next_call_ms_behind_a_200_mb_post_message"] = round(got["latency"], 1)
            self.assertEqual(got["next"], {"error": NOT_FOUND}, got)
            self.assertEqual(len(got["errors"]), 1, got)
            figures["200 MB post-message console error"] = got["errors"][0]
        shell = self.peak_growth(self.shell.pid, shell_junk)
        bare = self.peak_growth(self.floor.pid, lambda: floor_js(
            "window.webkit.messageHandlers.floor.postMessage(__junk);" + floor_sync + "return true"))
        figures["200 MB post-message"] = {"shell_peak_growth_mib": round(shell / MIB, 1),
                                          "floor_peak_growth_mib": round(bare / MIB, 1)}

        # 2. 200 MB over the custom scheme, with the right key: refused with the limit's text.
        self.goto("/")
        shell_page = self.front.current_page
        shell_js(self.MAKE_PAYLOADS, timeout=120)

        def shell_big():
            got = shell_js("""
                const big = __settle(__ORIEL_BRIDGE__.invoke('my_command', __big200.buffer), 120000);
                const t0 = performance.now();
                const next = await __settle(__ORIEL_BRIDGE__.invoke('my_command', {}), 60000);
                const latency = performance.now() - t0;
                return {big: await big, next, latency};""")
            figures["next_call_ms_behind_a_200_mb_body"] = round(got["latency"], 1)
            self.assertEqual(got["next"], {"error": NOT_FOUND}, got)
            figures["200 MB body refusal"] = got["big"]
        shell = self.least_growth(self.shell.pid, shell_big)
        bare = self.least_growth(self.floor.pid, lambda: floor_js(
            "await fetch('floor://localhost/x', {method: 'POST', body: __big200}); return true"))
        figures["200 MB scheme body"] = {"shell_peak_growth_mib": round(shell / MIB, 1),
                                         "floor_peak_growth_mib": round(bare / MIB, 1)}

        # 3. About 50 MB of JSON under the limit, on each transport: decoded, then refused.
        shell = self.least_growth(self.shell.pid, lambda: self.assertEqual(
            shell_js("return await __settle(__ORIEL_BRIDGE__.invoke('my_command', {lines: __lines}), 120000)"),
            {"error": NOT_FOUND}))
        bare = self.least_growth(self.floor.pid, lambda: floor_js(
            "await fetch('floor://localhost/x', {method: 'POST', body: __linesText}); return true"))
        figures["50 MB JSON, custom scheme"] = {"shell_peak_growth_mib": round(shell / MIB, 1),
                                                "floor_peak_growth_mib": round(bare / MIB, 1)}
        self.goto("/csp.html")
        shell_page = self.front.current_page
        shell_js(self.MAKE_PAYLOADS, timeout=120)
        self.assertEqual(shell_js("return await __settle(__ORIEL_BRIDGE__.invoke('my_command', {}), 10000)"),
                         {"error": NOT_FOUND})  # the page has fallen back to post-message
        shell = self.least_growth(self.shell.pid, lambda: self.assertEqual(
            shell_js("return await __settle(__ORIEL_BRIDGE__.invoke('my_command', {lines: __lines}), 120000)"),
            {"error": NOT_FOUND}))
        bare = self.least_growth(self.floor.pid, lambda: floor_js(
            "window.webkit.messageHandlers.floor.postMessage(__linesText);" + floor_sync + "return true"))
        figures["50 MB JSON, post-message"] = {"shell_peak_growth_mib": round(shell / MIB, 1),
                                               "floor_peak_growth_mib": round(bare / MIB, 1)}
        for name in ("_junk", "_big200", "_lines", "_linesText"):
            shell_js(f"window._{name} = null; return true")
        print(json.dumps({"large calls": figures}, indent=2))

        for name in ("200 MB post-message", "200 MB scheme body"):
            f = figures[name]
            self.assertLess(f["shell_peak_growth_mib"] - f["floor_peak_growth_mib"], REFUSED_ABOVE_FLOOR_BOUND / MIB,
                            figures)
        self.assertEqual(figures["200 MB body refusal"], {"error": LIMIT_REFUSAL}, figures)
        self.assertEqual(figures["200 MB post-message console error"], LIMIT_REFUSAL, figures)
        for name in ("50 MB JSON, custom scheme", "50 MB JSON, post-message"):
            f = figures[name]
            added = (f["shell_peak_growth_mib"] - f["floor_peak_growth_mib"]) * MIB
            self.assertLess(added, DECODE_COST_BOUND * lines_size, figures)
        self.assertEqual(self.answered(), {"error": NOT_FOUND})


if __name__ == "__main__":
    harness.main()
