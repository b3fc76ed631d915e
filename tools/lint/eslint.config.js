// The lint rules for the project's JavaScript: the page scripts of the bridge (bridge/js/) and
// the local web terminal's page (tools/dev-frontend/web/). Both run in a browser page; neither
// is a module. Run through tools/lint.sh.
"use strict";

const js = require("@eslint/js");
const globals = require("globals");

module.exports = [
    js.configs.recommended,
    {
        files: ["bridge/js/*.js", "tools/dev-frontend/web/*.js"],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: "script",
            globals: { ...globals.browser },
        },
        rules: {
            eqeqeq: ["error", "always", { null: "ignore" }],
            "no-implicit-globals": "error",
            "no-shadow": "error",
            "no-var": "off",
            strict: ["error", "function"],
        },
    },
    {
        files: ["tools/dev-frontend/web/*.js"],
        languageOptions: { globals: { Terminal: "readonly", FitAddon: "readonly", WebglAddon: "readonly" } },
    },
];
