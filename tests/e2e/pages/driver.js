// Test driver for pages on the loopback front end: reports what the page sees and runs the
// scripts the test queues (each an async function body), posting back their outcome.
(function () {
  "use strict";
  const report = (data) =>
    fetch("/report", { method: "POST", body: JSON.stringify(data) }).catch(() => {});
  window.__report = report;

  // Each document is an instance of its own; the test addresses its scripts to one.
  const instance = Math.random().toString(36).slice(2) + Date.now().toString(36);
  window.__instance = instance;
  report({
    type: "hello",
    instance,
    page: document.documentElement.dataset.page || location.pathname,
    href: location.href,
    top: window === window.top,
    isOriel: window.isOriel === true,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    devicePixelRatio: window.devicePixelRatio,
  });

  async function poll() {
    for (;;) {
      let command = null;
      try {
        const response = await fetch("/command?page=" + instance, { cache: "no-store" });
        if (response.status === 200) command = await response.json();
      } catch (e) {
        await new Promise((r) => setTimeout(r, 200));
        continue;
      }
      if (!command) continue;
      let outcome;
      try {
        const body = new Function("return (async () => {" + command.script + "\n})()");
        outcome = { id: command.id, value: await body() };
      } catch (e) {
        outcome = { id: command.id, error: String(e && e.stack ? e.stack : e) };
      }
      await fetch("/result", { method: "POST", body: JSON.stringify(outcome) }).catch(() => {});
    }
  }
  if (window === window.top && !document.documentElement.dataset.nodriver) poll();
})();
