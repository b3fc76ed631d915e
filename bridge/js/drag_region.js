// The window family's drag regions: a left-button press inside an element marked with the
// drag-region attribute (on it or on an ancestor) asks the shell to move the window, and a double
// click asks it to toggle maximising. The returned promises are deliberately left unhandled.
(function () {
    "use strict";

    var selector = "[data-oriel-drag-region]";

    window.addEventListener("mousedown", function (event) {
        if (event.button !== 0) {
            return;
        }
        var target = event.target;
        if (!target || typeof target.closest !== "function" || target.closest(selector) === null) {
            return;
        }
        var invoke = window.__ORIEL_BRIDGE__.invoke;
        if (event.detail === 2) {
            invoke("plugin:window|internal_toggle_maximize");
        } else {
            invoke("plugin:window|start_dragging");
        }
    });
})();
//# sourceURL=oriel://bridge/drag_region.js
