// Alt+Left and Alt+Right go back and forward in the window's history when the page leaves them.
// The engine counts arrow keys as handled by its own scrolling, so the window never gets them
// back as unhandled keys; this script runs in a script world of the shell's own, out of the
// page's reach, and tells the shell once a key's dispatch is over and nothing cancelled it.
(function () {
  "use strict";
  window.addEventListener(
    "keydown",
    (event) => {
      if (!event.isTrusted || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) {
        return;
      }
      if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
      const direction = event.key === "ArrowLeft" ? "back" : "forward";
      // After every listener of the page has seen the key.
      setTimeout(() => {
        if (!event.defaultPrevented) window.webkit.messageHandlers.historyKeys.postMessage(direction);
      }, 0);
    },
    true,
  );
})();
//# sourceURL=vantrel-history-keys.js
