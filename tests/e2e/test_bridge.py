"""The page bridge tested from real pages in the real program, over HTTP and HTTPS."""

import json
import unittest

import harness
from harness import Certificates, Desktop, FrontEnd, Program, program, wait_for

FETCH = "plugin:__ORIEL_CHANNEL__|fetch"


def acl(name):
    return f"Command {name} not allowed by ACL"


class BridgeTests:
    """Mixed into one class per front end (HTTP, HTTPS)."""

    tls = False

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.certs = None
        if cls.tls:
            cls.certs = Certificates()
            cls.certs.trust()
        port = harness.HTTPS_PORT if cls.tls else harness.HTTP_PORT
        cls.front = cls.enterClassContext(FrontEnd(port=port, tls=cls.certs))
        cls.other = cls.enterClassContext(FrontEnd(port=harness.OTHER_PORT, tls=cls.certs))
        csp = {"Content-Security-Policy": "connect-src 'self'"}
        cls.front.routes["/csp.html"] = lambda h: h.send_body(
            200, open(harness.PAGES + "/index.html", "rb").read().replace(b'data-page="index"', b'data-page="csp"'),
            "text/html", csp)
        # Served with the policy on its first load only, so that a reload of the same page comes
        # without it.
        cls.toggle_loads = 0

        def toggle(h):
            cls.toggle_loads += 1
            page = open(harness.PAGES + "/index.html", "rb").read().replace(b'data-page="index"', b'data-page="toggle"')
            h.send_body(200, page, "text/html", csp if cls.toggle_loads == 1 else {})

        cls.front.routes["/csp-once.html"] = toggle
        cls.front.routes["/sandboxed.html"] = lambda h: h.send_body(
            200,
            open(harness.PAGES + "/index.html", "rb").read().replace(b'data-page="index"', b'data-page="sandboxed"'),
            "text/html", {"Content-Security-Policy": "sandbox allow-scripts"})
        cls.shell = Program(cls.desktop,
                            program("vantrel-terminal-e2e-https" if cls.tls else "vantrel-terminal-e2e-http"))
        cls.addClassCleanup(cls.shell.stop)
        cls.front.wait_report(lambda r: r.get("type") == "hello", what="the front end's page")

    def setUp(self):
        self.goto(self.front, "/")

    def goto(self, server, path):
        """Navigates the window to a page of `server` and waits until it runs the test's scripts."""
        target = server.url(path)
        script = f"location.href = {json.dumps(target)}"
        # The page showing takes the command from its own server.
        showing = max((s for s in (self.front, self.other) if s.all_reports), key=lambda s: s.last_hello_time)
        for s in (self.front, self.other):
            s.drain_reports()
        showing.send(script)
        return server.wait_report(lambda r: r.get("type") == "hello" and r.get("href") == target,
                                  what=f"the page {target}")

    def invoke(self, server, cmd, payload="undefined", options="undefined"):
        return server.run_js(f"return await __settle(__ORIEL_BRIDGE__.invoke({json.dumps(cmd)}, {payload}, {options}))")

    # --- refusals, as the page receives them ---

    def test_refusal_texts_reach_the_page(self):
        cases = [
            ("plugin:event|listen", "{event: 'x', handler: 1}", "undefined", acl("plugin:event|listen")),
            ("plugin:nosuch|thing", "{}", "undefined", acl("plugin:nosuch|thing")),
            ("my_command", "{}", "undefined", "Command my_command not found"),
            (FETCH, "{}", "undefined", "missing channel id header"),
            (FETCH, "{}", "{headers: {'Oriel-Channel-Id': '7'}}", "data not found"),
            ("plugin:window|a/b|c", "{}", "undefined", acl("plugin:window|a/b|c")),
        ]
        for cmd, payload, options, expected in cases:
            with self.subTest(cmd=cmd, options=options):
                self.assertEqual(self.invoke(self.front, cmd, payload, options), {"error": expected})

    def test_set_title_is_refused_and_the_title_stays(self):
        window = self.shell.window()
        got = self.invoke(self.front, "plugin:window|set_title", "{label: 'main', value: 'owned'}")
        self.assertEqual(got, {"error": acl("plugin:window|set_title")})
        self.assertEqual(self.desktop.title(window), "VANTREL Terminal")

    def test_application_commands_from_another_origin_are_refused(self):
        self.goto(self.other, "/")
        self.assertEqual(self.invoke(self.other, "my_command"), {"error": acl("my_command")})
        self.assertEqual(self.invoke(self.other, FETCH, "{}", "{headers: {'Oriel-Channel-Id': '1'}}"),
                         {"error": "data not found"})

    def test_binary_payloads(self):
        for payload in ("new Uint8Array([123, 0, 255]).buffer", "new Uint8Array([1, 2])",
                        "new DataView(new ArrayBuffer(4))", "[1, 2, 3]"):
            with self.subTest(payload=payload):
                self.assertEqual(self.invoke(self.front, "my_command", payload),
                                 {"error": "Command my_command not found"})

    # --- the transport itself, forged by hand ---

    def test_forged_calls(self):
        def forge(cmd, **kw):
            outcome = self.front.run_js(f"return await __forge({json.dumps(cmd)}, {json.dumps(kw)})")
            return outcome.get("ok", outcome)

        with self.subTest("wrong key: no reply at all"):
            before = self.shell.stderr.count("\n")
            self.assertEqual(forge("my_command", key="0" * 20), {"pending": True})
            wait_for(lambda: self.shell.stderr.count("\n") == before + 1, 20, "no line on standard error")
        with self.subTest("OPTIONS"):
            # (The page reads the answer at all only because it allows any origin.)
            got = forge("x", method="OPTIONS")
            self.assertEqual((got["status"], got["body"]), (200, ""))
        with self.subTest("other methods"):
            got = forge("x", method="PUT")
            self.assertEqual((got["status"], got["body"]), (405, "only POST and OPTIONS are allowed"))
        with self.subTest("broken JSON"):
            got = forge("x", body="{", key="k")
            self.assertEqual((got["status"], got["type"]), (500, "text/plain"))
            self.assertIn("JSON", got["body"])
        with self.subTest("missing callback"):
            got = forge("x", callback=None, key="k")
            self.assertEqual((got["status"], got["body"]), (500, "missing Oriel-Callback header"))
        with self.subTest("numeric callback"):
            got = forge("x", callback="-1", key="k")
            self.assertEqual((got["status"], got["body"]),
                             (500, "Oriel callback header value must be a numeric string"))

    def test_malformed_post_message_shows_a_console_error_and_no_reply(self):
        got = self.front.run_js("""
            window.ipc.postMessage("this is not a call");
            for (let i = 0; i < 100 && __consoleErrors.length === 0; i++)
                await new Promise(r => setTimeout(r, 100));
            await new Promise(r => setTimeout(r, 1000));  // and nothing more comes
            return __consoleErrors;""")
        self.assertEqual(len(got), 1, got)

    def test_opaque_origin_gets_the_invalid_origin_reply(self):
        self.goto(self.front, "/sandboxed.html")
        got = self.invoke(self.front, "my_command")
        self.assertEqual(got, {"error": "Origin header is not a valid URL"})

    def test_a_page_whose_policy_blocks_the_scheme_falls_back_to_post_message(self):
        self.goto(self.front, "/csp.html")
        self.assertEqual(self.invoke(self.front, "plugin:event|listen"), {"error": acl("plugin:event|listen")})
        self.assertEqual(self.invoke(self.front, "my_command"), {"error": "Command my_command not found"})
        self.assertEqual(self.invoke(self.front, FETCH, "{}", "{headers: {'Oriel-Channel-Id': '1'}}"),
                         {"error": "data not found"})
        # After navigating to a page without the policy, the scheme is used again and still works.
        self.goto(self.front, "/")
        self.assertEqual(self.invoke(self.front, "my_command"), {"error": "Command my_command not found"})

    def test_the_application_scheme_answers_not_found(self):
        got = self.front.run_js("""
            const out = [];
            for (const path of ['/', '/docs/', '/a%20b?x=1#y']) {
                const r = await fetch('oriel://localhost' + path);
                out.push([r.status, r.headers.get('Content-Type'), await r.text()]);
            }
            return out;""")
        self.assertEqual(got, [[500, "text/plain", "asset not found: index.html"],
                               [500, "text/plain", "asset not found: docs"],
                               [500, "text/plain", "asset not found: a b"]])

    def test_after_a_reload_the_page_uses_the_scheme_again(self):
        # The transport reads the scheme's answer through Headers.prototype.get, which the page
        # can watch; a call that went by post-message reads no header.
        watch = """
            if (!window.__headerReads) {
                window.__headerReads = 0;
                const get = Headers.prototype.get;
                Headers.prototype.get = function (name) {
                    if (String(name) === 'Oriel-Response') window.__headerReads++;
                    return get.call(this, name);
                };
            }"""
        call = "return [await __settle(__ORIEL_BRIDGE__.invoke('my_command')), window.__headerReads];"
        type(self).toggle_loads = 0
        self.goto(self.front, "/csp-once.html")
        self.assertEqual(self.front.run_js(watch + call), [{"error": "Command my_command not found"}, 0])
        self.assertEqual(self.front.run_js(call), [{"error": "Command my_command not found"}, 0])
        self.front.drain_reports()
        self.front.send("location.reload()")
        self.front.wait_report(lambda r: r.get("type") == "hello" and r.get("page") == "toggle",
                               what="the reloaded page")
        self.assertEqual(self.front.run_js(watch + call), [{"error": "Command my_command not found"}, 1])

    # --- what the page can see ---

    def test_scripts_exist_in_the_top_frame_only(self):
        self.goto(self.front, "/frames.html")
        got = self.front.run_js("""
            const frame = document.getElementById('same');
            // The frame's own document, loaded (not the empty one a frame starts with).
            for (let i = 0; i < 100; i++) {
                const doc = frame.contentDocument;
                if (doc && doc.location.pathname === '/frame.html' && doc.readyState === 'complete') break;
                await new Promise(r => setTimeout(r, 100));
            }
            const w = frame.contentWindow;
            return {
                top: [window.isOriel, typeof __ORIEL_BRIDGE__, typeof __ORIEL_BRIDGE__.invoke,
                      __ORIEL_BRIDGE__.metadata.currentWindow.label, __ORIEL_BRIDGE__.metadata.currentWebview.label,
                      __ORIEL_BRIDGE__.plugins.path.sep, __ORIEL_BRIDGE__.plugins.path.delimiter,
                      typeof __ORIEL_EVENTS__, typeof window.ipc.postMessage],
                frame: [w.isOriel, typeof w.__ORIEL_BRIDGE__, typeof w.ipc, typeof w.ipc.postMessage],
            };""")
        self.assertEqual(got["top"], [True, "object", "function", "main", "main", "/", ":", "object", "function"])
        self.assertEqual(got["frame"], [None, "undefined", "object", "function"])

    def test_the_page_finds_no_invoke_key(self):
        # Every 20-character Z85 token reachable from the page is tried as the key on a forged
        # call: a key that worked would get a reply (a refusal) instead of none.
        got = self.front.run_js(r"""
            const z85 = /^[0-9a-zA-Z.\-:+=^!\/*?&<>()\[\]{}@%$#]{20}$/;
            window.__planted = {deep: "Planted+Token/Of20Ch"};  // shows the search finds a key-shaped text
            const seen = new Set(), texts = [], queue = [[window, 0]];
            while (queue.length) {
                const [obj, depth] = queue.shift();
                if (obj === null || (typeof obj !== 'object' && typeof obj !== 'function') || seen.has(obj)) continue;
                seen.add(obj);
                if (typeof obj === 'function') {
                    try { texts.push(Function.prototype.toString.call(obj)); } catch (e) {}
                }
                if (depth > 4) continue;
                let names = [];
                try { names = Object.getOwnPropertyNames(obj); } catch (e) {}
                for (const name of names) {
                    let value;
                    try { value = obj[name]; } catch (e) { continue; }
                    if (typeof value === 'string') texts.push(value);
                    else queue.push([value, depth + 1]);
                }
            }
            texts.push(document.documentElement.outerHTML);
            const candidates = new Set();
            for (const text of texts)
                for (const token of text.split(/["'`\s,;]+/)) if (z85.test(token)) candidates.add(token);
            // In batches below the number of unanswered calls the shell holds per page, so that no
            // forged call is pushed out (which the page would see as a network error, not a reply).
            const list = [...candidates], outcomes = [];
            for (let i = 0; i < list.length; i += 32)
                outcomes.push(...await Promise.all(
                    list.slice(i, i + 32).map(k => __forge('my_command', {key: k}, 2000))));
            return {candidates: candidates.size, objects: seen.size, planted: candidates.has("Planted+Token/Of20Ch"),
                    replied: outcomes.filter(o => o.ok && o.ok.status === 200).length,
                    unsettled: outcomes.filter(o => o.pending).length};""", timeout=120)
        self.assertGreater(got["objects"], 100)
        self.assertTrue(got["planted"], got)
        self.assertEqual(got["replied"], 0, got)


class OverHttp(BridgeTests, unittest.TestCase):
    tls = False


class OverHttps(BridgeTests, unittest.TestCase):
    tls = True


if __name__ == "__main__":
    harness.main()
