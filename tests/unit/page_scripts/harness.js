// Runs the composed page scripts in a minimal stand-in for a page, then one scenario of
// scenarios.js. Usage: node harness.js <scripts folder> <scenario name>
//
// The folder holds the scripts as NN-all.js / NN-top.js (in installation order) and expect.json
// with the values the shell rendered into them. The stand-in gives the scripts what WebKit gives a
// page: a global "window", fetch, a script-message handler "ipc", crypto and console. The real
// engine is exercised by the end-to-end tests; this only guards the scripts' own logic.
"use strict";

const fs = require("fs");
const path = require("path");
const vm = require("vm");
const scenarios = require("./scenarios.js");

const [folder, name] = process.argv.slice(2);
const scenario = scenarios[name];
if (!scenario) {
    console.error("no scenario named " + name);
    process.exit(2);
}

const expect = JSON.parse(fs.readFileSync(path.join(folder, "expect.json"), "utf8"));
const warn = console.warn.bind(console);

function errorReply(text) {
    return new Response(JSON.stringify(text), {
        status: 200,
        headers: { "Content-Type": "application/json", [expect.headers.response]: "error" },
    });
}

const env = {
    expect,
    fetchCalls: [],
    posted: [],
    warnings: [],
    rejections: [],
    listeners: {},
    // The shell's answer to a custom-scheme request: by default the access gate's refusal.
    respond: (url) => Promise.resolve(errorReply("Command " + url + " not allowed by ACL")),
    errorReply,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    async until(condition, what) {
        for (let i = 0; i < 400; i++) {
            if (condition()) return;
            await env.sleep(5);
        }
        const rejections = env.rejections.map((r) => (r && r.stack) || String(r));
        throw new Error("gave up waiting for " + what + "; unhandled rejections: " +
                        (rejections.join("; ") || "none"));
    },
    // Header lookup by name in any case, as the shell's side reads them.
    header(headers, wanted) {
        const found = Object.keys(headers).filter((n) => n.toLowerCase() === wanted.toLowerCase());
        return found.map((n) => headers[n]);
    },
};

// The members of RequestInit, read (inherited ones included) in the order WebIDL converts them.
const REQUEST_INIT_MEMBERS = [
    "body", "cache", "credentials", "duplex", "headers", "integrity", "keepalive", "method",
    "mode", "priority", "redirect", "referrer", "referrerPolicy", "signal", "window",
];

// Reads the request as an engine's fetch does: every dictionary member by [[Get]], and the headers
// as a sequence of pairs when they are iterable, else as a record.
function readRequestInit(init) {
    const read = { __proto__: null };
    for (const member of REQUEST_INIT_MEMBERS) {
        const value = init[member];
        if (value !== undefined) read[member] = value;
    }
    const given = read.headers;
    const headers = { __proto__: null };
    if (given !== undefined && typeof given[Symbol.iterator] === "function") {
        for (const [name, value] of given) headers[name] = String(value);
    } else if (given !== undefined) {
        for (const name of Reflect.ownKeys(given)) headers[name] = String(given[name]);
    }
    read.headers = headers;
    return read;
}

globalThis.window = globalThis;
Object.defineProperty(globalThis, "fetch", {
    value: function fetch(url, init) {
        const read = readRequestInit(init);
        env.fetchCalls.push({ url: String(url), init: read });
        return env.respond(url, read);
    },
    writable: true,
    configurable: true,
});
globalThis.webkit = {
    messageHandlers: {
        ipc: {
            postMessage(text) {
                env.posted.push(text);
            },
        },
    },
};
globalThis.addEventListener = (type, listener) => {
    (env.listeners[type] = env.listeners[type] || []).push(listener);
};
console.warn = (...args) => env.warnings.push(args.map(String).join(" "));
process.on("unhandledRejection", (reason) => env.rejections.push(reason));

const run = typeof scenario === "function" ? scenario : scenario.run;
if (typeof run !== "function") {
    console.error(name + " is not a scenario");
    process.exit(2);
}
if (scenario.setup) scenario.setup(env);

const frame = scenario.frame || "top";
for (const file of fs.readdirSync(folder).filter((f) => f.endsWith(".js")).sort()) {
    if (frame === "child" && !file.endsWith("-all.js")) continue;
    const source = fs.readFileSync(path.join(folder, file), "utf8");
    vm.runInThisContext(source, { filename: file });
}

run(env).then(
    () => {
        process.stdout.write("scenario " + name + " passed\n");
        process.exit(0);
    },
    (error) => {
        warn(error && error.stack ? error.stack : String(error));
        process.exit(1);
    });
