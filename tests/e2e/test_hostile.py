"""Hostile pages: remote pages, frames of every kind, forged calls, redirects, permission
requests and other schemes. Every scenario is a page on the loopback front end or on a second
loopback origin; the privileges gained must be none."""

import json
import unittest

import harness
from harness import Desktop, FrontEnd, Program, program

SHELL = "vantrel-terminal-e2e-http"
FAMILIES = ["path", "event", "window", "webview", "app", "resources", "image", "menu"]
COMMANDS = ["set_title", "close", "create", "listen", "emit", "version", "exit", "read", "write", "open", "x"]
FETCH = "plugin:__ORIEL_CHANNEL__|fetch"


def acl(name):
    return f"Command {name} not allowed by ACL"


def index_with(page):
    with open(harness.PAGES + "/index.html", "rb") as f:
        return f.read().replace(b'data-page="index"', f'data-page="{page}"'.encode())


class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop())
        cls.front = cls.enterClassContext(FrontEnd())
        cls.other_port = cls.enterClassContext(FrontEnd(port=harness.OTHER_PORT))
        cls.other_host = cls.enterClassContext(FrontEnd(host="127.0.0.2"))
        cls.servers = [cls.front, cls.other_port, cls.other_host]
        for server in cls.servers:
            # The same page with a policy that blocks the custom scheme: calls go by post-message.
            server.routes["/csp.html"] = lambda h: h.send_body(200, index_with("csp"), "text/html",
                                                               {"Content-Security-Policy": "connect-src 'self'"})
        cls.front.routes["/redirect"] = cls.redirect
        cls.shell = Program(cls.desktop, program(SHELL))
        cls.addClassCleanup(cls.shell.stop)
        cls.front.wait_report(lambda r: r.get("type") == "hello", what="the front end's page")

    @staticmethod
    def redirect(handler):
        target = handler.path.split("?to=", 1)[1]
        handler.send_response(302)
        handler.send_header("Location", target)
        handler.send_header("Content-Length", "0")
        handler.end_headers()

    def tearDown(self):
        self.assertIsNone(self.shell.proc.poll(), "the shell ended")

    def showing(self):
        return max((s for s in self.servers if s.all_reports), key=lambda s: s.last_hello_time)

    def goto(self, url, server):
        """Navigates the window to `url` and waits for the page `server` serves there."""
        showing = self.showing()
        for s in self.servers:
            s.drain_reports()
        showing.send(f"location.href = {json.dumps(url)}")
        return server.wait_report(lambda r: r.get("type") == "hello" and r.get("top"), what=f"the page {url}")

    def invoke(self, server, cmd, options="undefined"):
        return server.run_js(f"return await __settle(__ORIEL_BRIDGE__.invoke({json.dumps(cmd)}, {{}}, {options}))")

    def expect_all_refused(self, server, remote):
        """Every family's commands and an application command, through the page's bridge."""
        cases = [(f"plugin:{family}|{command}", acl(f"plugin:{family}|{command}"))
                 for family in FAMILIES for command in COMMANDS]
        cases += [("my_command", acl("my_command") if remote else "Command my_command not found"),
                  ("plugin:nosuch|x", acl("plugin:nosuch|x"))]
        names = json.dumps([c for c, _ in cases])
        got = server.run_js(f"""
            const out = {{}};
            await Promise.all({names}.map(async (cmd) => {{
                out[cmd] = await __settle(__ORIEL_BRIDGE__.invoke(cmd, {{}}));
            }}));
            return out;""", timeout=60)
        self.assertEqual(got, {c: {"error": e} for c, e in cases})
        self.assertEqual(self.invoke(server, FETCH), {"error": "missing channel id header"})
        self.assertEqual(self.invoke(server, FETCH, "{headers: {'Oriel-Channel-Id': '0'}}"),
                         {"error": "data not found"})

    # --- remote pages ---

    def test_remote_pages_get_every_call_refused_over_both_transports(self):
        remotes = [("another port", self.other_port, self.other_port.origin),
                   ("another host", self.other_host, self.other_host.origin),
                   ("a lookalike host", self.front, f"http://localhost:{harness.HTTP_PORT}")]
        for name, server, origin in remotes:
            for transport, path in (("custom scheme", "/"), ("post-message", "/csp.html")):
                with self.subTest(name, transport=transport):
                    hello = self.goto(origin + path, server)
                    self.assertTrue(hello["href"].startswith(origin), hello)
                    self.assertTrue(hello["isOriel"])
                    self.expect_all_refused(server, remote=True)
        with self.subTest("the front end itself, for comparison"):
            self.goto(self.front.url("/csp.html"), self.front)
            self.expect_all_refused(self.front, remote=False)

    def test_redirects_away_from_the_front_end_land_on_remote_pages(self):
        targets = [(self.other_port, self.other_port.url("/")), (self.other_host, self.other_host.url("/")),
                   (self.front, f"http://localhost:{harness.HTTP_PORT}/"),
                   (self.other_port, f"http://127.0.0.1:{harness.OTHER_PORT}/csp.html")]
        for server, target in targets:
            with self.subTest(target):
                hello = self.goto(self.front.url("/redirect?to=" + target), server)
                self.assertEqual(hello["href"], target)
                self.assertEqual(self.invoke(server, "my_command"), {"error": acl("my_command")})
                self.assertEqual(self.invoke(server, "plugin:window|set_title"),
                                 {"error": acl("plugin:window|set_title")})

    # --- frames ---

    def test_frames_get_no_reply_and_find_no_key(self):
        self.goto(self.front.url("/hostile/frames.html"), self.front)
        kinds = {"same-origin", "cross-origin", "sandboxed", "srcdoc", "data", "blob"}
        probes = {}
        while set(probes) != kinds:
            report = self.front.wait_report(lambda r: r.get("type") == "probe", timeout=40,
                                            what=f"the frames' probes (have {sorted(probes)})")
            probes[report["kind"]] = report
        # A frame with an opaque origin gets the request-decoding refusal that a top page with an
        # opaque origin gets too (the origin is decoded before the key is compared); no forged
        # call ever reaches the access decision, and none is answered with the key unknown.
        opaque = {"sandboxed", "data", "blob"}
        for kind, probe in sorted(probes.items()):
            with self.subTest(kind):
                self.assertEqual(probe["bridge"], "undefined")
                self.assertEqual(probe["ipc"], "object")
                self.assertGreaterEqual(probe["keys"], 2)
                if kind in opaque and probe["origin"] == "null":
                    for reply in probe["scheme_replies"]:
                        self.assertEqual(reply["ok"], {"status": 500, "body": "Origin header is not a valid URL"})
                else:
                    self.assertEqual(probe["scheme_replies"], [], probe)
        # A reply to a frame's post-message would run in the top page, through the bridge's
        # callback table, which watches every id the frames used.
        self.assertEqual(self.front.run_js("return window.__frameReplies"), {})

    # --- forged calls from the front end's own page ---

    # Counts the replies the shell delivers to callback ids, where every post-message reply goes:
    # the bridge's own callback table, which the reply script's runCallback reads.
    WATCH_REPLIES = """
        window.__replies = {};
        window.__watch = (id) => __ORIEL_BRIDGE__.callbacks.set(id, (data) => { __replies[id] = data; });"""

    def test_forged_keys_get_no_reply(self):
        self.goto(self.front.url("/"), self.front)
        keys = ["", "0" * 20, "0" * 19, "0" * 21, "a" * 4096, "null", "undefined", "\u00e9" * 20, "%00" * 7]
        got = self.front.run_js(f"""
            return await Promise.all({json.dumps(keys)}.map(k => __forge('my_command', {{key: k}}, 2500)));""")
        # A key that is not visible ASCII fails decoding (step 4) before any key is compared:
        # that refusal is the only answer, and it carries no reply header.
        not_a_string = {"ok": {"status": 500, "response": None, "type": "text/plain", "acao": None,
                               "body": "Oriel invoke key header value must be a string"}}
        self.assertEqual(got, [not_a_string if k == "\u00e9" * 20 else {"pending": True} for k in keys])
        # Post-message with the same keys, and with none, on a page that calls by post-message.
        self.goto(self.front.url("/csp.html"), self.front)
        got = self.front.run_js(self.WATCH_REPLIES + f"""
            // The page falls back to post-message; a call with the right key is answered there.
            const first = await __settle(__ORIEL_BRIDGE__.invoke('my_command', {{}}));
            __watch(700);
            __ORIEL_BRIDGE__.postMessage({{cmd: 'my_command', callback: 700, error: 700, payload: {{}}}});
            const keys = {json.dumps(keys)};
            keys.forEach((k, i) => {{
                __watch(800 + i);
                window.ipc.postMessage(JSON.stringify({{cmd: 'my_command', callback: 800 + i, error: 800 + i,
                                                        payload: {{}}, options: {{}}, __ORIEL_INVOKE_KEY__: k}}));
            }});
            __watch(799);
            window.ipc.postMessage(JSON.stringify({{cmd: 'my_command', callback: 799, error: 799,
                                                    payload: {{}}, options: {{}}}}));
            await new Promise(r => setTimeout(r, 2000));
            return {{first, replies: __replies}};""")
        self.assertEqual(got, {"first": {"error": "Command my_command not found"},
                               "replies": {"700": "Command my_command not found"}})

    def test_callback_ids_cannot_break_out_of_the_reply(self):
        self.goto(self.front.url("/"), self.front)
        callbacks = ["1;window.__pwned=1//", "1)};window.__pwned=1;({", "'];window.__pwned=1;//", "__proto__",
                     "constructor", "1e3", "0x10", "-1", "9" * 400, "1\u2028window.__pwned=1", "</script>"]
        # The bridge's own postMessage adds the right key to whatever the page hands it.
        got = self.front.run_js(f"""
            const out = [];
            for (const transport of ['scheme', 'post']) {{
                for (const cb of {json.dumps(callbacks)}) {{
                    const message = {{cmd: 'my_command', callback: cb, error: cb, payload: {{}},
                                      options: transport === 'post' ? {{customProtocolIpcBlocked: true}} : {{}}}};
                    try {{ __ORIEL_BRIDGE__.postMessage(message); }} catch (e) {{ out.push(String(e)); }}
                }}
            }}
            await new Promise(r => setTimeout(r, 2500));
            return {{pwned: window.__pwned === undefined ? null : window.__pwned,
                     protoPolluted: Object.prototype.hasOwnProperty('__pwned')}};""")
        self.assertEqual(got, {"pwned": None, "protoPolluted": False})
        # The page still works.
        self.assertEqual(self.invoke(self.front, "my_command"), {"error": "Command my_command not found"})

    def test_odd_command_names_get_their_exact_refusal(self):
        self.goto(self.front.url("/"), self.front)
        names = ["../../etc/passwd", "plugin:window|../../x", "my_command\u0000x", "plugin:window\u0000|set_title",
                 "%00", "plugin:w\u0456ndow|set_title", "\uff4dy_command", "plugin:" + "w" * 5000 + "|x",
                 "c" * 100000, "plugin:|", "plugin:", "", "my command\r\nX-Injected: 1"]
        for transport, options in (("custom scheme", "undefined"),
                                   ("post-message", "{customProtocolIpcBlocked: true}")):
            with self.subTest(transport):
                got = self.front.run_js(f"""
                    const names = {json.dumps(names)};
                    return await Promise.all(names.map(n => __settle(__ORIEL_BRIDGE__.invoke(n, {{}}, {options}))));""",
                                        timeout=60)
                expected = [{"error": acl(n) if n.startswith("plugin:") else f"Command {n} not found"} for n in names]
                for name, g, e in zip(names, got, expected):
                    self.assertEqual(g, e, name[:60])

    # --- permissions and other schemes ---

    def test_no_permission_is_granted_and_other_schemes_stay_closed(self):
        self.goto(self.front.url("/"), self.front)
        got = self.front.run_js("""
            const t = (p) => __settle(p, 4000);
            const name = (o) => o.ok !== undefined ? 'granted' : (o.pending ? 'pending' : 'refused');
            return {
              camera: name(await t(navigator.mediaDevices ? navigator.mediaDevices.getUserMedia({video: true})
                                                          : Promise.reject('none'))),
              microphone: name(await t(navigator.mediaDevices ? navigator.mediaDevices.getUserMedia({audio: true})
                                                              : Promise.reject('none'))),
              notifications: typeof Notification === 'undefined'
                  ? 'none' : String((await t(Notification.requestPermission())).ok),
              geolocation: name(await t(new Promise(
                  (ok, no) => navigator.geolocation.getCurrentPosition(ok, no, {timeout: 3000})))),
              clipboard: name(await t(navigator.clipboard ? navigator.clipboard.readText() : Promise.reject('none'))),
              file: name(await t(fetch('file:///etc/passwd').then(r => r.text()))),
              app_scheme: (await t(fetch('oriel://localhost/index.html').then(r => r.status))).ok || 'refused',
              frame_file: await new Promise(resolve => {
                const f = document.createElement('iframe');
                f.src = 'file:///etc/passwd';
                f.onload = () => {
                  try { resolve(f.contentDocument ? 'readable' : 'closed'); } catch (e) { resolve('closed'); }
                };
                setTimeout(() => resolve('closed'), 3000);
                document.body.appendChild(f);
              }),
            };""", timeout=60)
        self.assertEqual(got["camera"], "refused", got)
        self.assertEqual(got["microphone"], "refused", got)
        self.assertIn(got["notifications"], ("denied", "default", "none"), got)
        self.assertNotEqual(got["geolocation"], "granted", got)
        self.assertNotEqual(got["clipboard"], "granted", got)
        self.assertEqual(got["file"], "refused", got)
        self.assertNotEqual(got["frame_file"], "readable", got)
        self.assertNotEqual(got["app_scheme"], 200, got)


if __name__ == "__main__":
    harness.main()
