"""Load: a page calling as fast as it can over both transports, a flood of calls with a wrong
key, and calls with 100 MB bodies. The shell's memory, open files and threads are measured from
/proc; every call must get its refusal and the calls that follow must still be answered.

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


def status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.strip()
    kib = lambda k: int(values[k].split()[0]) * 1024
    return {"rss": kib("VmRSS"), "hwm": kib("VmHWM"), "threads": int(values["Threads"]),
            "fds": len(os.listdir(f"/proc/{pid}/fd"))}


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
        cls.shell = Program(cls.desktop, program(SHELL))
        cls.addClassCleanup(cls.shell.stop)
        cls.front.wait_report(lambda r: r.get("type") == "hello", what="the front end's page")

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
                    batch.push(__forge('my_command', {{key: 'x'.repeat(20), body: '{{"n": ' + (i + j) + '}}'}},
                                       {{}}, 3000));
                outcomes.push(...await Promise.all(batch));
            }}
            return {{replied: outcomes.filter(o => o.ok !== undefined).length,
                     pending: outcomes.filter(o => o.pending).length}};""", timeout=600)
        after = status(self.shell.pid)
        # No forged call is answered (most are still waiting when the page stops looking).
        self.assertEqual(got["replied"], 0, got)
        self.figures["wrong key flood"] = {
            "calls": count, "unsettled_after_3_s": got["pending"],
            "rss_before_mib": round(before["rss"] / MIB, 1), "rss_after_mib": round(after["rss"] / MIB, 1),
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
            self.assertEqual(got, {"error": NOT_FOUND})
            levels.append(status(self.shell.pid)["rss"])
        got = self.front.run_js("""
            return await __forge('my_command', {key: 'x'.repeat(20), type: 'application/octet-stream', body: __big},
                                 {}, 5000);""",
                                timeout=180)
        self.assertEqual(got, {"pending": True})
        after = status(self.shell.pid)
        self.figures["100 MB bodies"] = {
            "rss_before_mib": round(before["rss"] / MIB, 1), "peak_rss_mib": round(after["hwm"] / MIB, 1),
            "rss_after_each_call_mib": [round(r / MIB, 1) for r in levels],
            "rss_after_mib": round(after["rss"] / MIB, 1)}
        self.assertLess(after["hwm"] - before["rss"], LARGE_BODY_RSS_BOUND, self.figures["100 MB bodies"])
        # The level after the first large call holds: a call does not keep its body.
        self.assertLess(levels[-1] - levels[0], 150 * MIB, self.figures["100 MB bodies"])
        self.front.run_js("window.__big = null; return true")
        self.assertEqual(self.answered(), {"error": NOT_FOUND})


if __name__ == "__main__":
    harness.main()
