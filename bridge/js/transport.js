// The transport: sends one call to the shell, over the "ipc" custom scheme first and over the
// post-message channel once the scheme has failed in this page.
//
// The file is a function expression; the shell calls it once per document with a JSON object
// literal holding the run's invoke key, the reported system name and the channel fetch command.
// The key therefore lives only in this closure: it is in no page object, and it is not in the
// source text of any function the page can reach (the call's argument is outside every function).
//
// Every built-in used on the way to the shell is taken when the document is created, before any
// page script runs. Objects that carry the key never reach code the page could have replaced:
// they have no prototype (so no getter on Object.prototype sees them), the key is quoted on its own
// with the untouched JSON.stringify, and nothing is called through .call or .apply.
(function (config) {
    "use strict";

    var invokeKey = config.invokeKey;
    var osName = config.osName;
    var channelFetchCommand = config.channelFetchCommand;

    var toIpcKey = "__ORIEL_TO_IPC__";
    var responseHeader = "Oriel-Response";
    var reservedHeaders = {
        __proto__: null,
        "content-type": true,
        "oriel-callback": true,
        "oriel-error": true,
        "oriel-invoke-key": true,
    };

    var bridge = window.__ORIEL_BRIDGE__;
    var bind = Function.prototype.bind;
    var fetchFn = bind.call(window.fetch, window);
    var stringify = JSON.stringify;
    var toText = String;
    var arrayFrom = Array.from;
    var isArray = Array.isArray;
    var objectKeys = Object.keys;
    var fromEntries = Object.fromEntries;
    var isView = ArrayBuffer.isView;
    var ArrayBufferCtor = ArrayBuffer;
    var MapCtor = Map;
    var Uint8ArrayCtor = Uint8Array;
    var symbolIterator = Symbol.iterator;
    var warn = bind.call(console.warn, console);
    // The shim runs first in every frame; its "ipc" is read-only and frozen.
    var ipcPost = window.ipc ? window.ipc.postMessage : null;

    // Set once the custom scheme has failed in this page; every later call goes by post-message.
    var customProtocolIpcBlocked = false;

    function isBinary(value) {
        return value instanceof ArrayBufferCtor || isView(value) || isArray(value);
    }

    // The JSON replacer of both transports: a Map becomes a plain object of its entries, bytes
    // become arrays of numbers, and an object with a to-IPC method is replaced by its result.
    function replacer(key, value) {
        if (value instanceof MapCtor) {
            return fromEntries(value);
        }
        if (value instanceof Uint8ArrayCtor) {
            return arrayFrom(value);
        }
        if (value instanceof ArrayBufferCtor) {
            return arrayFrom(new Uint8ArrayCtor(value));
        }
        if (value !== null && typeof value === "object" && typeof value[toIpcKey] === "function") {
            return value[toIpcKey]();
        }
        return value;
    }

    // Whether the replacer could change anything in `value`. Without one JSON.stringify keeps
    // its fast path, which matters for large payloads. The search looks at a bounded number of
    // values and answers yes when it runs out, so it never costs more than it can save.
    var scanLimit = 4096;
    function needsReplacer(value) {
        var pending = [value];
        var seen = 0;
        while (pending.length > 0) {
            var item = pending.pop();
            if (item === null || typeof item !== "object") {
                continue;
            }
            if (++seen > scanLimit || item instanceof MapCtor || item instanceof Uint8ArrayCtor ||
                item instanceof ArrayBufferCtor || typeof item[toIpcKey] === "function" ||
                typeof item.toJSON === "function") {
                return true;
            }
            if (isArray(item)) {
                if (item.length > scanLimit) {
                    return true;
                }
                for (var i = 0; i < item.length; i++) {
                    if (item[i] !== null && typeof item[i] === "object") {
                        pending.push(item[i]);
                    }
                }
            } else {
                var names = objectKeys(item);
                for (var j = 0; j < names.length; j++) {
                    var member = item[names[j]];
                    if (member !== null && typeof member === "object") {
                        pending.push(member);
                    }
                }
            }
        }
        return false;
    }

    function toJson(value) {
        return needsReplacer(value) ? stringify(value, replacer) : stringify(value);
    }

    // The options' headers as a record without a prototype, the four headers of the shell left out
    // whatever their case. Only the page's own objects are touched here.
    function optionHeaders(options) {
        var out = { __proto__: null };
        var given = options ? options.headers : undefined;
        if (given === undefined || given === null) {
            return out;
        }
        var add = function (name, value) {
            name = toText(name);
            if (!reservedHeaders[name.toLowerCase()]) {
                out[name] = toText(value);
            }
        };
        if (typeof given[symbolIterator] === "function") {
            for (var pair of given) {
                add(pair[0], pair[1]);
            }
        } else {
            var names = objectKeys(given);
            for (var i = 0; i < names.length; i++) {
                add(names[i], given[names[i]]);
            }
        }
        return out;
    }

    function readBody(response) {
        var type = toText(response.headers.get("Content-Type") || "");
        var comma = type.indexOf(",");
        var essence = (comma === -1 ? type : type.slice(0, comma)).trim();
        if (essence === "application/json") {
            return response.json();
        }
        if (essence === "text/plain") {
            return response.text();
        }
        return response.arrayBuffer();
    }

    // A binary payload as a request body. A plain array of numbers goes as those bytes: handed to
    // fetch unchanged it would be sent as the text "1,2,3".
    function binaryBody(payload) {
        return isArray(payload) ? new Uint8ArrayCtor(payload) : payload;
    }

    function sendByCustomScheme(message) {
        var binary = isBinary(message.payload);
        var headers = optionHeaders(message.options);
        headers["Content-Type"] = binary ? "application/octet-stream" : "application/json";
        headers["Oriel-Callback"] = toText(message.callback);
        headers["Oriel-Error"] = toText(message.error);
        headers["Oriel-Invoke-Key"] = invokeKey;
        var init = {
            __proto__: null,
            method: "POST",
            body: binary ? binaryBody(message.payload) : toJson(message.payload),
            headers: headers,
        };
        fetchFn(bridge.convertFileSrc(message.cmd, "ipc"), init).then(
            function (response) {
                var id = response.headers.get(responseHeader) === "ok" ? message.callback
                                                                        : message.error;
                return readBody(response).then(function (body) {
                    bridge.runCallback(id, body);
                });
            },
            function (reason) {
                warn("[Oriel] IPC custom protocol failed, falling back to postMessage:", reason);
                customProtocolIpcBlocked = true;
                sendByPostMessage(message);
            });
    }

    // The post-message message. Its members are written one by one so that the key is quoted on
    // its own; the text is what JSON.stringify with the replacer would give for the whole object.
    function sendByPostMessage(message) {
        var options = {};
        if (message.options !== null && typeof message.options === "object") {
            var own = objectKeys(message.options);
            for (var i = 0; i < own.length; i++) {
                options[own[i]] = message.options[own[i]];
            }
        }
        options.customProtocolIpcBlocked = customProtocolIpcBlocked;
        var payload = toJson(message.payload);
        var text = "{\"cmd\":" + stringify(toText(message.cmd)) +
                   ",\"callback\":" + stringify(message.callback) +
                   ",\"error\":" + stringify(message.error) +
                   ",\"payload\":" + (payload === undefined ? "null" : payload) +
                   ",\"options\":" + toJson(options) +
                   ",\"__ORIEL_INVOKE_KEY__\":" + stringify(invokeKey) + "}";
        (ipcPost || window.ipc.postMessage)(text);
    }

    function postMessage(message) {
        if (!customProtocolIpcBlocked &&
            (osName !== "android" || message.cmd === channelFetchCommand)) {
            sendByCustomScheme(message);
        } else {
            sendByPostMessage(message);
        }
    }

    Object.defineProperty(bridge, "postMessage", {
        value: postMessage,
        writable: false,
        configurable: false,
        enumerable: true,
    });
})
//# sourceURL=oriel://bridge/transport.js
