#pragma once

// Runs page scripts under Node.js, when the build found it, with a stand-in for the page's
// bridge object and console that print what they receive as JSON, one line per call.

#include <gtest/gtest.h>
#include <simdjson.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bridge::testing_node {

inline bool available() {
#ifdef VANTREL_NODE
    return true;
#else
    return false;
#endif
}

// Evaluates `script` (as the page would) and returns what the stand-ins printed, or nothing
// when node is missing or the script does not run. `check` is extra JavaScript run after it
// with the calls in `calls`.
inline std::optional<std::string> run(const std::string& script, const std::string& check = "") {
#ifdef VANTREL_NODE
    // One file per process and call: test cases may run in parallel processes.
    static int counter = 0;
    const std::string path = testing::TempDir() + "bridge_node_eval_" + std::to_string(getpid()) +
                             "_" + std::to_string(counter++) + ".js";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "'use strict';\n"
               "const calls = [];\n"
               "globalThis.window = { __ORIEL_BRIDGE__: { runCallback: (id, value) => "
               "calls.push(['runCallback', id, value]) } };\n"
               "globalThis.console = { error: (...args) => calls.push(['console.error', ...args]) "
               "};\n"
               "(0, eval)(require('fs').readFileSync(0, 'utf8'));\n"
            << check << "\nprocess.stdout.write(JSON.stringify(calls));\n";
    }
    const std::string script_path = path + ".page";
    {
        std::ofstream out(script_path, std::ios::binary | std::ios::trunc);
        out << script;
    }
    std::string command = std::string(VANTREL_NODE) + " " + path + " < " + script_path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    std::array<char, 4096> buffer{};
    while (auto n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    int status = pclose(pipe);
    std::remove(path.c_str());
    std::remove(script_path.c_str());
    if (status != 0) {
        ADD_FAILURE() << "node failed: " << output;
        return std::nullopt;
    }
    return output;
#else
    (void)script;
    (void)check;
    return std::nullopt;
#endif
}

// One call the stand-ins saw: the function's name and its arguments as JSON texts.
struct Call {
    std::string function;
    std::vector<std::string> arguments;
};

inline std::vector<Call> parse_calls(const std::string& output) {
    std::vector<Call> calls;
    simdjson::dom::parser parser;
    simdjson::dom::array list;
    if (parser.parse(output).get(list)) {
        ADD_FAILURE() << "not a list of calls: " << output;
        return calls;
    }
    for (simdjson::dom::element entry : list) {
        Call call;
        bool first = true;
        for (simdjson::dom::element part : entry.get_array()) {
            if (first)
                call.function = std::string(part.get_string().value());
            else
                call.arguments.push_back(simdjson::to_string(part));
            first = false;
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// The UTF-8 text of a JSON string literal.
inline std::string string_value(const std::string& json) {
    simdjson::dom::parser parser;
    std::string_view text;
    if (parser.parse(json).get_string().get(text)) ADD_FAILURE() << "not a JSON string: " << json;
    return std::string(text);
}

}  // namespace bridge::testing_node
