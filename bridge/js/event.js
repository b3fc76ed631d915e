// The event family's page object. Listeners live under the listener object, keyed by event name
// and then by listener id, each entry holding the id of its callback in the callback table.
(function () {
    "use strict";

    var bridge = window.__ORIEL_BRIDGE__;
    var hasOwn = Object.prototype.hasOwnProperty;

    function unregisterListener(event, eventId) {
        var listeners = window.__internal_unstable_listeners_object_id__;
        var forEvent = listeners && hasOwn.call(listeners, event) ? listeners[event] : undefined;
        if (!forEvent || !hasOwn.call(forEvent, eventId)) {
            return;
        }
        var entry = forEvent[eventId];
        delete forEvent[eventId];
        if (entry) {
            bridge.unregisterCallback(entry.handlerId);
        }
    }

    Object.defineProperty(window, "__ORIEL_EVENTS__", {
        value: Object.freeze({ unregisterListener: unregisterListener }),
        writable: false,
        configurable: false,
        enumerable: true,
    });
})();
//# sourceURL=oriel://bridge/event.js
