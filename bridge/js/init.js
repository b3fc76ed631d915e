// Marks the page as running inside the shell and creates the page bridge object that the
// following scripts fill in.
(function () {
    "use strict";

    Object.defineProperty(window, "isOriel", {
        value: true,
        writable: false,
        configurable: false,
        enumerable: true,
    });

    if (!Object.prototype.hasOwnProperty.call(window, "__ORIEL_BRIDGE__")) {
        var bridge = {};
        Object.defineProperty(bridge, "plugins", {
            value: {},
            writable: false,
            configurable: false,
            enumerable: true,
        });
        Object.defineProperty(window, "__ORIEL_BRIDGE__", {
            value: bridge,
            writable: false,
            configurable: false,
            enumerable: true,
        });
    }
})();
//# sourceURL=oriel://bridge/init.js
