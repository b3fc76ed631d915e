// Runs the web-platform-tests URL data against the parser.
//
// Every *.json file in $URL_TESTDATA_DIR (default: tests/unit/url/data, the copy kept in the
// tree) is read. An array whose objects have "input" and "base" is URL test data: each case
// is parsed (against its base when there is one) and must fail when it says "failure", or
// give every listed component. An array whose objects have "input" and "output" is host
// data: "https://" + input + "/x" must parse to that host, or fail when the output is null.
//
// Cases whose input is listed in url/known_differences.txt are counted apart. The program
// exits with 1 when any other case fails.

#include <simdjson.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

namespace fs = std::filesystem;

// Starts out as passed; each mismatch clears the flag and adds a line to detail, so one case can
// report several wrong fields.
struct Outcome {
    bool passed = true;
    std::string detail;
};

// One line of the known-differences file: a JSON string literal holding the input, then
// the reason. Lines that are empty or start with '#' are comments.
std::map<std::string, std::string> read_known_differences(const fs::path& file) {
    std::map<std::string, std::string> known;
    std::ifstream in(file);
    std::string line;
    simdjson::dom::parser parser;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Finds the closing quote, stepping over a backslash together with the character after it.
        // For "a\"b" the index goes 1, 2, 4, 5 and stops at the last quote, not at the escaped
        // one. A backslash at the very end jumps past the line, which the next check refuses.
        std::size_t end = 1;
        while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
        if (line[0] != '"' || end >= line.size()) {
            std::cerr << "known differences: cannot read line: " << line << '\n';
            continue;
        }
        std::string literal = line.substr(0, end + 1);
        std::string_view input;
        if (parser.parse(literal).get_string().get(input) != simdjson::SUCCESS) {
            std::cerr << "known differences: bad string literal: " << literal << '\n';
            continue;
        }
        std::string reason = line.substr(end + 1);
        // With nothing but blanks after the literal, the search returns npos and the whole text is
        // erased, leaving an empty reason.
        reason.erase(0, reason.find_first_not_of(" \t"));
        // The view points into the parser's buffer, which the next parse reuses, so the key has to
        // be a copy. For a repeated input the first reason stays.
        known.emplace(std::string(input), reason);
    }
    return known;
}

std::string printable(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for being
        // below 0x20.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void compare(Outcome& outcome, std::string_view field, std::string_view expected,
             const std::string& actual) {
    if (expected == actual) return;
    outcome.passed = false;
    outcome.detail += "  " + std::string(field) + ": expected " + printable(expected) + ", got " +
                      printable(actual) + "\n";
}

Outcome run_url_case(simdjson::dom::object test) {
    Outcome outcome;
    std::string_view input;
    if (test["input"].get_string().get(input) != simdjson::SUCCESS) {
        return {false, "  malformed case\n"};
    }
    std::optional<url::URL> base;
    // Tells a base that did not parse from a case without one. Both leave base empty, but only the
    // first must make the whole case a failure; otherwise the input would be parsed on its own and
    // might succeed.
    bool base_failed = false;
    std::string_view base_text;
    if (test["base"].get_string().get(base_text) == simdjson::SUCCESS) {
        base = url::parse(base_text);
        base_failed = !base;
    }
    std::optional<url::URL> result;
    if (!base_failed) result = url::parse(input, base ? &*base : nullptr);

    bool expect_failure = false;
    // Cases that should succeed have no "failure" member, and a failed lookup means just that.
    if (test["failure"].get_bool().get(expect_failure) != simdjson::SUCCESS) {
        expect_failure = false;
    }
    if (expect_failure) {
        if (result) return {false, "  expected failure, got " + printable(result->href()) + "\n"};
        return outcome;
    }
    if (!result) return {false, "  expected success, got failure\n"};

    const std::pair<const char*, std::string> fields[] = {
        {"href", result->href()},
        {"protocol", result->protocol()},
        {"username", result->username},
        {"password", result->password},
        {"host", result->host_string()},
        {"hostname", result->hostname()},
        {"port", result->port_string()},
        {"pathname", result->pathname()},
        {"search", result->search()},
        {"hash", result->hash()},
        {"origin", result->origin_string()},
    };
    for (const auto& [name, actual] : fields) {
        std::string_view expected;
        // Only components the case lists are compared, so data without an "origin", for example,
        // still passes.
        if (test[name].get_string().get(expected) == simdjson::SUCCESS) {
            compare(outcome, name, expected, actual);
        }
    }
    return outcome;
}

// As the WPT host runner does: the host of "https://" + input + "/x".
Outcome run_host_case(simdjson::dom::object test, std::string_view input) {
    Outcome outcome;
    auto result = url::parse("https://" + std::string(input) + "/x");
    std::string_view expected;
    // A null output is not a string, so this lookup fails exactly where the host is meant to be
    // refused.
    if (test["output"].get_string().get(expected) != simdjson::SUCCESS) {
        if (result)
            return {false,
                    "  expected failure, got host " + printable(result->host_string()) + "\n"};
        return outcome;
    }
    if (!result) return {false, "  expected host " + printable(expected) + ", got failure\n"};
    compare(outcome, "host", expected, result->host_string());
    compare(outcome, "hostname", expected, result->hostname());
    // Shows that the input stayed within the host: an input of a/b would give the path /b/x.
    compare(outcome, "pathname", "/x", result->pathname());
    return outcome;
}

}  // namespace

int main() {
    const char* env_dir = std::getenv("URL_TESTDATA_DIR");
    // An empty variable counts as unset. The default directory and the known-differences path are
    // macros that the build has to define.
    const fs::path dir =
        env_dir && *env_dir ? fs::path(env_dir) : fs::path(URL_TESTDATA_DEFAULT_DIR);
    const auto known = read_known_differences(URL_KNOWN_DIFFERENCES_FILE);

    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a missing directory gives an empty range instead of an exception, and
    // the check for no files below reports it.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "no *.json test data in " << dir << '\n';
        return 1;
    }

    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t known_failed = 0;
    std::set<std::string> seen_known;
    simdjson::dom::parser parser;
    for (const fs::path& file : files) {
        simdjson::dom::element document;
        if (auto error = parser.load(file.string()).get(document)) {
            std::cerr << file.filename().string() << ": " << simdjson::error_message(error) << '\n';
            // An unreadable file counts as a failure, so damaged data cannot end in a successful
            // run.
            ++failed;
            continue;
        }
        simdjson::dom::array cases;
        if (document.get_array().get(cases) != simdjson::SUCCESS) continue;
        for (simdjson::dom::element item : cases) {
            simdjson::dom::object test;
            if (item.get_object().get(test) != simdjson::SUCCESS) continue;  // a comment
            std::string_view input;
            if (test["input"].get_string().get(input) != simdjson::SUCCESS) continue;
            Outcome outcome;
            // Asks only whether the member exists. A base of null is still URL data and is parsed
            // without a base, so testing for a string here would drop those cases.
            if (test["base"].error() == simdjson::SUCCESS) {
                outcome = run_url_case(test);
            } else if (test["output"].error() == simdjson::SUCCESS) {
                outcome = run_host_case(test, input);
            } else {
                continue;
            }
            // The lookup uses the input alone, so one entry covers that input in every file and
            // against every base.
            const auto known_entry = known.find(std::string(input));
            if (outcome.passed) {
                ++passed;
                // A listed case that passes is counted as passed and only reported, as a hint that
                // its entry may be out of date; it does not change the exit code.
                if (known_entry != known.end()) {
                    std::cout << "listed as a known difference but passes: " << printable(input)
                              << '\n';
                }
                continue;
            }
            if (known_entry != known.end()) {
                ++known_failed;
                seen_known.insert(known_entry->first);
                continue;
            }
            ++failed;
            std::cout << "FAIL " << file.filename().string() << ": " << printable(input);
            std::string_view base_text;
            if (test["base"].get_string().get(base_text) == simdjson::SUCCESS) {
                std::cout << " against " << printable(base_text);
            }
            std::cout << '\n' << outcome.detail;
        }
    }
    std::cout << known_failed << " known differences\n";
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}
