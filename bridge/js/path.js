// The path family's page data: the separators of this system's paths. The file is a function
// expression; the shell calls it with a JSON object literal holding the two separators.
(function (config) {
    "use strict";

    Object.defineProperty(window.__ORIEL_BRIDGE__.plugins, "path", {
        value: Object.freeze({ sep: config.sep, delimiter: config.delimiter }),
        writable: false,
        configurable: false,
        enumerable: true,
    });
})
//# sourceURL=oriel://bridge/path.js
