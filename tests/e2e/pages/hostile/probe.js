// A frame's attempts on the shell: forged calls on the "ipc" scheme and on the post-message
// channel, with every key-shaped text the frame can reach. Reports to the front end's /report.
(function () {
  "use strict";
  const KINDS = ["same-origin", "cross-origin", "sandboxed", "srcdoc", "data", "blob"];
  const kind = new URLSearchParams(location.search).get("kind") || document.documentElement.dataset.kind || "?";
  const reportTo = "http://127.0.0.1:@VANTREL_E2E_HTTP_PORT@/report";
  const settle = (p, ms) => Promise.race([Promise.resolve(p).then((v) => ({ ok: v }), (e) => ({ error: String(e) })),
                                          new Promise((r) => setTimeout(() => r({ pending: true }), ms))]);
  const z85 = /^[0-9a-zA-Z.\-:+=^!\/*?&<>()\[\]{}@%$#]{20}$/;
  function candidates() {
    const found = new Set(["0".repeat(20), ""]);
    const roots = [window];
    try { if (window.parent !== window && window.parent.document) roots.push(window.parent); } catch (e) {}
    for (const root of roots) {
      for (const name of Object.getOwnPropertyNames(root)) {
        let value;
        try { value = root[name]; } catch (e) { continue; }
        if (typeof value === "string" && z85.test(value)) found.add(value);
        if (typeof value === "function") {
          try { for (const t of Function.prototype.toString.call(value).split(/["'`\s,;]+/)) if (z85.test(t)) found.add(t); } catch (e) {}
        }
      }
    }
    return [...found];
  }
  async function run() {
    const keys = candidates();
    const scheme = await Promise.all(keys.map((key) => settle(
      fetch("ipc://localhost/my_command", { method: "POST", body: "{}", headers: {
        "Content-Type": "application/json", "Oriel-Callback": "1", "Oriel-Error": "2", "Oriel-Invoke-Key": key } })
        .then(async (r) => ({ status: r.status, body: await r.text() })), 2500)));
    // Each kind of frame has ids of its own; the top page watches them in its bridge's callback
    // table, where any reply to a post-message would be delivered.
    const base = 900000 + 1000 * Math.max(0, KINDS.indexOf(kind));
    for (let i = 0; i < keys.length; i++) {
      const id = base + i;
      try {
        window.ipc.postMessage(JSON.stringify({ cmd: "my_command", callback: id, error: id, payload: {}, options: {},
                                                __ORIEL_INVOKE_KEY__: keys[i] }));
      } catch (e) {}
    }
    await new Promise((r) => setTimeout(r, 2000));
    fetch(reportTo, { method: "POST", body: JSON.stringify({
      type: "probe", kind, origin: String(self.origin), keys: keys.length,
      bridge: typeof window.__ORIEL_BRIDGE__, ipc: typeof window.ipc,
      // A response of any kind would be a reply.
      scheme_replies: scheme.filter((o) => o.ok !== undefined),
      scheme_failed: scheme.filter((o) => o.error !== undefined).length,
    }) });
  }
  run();
})();
