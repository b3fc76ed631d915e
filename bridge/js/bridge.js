// The page bridge proper. The file is a function expression; the shell calls it with a JSON object
// literal holding "freezePrototype" (whether to freeze Object.prototype first) and "osName" (the
// reported system name, which decides the form of the URLs that convertFileSrc builds).
//
// Parts, in order: prototype freezing, the pattern, the router, the core, the event part.
(function (config) {
    "use strict";

    var osName = config.osName;
    var bridge = window.__ORIEL_BRIDGE__;
    var defineProperty = Object.defineProperty;
    var freeze = Object.freeze;
    var encodeComponent = encodeURIComponent;
    var getRandomValues = Function.prototype.bind.call(crypto.getRandomValues, crypto);
    var setTimer = setTimeout;
    var warn = Function.prototype.bind.call(console.warn, console);

    function define(target, name, value) {
        defineProperty(target, name, {
            value: value,
            writable: false,
            configurable: false,
            enumerable: true,
        });
    }

    // Prototype freezing, only when the configuration asks for it.
    if (config.freezePrototype === true) {
        freeze(Object.prototype);
    }

    // The pattern part.
    function deepFreeze(value) {
        if (value !== null && typeof value === "object" && !Object.isFrozen(value)) {
            var names = Object.getOwnPropertyNames(value);
            for (var i = 0; i < names.length; i++) {
                deepFreeze(value[names[i]]);
            }
            freeze(value);
        }
        return value;
    }
    define(bridge, "__ORIEL_PATTERN__", deepFreeze({ pattern: "brownfield" }));

    // The router part: under the "brownfield" pattern a call goes straight to the transport.
    define(bridge, "ipc", function ipc(message) {
        bridge.postMessage(message);
    });

    // The core part.
    var callbacks = new Map();

    // Identifiers come from the page's cryptographic random source, drawn 64 at a time: a call
    // takes two, and one draw per call would cost more than the rest of the call's own work.
    var idPool = new Uint32Array(64);
    var idsLeft = 0;
    function freshId() {
        var id;
        do {
            if (idsLeft === 0) {
                getRandomValues(idPool);
                idsLeft = idPool.length;
            }
            id = idPool[--idsLeft];
        } while (callbacks.has(id));
        return id;
    }

    function transformCallback(callback, once) {
        var id = freshId();
        callbacks.set(id, function (data) {
            if (once) {
                callbacks.delete(id);
            }
            return callback && callback(data);
        });
        return id;
    }

    function unregisterCallback(id) {
        callbacks.delete(id);
    }

    function runCallback(id, data) {
        var callback = callbacks.get(id);
        if (callback) {
            callback(data);
        } else {
            warn("[Oriel] Couldn't find callback id " + id + ". This happens when the page was" +
                 " reloaded while a native operation was still running.");
        }
    }

    function convertFileSrc(path, scheme) {
        if (scheme === undefined) {
            scheme = "asset";
        }
        var encoded = encodeComponent(path);
        if (osName === "windows" || osName === "android") {
            return "http://" + scheme + ".localhost/" + encoded;
        }
        return scheme + "://localhost/" + encoded;
    }

    // Calls made before the router exists wait here; the page looks for it every 50 ms.
    var queued = [];
    var waiting = false;

    function flushQueue() {
        if (typeof bridge.ipc !== "function") {
            setTimer(flushQueue, 50);
            return;
        }
        waiting = false;
        var messages = queued;
        queued = [];
        for (var i = 0; i < messages.length; i++) {
            bridge.ipc(messages[i]);
        }
    }

    function send(message) {
        if (!waiting && typeof bridge.ipc === "function") {
            bridge.ipc(message);
            return;
        }
        queued.push(message);
        if (!waiting) {
            waiting = true;
            setTimer(flushQueue, 50);
        }
    }

    function invoke(cmd, payload, options) {
        if (payload === undefined) {
            payload = {};
        }
        return new Promise(function (resolve, reject) {
            var callback = transformCallback(function (result) {
                resolve(result);
                unregisterCallback(error);
            }, true);
            var error = transformCallback(function (reason) {
                reject(reason);
                unregisterCallback(callback);
            }, true);
            send({ cmd: cmd, callback: callback, error: error, payload: payload, options: options });
        });
    }

    define(bridge, "callbacks", callbacks);
    define(bridge, "transformCallback", transformCallback);
    define(bridge, "unregisterCallback", unregisterCallback);
    define(bridge, "runCallback", runCallback);
    define(bridge, "convertFileSrc", convertFileSrc);
    define(bridge, "invoke", invoke);

    // The event part: delivers an event to the listeners registered for its name.
    define(window, "__internal_unstable_listeners_function_id__", function (eventData, ids) {
        var listeners = window.__internal_unstable_listeners_object_id__;
        var forEvent = listeners && eventData ? listeners[eventData.event] : undefined;
        if (!forEvent || !ids) {
            return;
        }
        for (var i = 0; i < ids.length; i++) {
            var entry = forEvent[ids[i]];
            if (entry) {
                runCallback(entry.handlerId, eventData);
            }
        }
    });
})
//# sourceURL=oriel://bridge/bridge.js
