// The post-message shim, installed in every frame. It gives the page a global "ipc" whose one
// function hands a text to the shell's script-message handler named "ipc". The handler is taken
// when the document is created, before any page script runs, so a page that later replaces
// window.webkit cannot step between its own calls and the shell.
(function () {
    "use strict";

    var bind = Function.prototype.bind;
    var toText = String;
    var captured = null;

    function handlerPost() {
        if (captured !== null) {
            return captured;
        }
        var handlers = window.webkit && window.webkit.messageHandlers;
        var handler = handlers && handlers.ipc;
        if (handler && typeof handler.postMessage === "function") {
            captured = bind.call(handler.postMessage, handler);
        }
        return captured;
    }
    handlerPost();

    function postMessage(text) {
        var post = handlerPost();
        if (post === null) {
            throw new Error("the shell's ipc message handler is not available");
        }
        post(toText(text));
    }

    Object.defineProperty(window, "ipc", {
        value: Object.freeze({ postMessage: postMessage }),
        writable: false,
        configurable: false,
        enumerable: false,
    });
})();
//# sourceURL=oriel://bridge/ipc_shim.js
