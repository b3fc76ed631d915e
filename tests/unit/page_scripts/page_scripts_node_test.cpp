// The page scripts run through node: every composed script must parse, and scenarios.js drives
// their logic in a small stand-in for a page (harness.js). The real engine is the end-to-end
// tests' job; these catch mistakes in the scripts without a display.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/js/page_scripts.hpp"
#include "bridge/names.hpp"

namespace {

namespace fs = std::filesystem;

// Only letters and digits, so the same text can go unescaped into expect.json and be compared
// there with what the transport script was rendered with.
constexpr std::string_view k_key = "Zq7TkR2mW9xLp4Vb8nHc";
// The same labels as WINDOW_LABEL and WEBVIEW_LABEL in scenarios.js.
const std::string k_window_label = "main\"</script>\xE2\x80\xA8<!--";
// Together with the window label this puts a backslash, a single quote, an ampersand, a newline
// and U+2029 through rendering. Changing either label here without scenarios.js makes the two
// sides expect different values.
const std::string k_webview_label = "view\\\xE2\x80\xA9&'\n";

// An exit_code of -1 means the command could not be started or did not exit normally, so neither
// case can pass for a success.
struct Outcome {
    int exit_code = -1;
    std::string output;
};

// Makes one shell word of the text. Inside single quotes the shell expands nothing, so only the
// quote itself needs work: it closes the word, adds an escaped quote and opens the word again,
// turning it's into 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs the command through the shell and folds stderr into stdout, so a syntax error printed by
// node ends up in the failure message of the test.
Outcome run(const std::string& command) {
    Outcome outcome;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0, before pclose. Closing the pipe while the child still writes
    // could kill it with a signal and change the status.
    while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        outcome.output.append(buffer.data(), n);
    }
    int status = pclose(pipe);
    // WEXITSTATUS has a meaning only after a normal exit; a child ended by a signal is reported as
    // -1.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Asks the shell itself, which exits with 0 only when it finds the command. The tests skip rather
// than fail when it does not.
bool node_available() {
    return run("command -v node").exit_code == 0;
}

// Owns one fresh folder and deletes it with its contents. An empty path means creation failed, so
// the tests assert on it before writing. Copying is disabled because two owners would remove the
// same folder.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so it needs a mutable buffer, and the string
        // holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "page-scripts-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempDir() {
        // With an error_code, remove_all reports a failed deletion through it and not by a
        // filesystem exception, which must not leave a destructor.
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Pads the index to two digits so that sorting by name gives the composition order for up to 100
// scripts. The suffix carries the frame choice: index 0 for all frames becomes 00-all.js, index 3
// for the top frame 03-top.js.
std::string file_name(std::size_t index, const bridge::UserScript& script) {
    std::string name = std::to_string(index);
    if (name.size() < 2) name.insert(0, "0");
    return name + (script.frames == bridge::UserScript::Frames::All ? "-all.js" : "-top.js");
}

// Writes the composed scripts and the values rendered into them for harness.js.
std::vector<fs::path> write_scripts(const fs::path& folder, bool freeze_prototype) {
    std::vector<std::string> families(std::begin(bridge::k_builtin_families),
                                      std::end(bridge::k_builtin_families));
    auto transport = bridge::render_transport_script(k_key, bridge::k_reported_os_name,
                                                     bridge::k_channel_fetch_command);
    auto scripts = bridge::compose_page_scripts(transport, k_window_label, k_webview_label,
                                                families, freeze_prototype);
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        paths.push_back(folder / file_name(i, scripts[i]));
        write_file(paths.back(), scripts[i].source);
    }
    // Plain ASCII names and key: quoting them is enough to make JSON.
    auto q = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
    write_file(folder / "expect.json",
               "{\"invokeKey\":" + q(k_key) + ",\"headers\":{\"callback\":" +
                   q(bridge::k_callback_header) + ",\"error\":" + q(bridge::k_error_header) +
                   ",\"invokeKey\":" + q(bridge::k_invoke_key_header) +
                   ",\"response\":" + q(bridge::k_response_header) + "}}");
    return paths;
}

TEST(PageScriptsInNode, EveryComposedScriptParses) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (bool freeze : {false, true}) {
        // The call runs once, before the loop body, so the whole set is on disk when the first
        // file is checked. The second pass writes to the same folder again, after the first pass
        // has been checked.
        for (const auto& path : write_scripts(dir.path(), freeze)) {
            // The --check option makes node parse the file without running it, so no page objects
            // are needed here.
            auto outcome = run("node --check " + quoted(path.string()));
            EXPECT_EQ(outcome.exit_code, 0) << path.filename() << "\n" << outcome.output;
        }
    }
}

// The name goes unquoted into the shell command and also becomes part of the test name, so keep it
// to letters, digits and underscores.
struct Scenario {
    const char* name;
    bool freeze_prototype = false;
};

void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

class PageScriptScenario : public testing::TestWithParam<Scenario> {};

TEST_P(PageScriptScenario, Passes) {
    if (!node_available()) GTEST_SKIP() << "node is not installed";
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    write_scripts(dir.path(), GetParam().freeze_prototype);
    auto harness = fs::path(VANTREL_PAGE_SCRIPTS_TEST_DIR) / "harness.js";
    auto outcome = run("node " + quoted(harness.string()) + " " + quoted(dir.path().string()) +
                       " " + GetParam().name);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    // An exit code of 0 is not enough: a harness that stops early without an error could return it
    // too. The scenario's own closing message must be there as well.
    EXPECT_NE(outcome.output.find(std::string("scenario ") + GetParam().name + " passed"),
              std::string::npos)
        << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(
    Logic, PageScriptScenario,
    testing::Values(Scenario{"page_objects"}, Scenario{"prototype_frozen", true},
                    Scenario{"child_frame"}, Scenario{"scheme_request"}, Scenario{"reply_kinds"},
                    Scenario{"binary_payloads"}, Scenario{"post_message_fallback"},
                    Scenario{"hostile_page"}, Scenario{"key_unreachable"},
                    Scenario{"callback_table"}, Scenario{"convert_file_src"},
                    Scenario{"queued_calls"}, Scenario{"drag_region"}, Scenario{"event_listeners"}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
