// Records the labels of this page's window and web view on the page bridge object. The file is a
// function expression; the shell calls it with a JSON object literal holding the two labels.
(function (config) {
    "use strict";

    var freeze = Object.freeze;
    var metadata = freeze({
        currentWindow: freeze({ label: config.windowLabel }),
        currentWebview: freeze({ label: config.webviewLabel }),
    });

    Object.defineProperty(window.__ORIEL_BRIDGE__, "metadata", {
        value: metadata,
        writable: false,
        configurable: false,
        enumerable: true,
    });
})
//# sourceURL=oriel://bridge/metadata.js
