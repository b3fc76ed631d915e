// The development front end's terminal page: one xterm.js terminal filling the window, joined
// to a shell on the server over a WebSocket at /pty on this page's own origin.
//
// Wire protocol (both directions are one WebSocket):
//   page -> server  binary frame: bytes typed or pasted, for the shell's input
//                   text frame:   {"type":"resize","cols":N,"rows":M}
//   server -> page  binary frame: bytes the shell wrote to its terminal
// The server closes the socket when the shell exits.
(function () {
  "use strict";

  const theme = {
    background: "#101318",
    foreground: "#d7dae0",
    cursor: "#f0c674",
    cursorAccent: "#101318",
    selectionBackground: "#3a4556",
    black: "#1d2026",
    red: "#e06c75",
    green: "#98c379",
    yellow: "#e5c07b",
    blue: "#61afef",
    magenta: "#c678dd",
    cyan: "#56b6c2",
    white: "#d7dae0",
    brightBlack: "#5c6370",
    brightRed: "#ef8b93",
    brightGreen: "#b5e08e",
    brightYellow: "#f2d49b",
    brightBlue: "#8cc7ff",
    brightMagenta: "#dc9cf0",
    brightCyan: "#7fd3dd",
    brightWhite: "#ffffff",
  };

  // A steady cursor: a blinking one would repaint the page twice a second while nothing happens.
  const term = new Terminal({
    cursorBlink: false,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
    fontSize: 14,
    scrollback: 5000,
    theme: theme,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById("terminal"));
  useRenderer(wantedRenderer());

  // The renderer: "webgl" (xterm.js's WebGL addon, as hosted terminals draw) or "dom". The
  // page's ?renderer= wins over the server's default (the <html> element's data-renderer). A
  // browser without WebGL 2 makes the addon fail to load, and a lost context disposes of it;
  // either way the terminal goes on with its DOM renderer. The renderer in use is kept in
  // data-active-renderer.
  function wantedRenderer() {
    const asked = new URLSearchParams(location.search).get("renderer");
    if (asked === "webgl" || asked === "dom") {
      return asked;
    }
    return document.documentElement.dataset.renderer === "dom" ? "dom" : "webgl";
  }

  function useRenderer(name) {
    let active = "dom";
    if (name === "webgl" && typeof WebglAddon !== "undefined") {
      try {
        const webgl = new WebglAddon.WebglAddon();
        webgl.onContextLoss(function () {
          webgl.dispose();
          document.documentElement.dataset.activeRenderer = "dom";
        });
        term.loadAddon(webgl);
        active = "webgl";
      } catch {
        active = "dom";
      }
    }
    document.documentElement.dataset.activeRenderer = active;
  }

  const encoder = new TextEncoder();
  let socket = null;
  let ended = false;

  function sendResize() {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(JSON.stringify({ type: "resize", cols: term.cols, rows: term.rows }));
    }
  }

  function refit() {
    try {
      fit.fit();
    } catch {
      // The container has no size yet (window still mapping); the next resize event refits.
    }
  }

  function connect() {
    ended = false;
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    socket = new WebSocket(scheme + "//" + location.host + "/pty");
    socket.binaryType = "arraybuffer";
    socket.onopen = function () {
      refit();
      sendResize();
      term.focus();
    };
    socket.onmessage = function (event) {
      if (typeof event.data !== "string") {
        term.write(new Uint8Array(event.data));
      }
    };
    socket.onclose = function () {
      socket = null;
      ended = true;
      term.write("\r\n\x1b[2m[session ended: press Enter to start a new one]\x1b[0m\r\n");
    };
  }

  function sendBytes(bytes) {
    if (socket && socket.readyState === WebSocket.OPEN) {
      socket.send(bytes);
    }
  }

  // Keystrokes and pastes (xterm.js turns a paste event into onData, bracketed when the shell
  // asked for it); Ctrl+C arrives here as "\x03" and goes to the shell like any other key.
  term.onData(function (data) {
    if (ended) {
      if (data === "\r") {
        term.write("\r\n");
        connect();
      }
      return;
    }
    sendBytes(encoder.encode(data));
  });
  // Mouse reports in the legacy encoding: one byte per character, not UTF-8.
  term.onBinary(function (data) {
    if (ended) {
      return;
    }
    const bytes = new Uint8Array(data.length);
    for (let i = 0; i < data.length; ++i) {
      bytes[i] = data.charCodeAt(i) & 0xff;
    }
    sendBytes(bytes);
  });
  term.onResize(sendResize);
  window.addEventListener("resize", refit);

  refit();
  connect();
})();
//# sourceURL=terminal.js
