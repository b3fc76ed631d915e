// Helpers for bridge tests, shared by the test pages.
(function () {
  "use strict";
  // Settles a promise into {ok: value} or {error: reason} within `ms` (or {pending: true}).
  window.__settle = function (promise, ms = 5000) {
    return Promise.race([
      Promise.resolve(promise).then((value) => ({ ok: value }), (reason) => ({ error: String(reason) })),
      new Promise((resolve) => setTimeout(() => resolve({ pending: true }), ms)),
    ]);
  };
  // A call made by hand on the "ipc" scheme, as a hostile page would forge it.
  window.__forge = function (cmd, { key = "", callback = "1", error = "2", type = "application/json",
                                    body = "{}", method = "POST", headers = {} } = {}, ms = 3000) {
    const h = Object.assign({ "Content-Type": type, "Oriel-Callback": callback, "Oriel-Error": error,
                              "Oriel-Invoke-Key": key }, headers);
    for (const name of Object.keys(h)) if (h[name] === null) delete h[name];
    return window.__settle(
      fetch("ipc://localhost/" + encodeURIComponent(cmd), { method, headers: h, body: method === "POST" ? body : undefined })
        .then(async (r) => ({ status: r.status, response: r.headers.get("Oriel-Response"),
                              type: r.headers.get("Content-Type"), acao: r.headers.get("Access-Control-Allow-Origin"),
                              body: await r.text() })),
      ms);
  };
  // Console errors the shell writes into the page.
  window.__consoleErrors = [];
  const error = console.error.bind(console);
  console.error = function (...args) { window.__consoleErrors.push(args.map(String).join(" ")); error(...args); };
})();
