// The path family's page data: the separators of this system's paths.
(function () {
    "use strict";

    Object.defineProperty(window.__ORIEL_BRIDGE__.plugins, "path", {
        value: Object.freeze({ sep: "/", delimiter: ":" }),
        writable: false,
        configurable: false,
        enumerable: true,
    });
})();
//# sourceURL=oriel://bridge/path.js
