// Scenarios for harness.js, one per behaviour of the page scripts. Each gets the harness's
// environment after the scripts have run and fails by throwing.
"use strict";

const assert = require("assert/strict");

// The labels the test renders into the metadata script: quotes, a closing script tag, a comment
// opener and the two line separators that once ended script lines.
const WINDOW_LABEL = 'main"</script>\u2028<!--';
const WEBVIEW_LABEL = "view\\\u2029&'\n";

const BRIDGE_PROPERTIES = [
    "plugins", "postMessage", "metadata", "__ORIEL_PATTERN__", "ipc", "callbacks",
    "transformCallback", "unregisterCallback", "runCallback", "convertFileSrc", "invoke",
];

function assertReadOnly(target, name) {
    const descriptor = Object.getOwnPropertyDescriptor(target, name);
    assert.ok(descriptor, name + " is missing");
    assert.equal(descriptor.writable, false, name + " is writable");
    assert.equal(descriptor.configurable, false, name + " is configurable");
    const before = target[name];
    assert.throws(() => { target[name] = "replaced"; }, TypeError);
    assert.equal(target[name], before);
}

function bridge() {
    return window.__ORIEL_BRIDGE__;
}

function okReply(env, body, type) {
    return new Response(body, {
        status: 200,
        headers: { "Content-Type": type, [env.expect.headers.response]: "ok" },
    });
}

async function settled(promise) {
    try {
        return { resolved: true, value: await promise };
    } catch (reason) {
        return { resolved: false, value: reason };
    }
}

module.exports = {
    // The globals and the bridge object: present, read-only, filled with the rendered values.
    async page_objects() {
        assertReadOnly(window, "isOriel");
        assert.equal(window.isOriel, true);
        assertReadOnly(window, "ipc");
        assert.ok(Object.isFrozen(window.ipc));
        assert.deepEqual(Object.keys(window.ipc), ["postMessage"]);
        assertReadOnly(window, "__ORIEL_BRIDGE__");
        for (const name of BRIDGE_PROPERTIES) assertReadOnly(bridge(), name);

        const pattern = bridge().__ORIEL_PATTERN__;
        assert.deepEqual({ ...pattern }, { pattern: "brownfield" });
        assert.ok(Object.isFrozen(pattern));

        assert.equal(bridge().metadata.currentWindow.label, WINDOW_LABEL);
        assert.equal(bridge().metadata.currentWebview.label, WEBVIEW_LABEL);
        assert.ok(Object.isFrozen(bridge().metadata.currentWindow));

        assert.deepEqual({ ...bridge().plugins.path }, { sep: "/", delimiter: ":" });
        assert.ok(Object.isFrozen(bridge().plugins.path));
        assertReadOnly(bridge().plugins, "path");

        assertReadOnly(window, "__ORIEL_EVENTS__");
        assert.equal(typeof window.__ORIEL_EVENTS__.unregisterListener, "function");
        assert.equal(typeof window.__internal_unstable_listeners_function_id__, "function");
        assert.equal(window.__internal_unstable_listeners_object_id__, undefined);

        assert.equal(bridge().callbacks instanceof Map, true);
        assert.equal(Object.isFrozen(Object.prototype), false);
    },

    async prototype_frozen() {
        assert.equal(Object.isFrozen(Object.prototype), true);
        assert.equal(typeof bridge().invoke, "function");
    },

    // A frame inside the page gets the shim and nothing else.
    child_frame: {
        frame: "child",
        async run(env) {
            assertReadOnly(window, "ipc");
            assert.equal(window.__ORIEL_BRIDGE__, undefined);
            assert.equal(window.isOriel, undefined);
            window.ipc.postMessage("hello");
            window.ipc.postMessage(42);
            assert.deepEqual(env.posted, ["hello", "42"]);
        },
    },

    // One call over the custom scheme: URL, method, headers, JSON body, and the reply.
    async scheme_request(env) {
        const names = env.expect.headers;
        const cmd = "plugin:a/b|c d";
        env.respond = () => Promise.resolve(okReply(env, '{"answer":42}', "application/json"));
        const payload = {
            map: new Map([["x", 1], ["y", new Uint8Array([9])]]),
            bytes: new Uint8Array([1, 2]),
            buffer: new Uint8Array([3, 4]).buffer,
            custom: { __ORIEL_TO_IPC__: () => ({ swapped: true }) },
            plain: [1, "two"],
        };
        const options = {
            headers: { "X-Extra": "1", "content-type": "text/evil", "ORIEL-INVOKE-KEY": "forged" },
        };
        const result = await bridge().invoke(cmd, payload, options);
        assert.deepEqual(result, { answer: 42 });

        assert.equal(env.fetchCalls.length, 1);
        const { url, init } = env.fetchCalls[0];
        assert.equal(url, "ipc://localhost/" + encodeURIComponent(cmd));
        assert.equal(init.method, "POST");
        const headers = init.headers;
        assert.deepEqual(env.header(headers, "Content-Type"), ["application/json"]);
        assert.deepEqual(env.header(headers, names.invokeKey), [env.expect.invokeKey]);
        assert.deepEqual(env.header(headers, "X-Extra"), ["1"]);
        const [callback] = env.header(headers, names.callback);
        const [error] = env.header(headers, names.error);
        assert.match(callback, /^\d+$/);
        assert.match(error, /^\d+$/);
        assert.notEqual(callback, error);
        assert.ok(Number(callback) <= 0xffffffff && Number(error) <= 0xffffffff);
        assert.deepEqual(JSON.parse(init.body), {
            map: { x: 1, y: [9] },
            bytes: [1, 2],
            buffer: [3, 4],
            custom: { swapped: true },
            plain: [1, "two"],
        });
        assert.equal(bridge().callbacks.has(Number(callback)), false);
        assert.equal(bridge().callbacks.has(Number(error)), false);
        assert.deepEqual(options.headers["ORIEL-INVOKE-KEY"], "forged", "the page's object changed");
        assert.equal(env.posted.length, 0);
    },

    // How a custom-scheme reply settles the promise.
    async reply_kinds(env) {
        const cases = [
            { kind: "ok", type: "application/json", body: '"x"', resolved: true, value: "x" },
            { kind: "error", type: "application/json", body: '"Command c not allowed by ACL"',
              resolved: false, value: "Command c not allowed by ACL" },
            { kind: null, type: "text/plain", status: 500,
              body: "missing " + env.expect.headers.invokeKey + " header", resolved: false,
              value: "missing " + env.expect.headers.invokeKey + " header" },
            { kind: "ok", type: "text/plain, application/json", body: "[1]", resolved: true,
              value: "[1]" },
            { kind: "ok", type: "application/json,text/plain", body: "[1]", resolved: true,
              value: [1] },
            { kind: "OK", type: "application/json", body: "1", resolved: false, value: 1 },
        ];
        for (const c of cases) {
            env.respond = () => {
                const headers = { "Content-Type": c.type };
                if (c.kind !== null) headers[env.expect.headers.response] = c.kind;
                return Promise.resolve(new Response(c.body, { status: c.status || 200, headers }));
            };
            const outcome = await settled(bridge().invoke("cmd"));
            assert.deepEqual(outcome, { resolved: c.resolved, value: c.value }, JSON.stringify(c));
        }

        env.respond = () => Promise.resolve(
            okReply(env, new Uint8Array([7, 8, 9]), "application/octet-stream"));
        const bytes = await bridge().invoke("cmd");
        assert.ok(bytes instanceof ArrayBuffer);
        assert.deepEqual([...new Uint8Array(bytes)], [7, 8, 9]);
        assert.equal(env.fetchCalls.length, cases.length + 1);
        assert.deepEqual(JSON.parse(env.fetchCalls[0].init.body), {}, "payload defaults to {}");
    },

    // Binary payloads go out unchanged as application/octet-stream.
    async binary_payloads(env) {
        const buffer = new Uint8Array([1, 2, 3]).buffer;
        const payloads = [buffer, new Uint8Array(buffer), new DataView(buffer)];
        for (const payload of payloads) {
            await settled(bridge().invoke("cmd", payload));
            const { init } = env.fetchCalls[env.fetchCalls.length - 1];
            assert.deepEqual(env.header(init.headers, "Content-Type"), ["application/octet-stream"]);
            assert.equal(init.body, payload, Object.prototype.toString.call(payload));
        }
        // A plain array of numbers goes as those bytes, not as the text "1,2,3".
        await settled(bridge().invoke("cmd", [1, 2, 255]));
        const { init } = env.fetchCalls[env.fetchCalls.length - 1];
        assert.deepEqual(env.header(init.headers, "Content-Type"), ["application/octet-stream"]);
        assert.ok(init.body instanceof Uint8Array, Object.prototype.toString.call(init.body));
        assert.deepEqual(Array.from(init.body), [1, 2, 255]);
    },

    // A failed custom-scheme request: warning, then post-message for this and every later call.
    async post_message_fallback(env) {
        env.respond = () => Promise.reject(new TypeError("Load failed"));
        const first = bridge().invoke("plugin:x|y", new Uint8Array([5, 6]).buffer, {
            headers: { "X-A": "b" },
            customProtocolIpcBlocked: false,
            extra: 1,
        });
        await env.until(() => env.posted.length === 1, "the post-message");
        assert.equal(env.warnings.length, 1);
        assert.match(env.warnings[0], /^\[Oriel\] /);

        const message = JSON.parse(env.posted[0]);
        assert.deepEqual(Object.keys(message),
                         ["cmd", "callback", "error", "payload", "options", "__ORIEL_INVOKE_KEY__"]);
        assert.equal(message.cmd, "plugin:x|y");
        assert.deepEqual(message.payload, [5, 6]);
        assert.deepEqual(message.options,
                         { headers: { "X-A": "b" }, customProtocolIpcBlocked: true, extra: 1 });
        assert.equal(message.__ORIEL_INVOKE_KEY__, env.expect.invokeKey);
        const sent = env.fetchCalls[0].init.headers;
        assert.deepEqual(env.header(sent, env.expect.headers.callback), [String(message.callback)]);
        assert.deepEqual(env.header(sent, env.expect.headers.error), [String(message.error)]);

        // The shell answers a post-message by calling runCallback in the page.
        bridge().runCallback(message.error, "Command plugin:x|y not allowed by ACL");
        assert.deepEqual(await settled(first),
                         { resolved: false, value: "Command plugin:x|y not allowed by ACL" });
        assert.equal(bridge().callbacks.has(message.callback), false);

        const second = bridge().invoke("app_command");
        assert.equal(env.fetchCalls.length, 1, "a later call still tried the custom scheme");
        assert.equal(env.posted.length, 2);
        const again = JSON.parse(env.posted[1]);
        assert.deepEqual(again.payload, {});
        assert.deepEqual(again.options, { customProtocolIpcBlocked: true });
        bridge().runCallback(again.callback, { done: true });
        assert.deepEqual(await second, { done: true });
    },

    // A page that replaces built-ins, adds getters to Object.prototype and swaps window.webkit
    // after the scripts ran never sees the invoke key, on either transport.
    async hostile_page(env) {
        const key = env.expect.invokeKey;
        const ownKeys = Reflect.ownKeys;
        const describe = Reflect.getOwnPropertyDescriptor;
        const apply = Reflect.apply;
        const seen = [];
        let inside = false;
        function holdsKey(value, depth) {
            if (typeof value === "string") return value.includes(key);
            if (value === null || (typeof value !== "object" && typeof value !== "function") ||
                depth > 3) {
                return false;
            }
            for (const name of ownKeys(value)) {
                const d = describe(value, name);
                if (d && "value" in d && holdsKey(d.value, depth + 1)) return true;
            }
            return false;
        }
        function spy(label, original) {
            return function (...args) {
                if (!inside) {
                    inside = true;
                    try {
                        if (holdsKey(this, 0) || args.some((a) => holdsKey(a, 0))) seen.push(label);
                    } finally {
                        inside = false;
                    }
                }
                return new.target ? Reflect.construct(original, args, new.target)
                                  : apply(original, this, args);
            };
        }
        const realFetch = window.fetch;
        const restore = [];
        function replace(target, name, label) {
            const original = target[name];
            restore.push(() => Object.defineProperty(target, name, { value: original }));
            Object.defineProperty(target, name, { value: spy(label, original) });
        }
        let pageFetchCalls = 0;
        window.fetch = function () {
            pageFetchCalls++;
            seen.push("window.fetch");
            return realFetch.apply(this, arguments);
        };
        replace(JSON, "stringify", "JSON.stringify");
        replace(Function.prototype, "call", "Function.prototype.call");
        replace(Function.prototype, "apply", "Function.prototype.apply");
        replace(Function.prototype, "bind", "Function.prototype.bind");
        replace(String.prototype, "toLowerCase", "String.prototype.toLowerCase");
        replace(Object, "keys", "Object.keys");
        replace(Array, "from", "Array.from");
        for (const ctor of [Map, Uint8Array, ArrayBuffer]) {
            Object.defineProperty(ctor, Symbol.hasInstance, {
                value: spy(ctor.name + "[Symbol.hasInstance]",
                           (v) => Function.prototype[Symbol.hasInstance].call(ctor, v)),
                configurable: true,
            });
            restore.push(() => delete ctor[Symbol.hasInstance]);
        }
        const trapped = ["toJSON", "signal", "mode", "credentials", "cache", "redirect",
                         "referrer", "integrity", "keepalive", "window", "duplex", "priority",
                         "referrerPolicy", "then", "Oriel-Invoke-Key", Symbol.iterator];
        for (const name of trapped) {
            Object.defineProperty(Object.prototype, name, {
                get: spy("Object.prototype." + String(name), () => undefined),
                configurable: true,
            });
            restore.push(() => delete Object.prototype[name]);
        }
        const pageHandler = [];
        window.webkit = { messageHandlers: { ipc: { postMessage: (t) => pageHandler.push(t) } } };

        try {
            // Custom scheme first, then the fallback once fetch fails.
            await settled(bridge().invoke("cmd", { a: new Map([["k", 1]]) },
                                          { headers: { "X-A": "b" } }));
            env.respond = () => Promise.reject(new TypeError("blocked"));
            bridge().invoke("cmd", new Uint8Array([1]));
            await env.until(() => env.posted.length === 1, "the post-message");
        } finally {
            for (const undo of restore.reverse()) undo();
        }

        assert.deepEqual(seen, []);
        assert.equal(pageFetchCalls, 0);
        assert.deepEqual(pageHandler, []);
        assert.deepEqual(env.header(env.fetchCalls[0].init.headers, env.expect.headers.invokeKey),
                         [key]);
        assert.equal(JSON.parse(env.posted[0]).__ORIEL_INVOKE_KEY__, key);
    },

    // Nothing the page can reach holds the key: no property value, no function's source text.
    async key_unreachable(env) {
        const key = env.expect.invokeKey;
        const visited = new Set();
        const found = [];
        function walk(value, where) {
            if (typeof value === "string") {
                if (value.includes(key)) found.push(where);
                return;
            }
            if (value === null || (typeof value !== "object" && typeof value !== "function") ||
                visited.has(value)) {
                return;
            }
            visited.add(value);
            if (typeof value === "function" &&
                Function.prototype.toString.call(value).includes(key)) {
                found.push(where + " source");
            }
            for (const name of Reflect.ownKeys(value)) {
                const d = Reflect.getOwnPropertyDescriptor(value, name);
                if ("value" in d) walk(d.value, where + "." + String(name));
                if (d.get) walk(d.get, where + ".get " + String(name));
            }
            walk(Object.getPrototypeOf(value), where + ".[[Prototype]]");
        }
        for (const name of ["ipc", "isOriel", "__ORIEL_BRIDGE__", "__ORIEL_EVENTS__",
                            "__internal_unstable_listeners_function_id__"]) {
            walk(window[name], name);
        }
        for (const name of Reflect.ownKeys(globalThis)) {
            const d = Reflect.getOwnPropertyDescriptor(globalThis, name);
            if (typeof d.value === "string" && d.value.includes(key)) found.push(String(name));
        }
        assert.ok(visited.size > 20, "the walk reached the bridge's objects");
        assert.deepEqual(found, []);
    },

    // The callback table's operations.
    async callback_table(env) {
        const callbacks = bridge().callbacks;
        const calls = [];
        let presentDuringCall = null;
        const once = bridge().transformCallback((data) => {
            presentDuringCall = callbacks.has(once);
            calls.push(["once", data]);
        }, true);
        const kept = bridge().transformCallback((data) => calls.push(["kept", data]), false);
        for (const id of [once, kept]) {
            assert.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff, String(id));
        }
        assert.notEqual(once, kept);

        bridge().runCallback(once, 1);
        bridge().runCallback(kept, 2);
        bridge().runCallback(kept, 3);
        assert.equal(presentDuringCall, false);
        assert.deepEqual(calls, [["once", 1], ["kept", 2], ["kept", 3]]);
        assert.equal(callbacks.has(kept), true);

        bridge().unregisterCallback(kept);
        const size = callbacks.size;
        bridge().runCallback(kept, 4);
        bridge().runCallback(once, 5);
        assert.equal(calls.length, 3);
        assert.equal(callbacks.size, size);
        assert.equal(env.warnings.length, 2);
        assert.ok(env.warnings[0].includes(String(kept)), env.warnings[0]);
        assert.ok(env.warnings[1].includes(String(once)), env.warnings[1]);
    },

    async convert_file_src() {
        const cases = [
            [["a b/c.png"], "asset://localhost/a%20b%2Fc.png"],
            [["/home/u/x y", "asset"], "asset://localhost/%2Fhome%2Fu%2Fx%20y"],
            [["plugin:w|start dragging", "ipc"], "ipc://localhost/plugin%3Aw%7Cstart%20dragging"],
            [["\u00e9?#&", "oriel"], "oriel://localhost/%C3%A9%3F%23%26"],
            [["", "ipc"], "ipc://localhost/"],
        ];
        for (const [args, expected] of cases) {
            assert.equal(bridge().convertFileSrc(...args), expected, JSON.stringify(args));
        }
    },

    // Calls made before the router exists wait and go out, in order, once it does.
    queued_calls: {
        setup(env) {
            const define = Object.defineProperty;
            env.restoreDefine = () => { Object.defineProperty = define; };
            Object.defineProperty = function (target, name, descriptor) {
                if (name === "ipc" && target === globalThis.__ORIEL_BRIDGE__) {
                    env.releaseRouter = () => define(target, name, descriptor);
                    return target;
                }
                return define(target, name, descriptor);
            };
        },
        async run(env) {
            env.restoreDefine();
            assert.equal(bridge().ipc, undefined);
            bridge().invoke("first");
            bridge().invoke("second");
            await env.sleep(130);
            assert.equal(env.fetchCalls.length, 0);
            env.releaseRouter();
            bridge().invoke("third");
            assert.equal(env.fetchCalls.length, 0, "a call overtook the queued ones");
            await env.until(() => env.fetchCalls.length === 3, "the queued calls");
            assert.deepEqual(env.fetchCalls.map((c) => c.url),
                             ["ipc://localhost/first", "ipc://localhost/second",
                              "ipc://localhost/third"]);
            bridge().invoke("fourth");
            assert.equal(env.fetchCalls.length, 4, "a call after the queue drained was held");
        },
    },

    // Presses on drag regions ask for window moves; the refusals reject unhandled promises.
    async drag_region(env) {
        function element(attributes, parent) {
            return {
                attributes: new Set(attributes),
                parent,
                closest(selector) {
                    const match = /^\[([a-z-]+)\]$/.exec(selector);
                    for (let e = this; e; e = e.parent) {
                        if (match && e.attributes.has(match[1])) return e;
                    }
                    return null;
                },
            };
        }
        const region = element(["data-oriel-drag-region"], element([], null));
        const inside = element(["class"], region);
        const outside = element(["class"], region.parent);
        const cases = [
            { target: region, button: 0, detail: 1, command: "plugin:window|start_dragging" },
            { target: inside, button: 0, detail: 1, command: "plugin:window|start_dragging" },
            { target: inside, button: 0, detail: 2,
              command: "plugin:window|internal_toggle_maximize" },
            { target: inside, button: 0, detail: 3, command: "plugin:window|start_dragging" },
            { target: inside, button: 1, detail: 1, command: null },
            { target: inside, button: 2, detail: 1, command: null },
            { target: outside, button: 0, detail: 1, command: null },
            { target: outside, button: 0, detail: 2, command: null },
        ];
        assert.equal((env.listeners.mousedown || []).length, 1);
        const [listener] = env.listeners.mousedown;
        for (const c of cases) {
            const before = env.fetchCalls.length;
            listener({ target: c.target, button: c.button, detail: c.detail });
            const sent = env.fetchCalls.slice(before).map((call) => call.url);
            assert.deepEqual(sent, c.command ? [bridge().convertFileSrc(c.command, "ipc")] : [],
                             JSON.stringify({ button: c.button, detail: c.detail }));
        }
        const expected = cases.filter((c) => c.command).length;
        await env.until(() => env.rejections.length === expected, "the unhandled rejections");
        assert.match(String(env.rejections[0]), /not allowed by ACL$/);
    },

    // The event part and the event family's page object.
    async event_listeners() {
        assert.doesNotThrow(() => window.__internal_unstable_listeners_function_id__(
            { event: "ping", payload: 1 }, [7]));
        assert.doesNotThrow(() => window.__ORIEL_EVENTS__.unregisterListener("ping", 7));

        const received = [];
        const handlerId = bridge().transformCallback((e) => received.push(e));
        const other = bridge().transformCallback(() => received.push("other"));
        window.__internal_unstable_listeners_object_id__ = {
            ping: { 7: { handlerId } },
            pong: { 8: { handlerId: other } },
        };
        const envelope = { event: "ping", id: 7, payload: 1 };
        window.__internal_unstable_listeners_function_id__(envelope, [7, 8]);
        assert.deepEqual(received, [envelope]);

        window.__ORIEL_EVENTS__.unregisterListener("ping", 7);
        assert.equal(bridge().callbacks.has(handlerId), false);
        assert.equal(bridge().callbacks.has(other), true);
        window.__internal_unstable_listeners_function_id__(envelope, [7]);
        assert.equal(received.length, 1);
    },
};

module.exports.WINDOW_LABEL = WINDOW_LABEL;
module.exports.WEBVIEW_LABEL = WEBVIEW_LABEL;
