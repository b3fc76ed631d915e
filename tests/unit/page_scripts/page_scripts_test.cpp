/*
 * Checks the text of the scripts that the bridge composes for a page: their order, their frames
 * and the values rendered into them. A template file holds a function expression, and rendering
 * appends a call with one JSON argument before the sourceURL line. The helpers undo that step:
 * template_code gives the unchanged function, call_argument cuts out the JSON, and string_member
 * reads it back with simdjson. The tests can therefore compare values as a parser sees them, apart
 * from the raw text that must stay inside its literals.
 */
#include "bridge/js/page_scripts.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/js/embedded_scripts.hpp"
#include "bridge/names.hpp"

namespace {

using bridge::UserScript;
using Frames = UserScript::Frames;

// Has no character that JSON would escape, so a plain text search finds it wherever it was
// rendered.
constexpr std::string_view k_key = "Zq7TkR2mW9xLp4Vb8nHc";
constexpr std::string_view k_source_url = "//# sourceURL=";

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The code of a function-expression script file, without its sourceURL line and trailing blanks.
std::string_view template_code(std::string_view file) {
    // Cuts at the last marker. If there is none, rfind gives npos and substr keeps the whole text.
    auto code = file.substr(0, file.rfind(k_source_url));
    while (!code.empty() && (code.back() == '\n' || code.back() == ' ')) code.remove_suffix(1);
    return code;
}

// The JSON argument that rendering appended to a function-expression script file.
std::string call_argument(std::string_view rendered, std::string_view file) {
    auto code = template_code(file);
    EXPECT_EQ(rendered.substr(0, code.size()), code);
    // Searches from the back for the closing characters together with the sourceURL line, so a
    // ");" inside a rendered value is not mistaken for the end of the call.
    auto end = rendered.rfind(");\n//# sourceURL=");
    EXPECT_NE(end, std::string_view::npos);
    EXPECT_EQ(rendered[code.size()], '(');
    // Skips the opening parenthesis and stops before the closing one. With 10 characters of code
    // and the end found at 30, it takes 19 characters, from 11 to 29.
    return std::string(rendered.substr(code.size() + 1, end - code.size() - 1));
}

// Parses `json` as one object and returns its string member `name`.
std::string string_member(const std::string& json, const char* name) {
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    EXPECT_EQ(parser.parse(json).get(document), simdjson::SUCCESS) << json;
    std::string_view value;
    EXPECT_EQ(document[name].get_string().get(value), simdjson::SUCCESS) << name << " in " << json;
    // The view points into memory owned by the parser, which dies on return, so the result has to
    // be a copy.
    return std::string(value);
}

std::vector<std::string> builtin_families() {
    return {std::begin(bridge::k_builtin_families), std::end(bridge::k_builtin_families)};
}

TEST(TransportScript, HoldsTheKeyOnceAsAJsonLiteralOutsideTheFunction) {
    auto rendered = bridge::render_transport_script(k_key, bridge::k_reported_os_name,
                                                    bridge::k_channel_fetch_command);
    // The two counts work as a pair: one occurrence in total and one between double quotes means
    // that the key appears nowhere outside its literal.
    EXPECT_EQ(count(rendered, k_key), 1u);
    EXPECT_EQ(count(rendered, "\"" + std::string(k_key) + "\""), 1u);
    // The function's own source, which toString() would show the page, is the file unchanged.
    auto code = template_code(bridge::scripts::k_transport_js);
    EXPECT_EQ(count(code, k_key), 0u);
    auto argument = call_argument(rendered, bridge::scripts::k_transport_js);
    EXPECT_EQ(string_member(argument, "invokeKey"), k_key);
#ifdef _WIN32
    EXPECT_EQ(string_member(argument, "osName"), "windows");
#else
    EXPECT_EQ(string_member(argument, "osName"), "linux");
#endif
    auto fetch_command = string_member(argument, "channelFetchCommand");
    EXPECT_EQ(fetch_command, bridge::k_channel_fetch_command);
    // Comparing with the constant alone would still pass if the constant changed. The fixed length
    // catches a change of size.
    EXPECT_EQ(fetch_command.size(), 30u);
    // The text ends in a newline, so the search starts one character before it and finds the break
    // in front of the last line.
    EXPECT_EQ(rendered.substr(rendered.rfind('\n', rendered.size() - 2) + 1),
              "//# sourceURL=oriel://bridge/transport.js\n");
}

// The two strings differ only for invalid UTF-8, where replacement characters come back in place
// of the bad bytes.
struct HostileCase {
    const char* name;
    std::string value;
    std::string parsed;  // what the page reads back
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileValues : public testing::TestWithParam<HostileCase> {};

// No value can end the literal, the script or the script line; the page reads back the value
// (invalid UTF-8 turned into U+FFFD).
TEST_P(HostileValues, StayInsideTheirLiterals) {
    const auto& c = GetParam();
    // The same hostile text fills every slot, the key and system name included, so each one must
    // be escaped by the renderer.
    auto transport = bridge::render_transport_script(c.value, c.value, c.value);
    auto scripts = bridge::compose_page_scripts(transport, c.value, c.value, {}, false);
    // With no families only the fixed scripts remain: shim, init, transport, metadata and bridge.
    // The metadata script is read at index 3 below, so the count is asserted first.
    ASSERT_EQ(scripts.size(), 5u);
    // Pairs a rendered script with its template and the members to read back. The views borrow
    // from transport and scripts, which outlive the loop.
    struct Rendered {
        std::string_view text;
        std::string_view file;
        std::vector<const char*> members;
    };
    for (const auto& r : {Rendered{transport,
                                   bridge::scripts::k_transport_js,
                                   {"invokeKey", "osName", "channelFetchCommand"}},
                          Rendered{scripts[3].source,
                                   bridge::scripts::k_metadata_js,
                                   {"windowLabel", "webviewLabel"}}}) {
        auto argument = call_argument(r.text, r.file);
        // Without a raw angle bracket neither a closing script tag nor an HTML comment opener can
        // appear, whatever the value was.
        EXPECT_EQ(argument.find('<'), std::string::npos) << argument;
        EXPECT_EQ(argument.find('>'), std::string::npos) << argument;
        // U+2028 and U+2029 count as line ends in JavaScript source, so as raw bytes they could
        // end a line in the middle of the argument.
        EXPECT_EQ(argument.find("\xE2\x80\xA8"), std::string::npos) << argument;
        EXPECT_EQ(argument.find("\xE2\x80\xA9"), std::string::npos) << argument;
        EXPECT_EQ(argument.find('\n'), std::string::npos) << argument;
        for (const char* member : r.members) {
            // Escaping must also lose nothing: after parsing, the value has to be the one passed
            // in, apart from the replaced bytes.
            EXPECT_EQ(string_member(argument, member), c.parsed) << member;
        }
    }
}

// The Quotes value tries to close the string, the object and the call, run code, and open a new
// call so that the rest still parses. In InvalidUtf8, FF is never a valid byte and C3 is a lead
// byte with nothing after it, so each becomes one U+FFFD while the quote between them is kept.
INSTANTIATE_TEST_SUITE_P(
    Rendering, HostileValues,
    testing::Values(HostileCase{"Quotes", R"(a"}); alert(1); ({")", R"(a"}); alert(1); ({")"},
                    HostileCase{"ScriptTag", "</script><script>alert(1)</script>",
                                "</script><script>alert(1)</script>"},
                    HostileCase{"Comment", "<!-- x -->", "<!-- x -->"},
                    HostileCase{"LineSeparators", "a\xE2\x80\xA8//\xE2\x80\xA9z",
                                "a\xE2\x80\xA8//\xE2\x80\xA9z"},
                    HostileCase{"Newline", "a\n//b\\", "a\n//b\\"},
                    HostileCase{"InvalidUtf8", "a\xFF\"\xC3", "a\xEF\xBF\xBD\"\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The expected table fixes the position as well as the content. The shim is the sole entry for all
// frames; the others are for the top frame. Inserting a script moves the indexes 2 to 5 that these
// tests use.
TEST(ComposePageScripts, InstallsTheShimEverywhereThenTheBridgeThenFamiliesInOrder) {
    auto transport = bridge::render_transport_script(k_key, bridge::k_reported_os_name,
                                                     bridge::k_channel_fetch_command);
    auto scripts =
        bridge::compose_page_scripts(transport, "main", "main", builtin_families(), false);
    struct Expected {
        std::string_view source_url;
        Frames frames;
    };
    const Expected expected[] = {
        {"oriel://bridge/ipc_shim.js", Frames::All},
        {"oriel://bridge/init.js", Frames::Top},
        {"oriel://bridge/transport.js", Frames::Top},
        {"oriel://bridge/metadata.js", Frames::Top},
        {"oriel://bridge/bridge.js", Frames::Top},
        {"oriel://bridge/path.js", Frames::Top},
        {"oriel://bridge/event.js", Frames::Top},
        {"oriel://bridge/drag_region.js", Frames::Top},
    };
    ASSERT_EQ(scripts.size(), std::size(expected));
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const auto& source = scripts[i].source;
        // Takes the last line with its newline, by starting the search before the final character.
        auto last_line = source.substr(source.rfind('\n', source.size() - 2) + 1);
        EXPECT_EQ(last_line, std::string(k_source_url) + std::string(expected[i].source_url) + "\n")
            << "script " << i;
        EXPECT_EQ(scripts[i].frames, expected[i].frames) << expected[i].source_url;
        EXPECT_NE(source.find("\"use strict\";"), std::string::npos) << expected[i].source_url;
    }
    // The composer must pass the rendered transport through untouched, without rendering or
    // wrapping it again.
    EXPECT_EQ(scripts[2].source, transport);
    // Only the transport holds the key.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_EQ(count(scripts[i].source, k_key), i == 2 ? 1u : 0u) << "script " << i;
    }
}

TEST(ComposePageScripts, FamilyScriptsFollowTheGivenOrderAndSkipFamiliesWithout) {
    // Lists the family names passed in and the templates expected after the five fixed scripts, in
    // the same order.
    struct Case {
        std::vector<std::string> families;
        std::vector<std::string_view> sources;
    };
    // The order asked for decides, not a built-in one: window, event, path gives drag region,
    // event, path. Names without a script, known or not, add nothing, so the list with menu, image
    // and no_such_family yields the path script alone.
    const Case cases[] = {
        {{}, {}},
        {{"window", "event", "path"},
         {bridge::scripts::k_drag_region_js, bridge::scripts::k_event_js,
          bridge::scripts::k_path_js}},
        {{"menu", "image", "path", "no_such_family", "__ORIEL_CHANNEL__"},
         {bridge::scripts::k_path_js}},
        {{"event", "app", "window"},
         {bridge::scripts::k_event_js, bridge::scripts::k_drag_region_js}},
    };
    for (const auto& c : cases) {
        // The transport text and the labels are mere fillers, since nothing before index 5 is
        // looked at.
        auto scripts = bridge::compose_page_scripts("transport", "w", "v", c.families, false);
        ASSERT_EQ(scripts.size(), 5 + c.sources.size());
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            // The path family's script is called with its data; the others go in as they are.
            const auto& source = scripts[5 + i].source;
            if (c.sources[i] == bridge::scripts::k_path_js) {
                // Compares the function part only, because the appended call differs with the
                // system.
                EXPECT_EQ(source.substr(0, template_code(c.sources[i]).size()),
                          template_code(c.sources[i]))
                    << "family script " << i;
            } else {
                EXPECT_EQ(source, c.sources[i]) << "family script " << i;
            }
        }
    }
}

TEST(ComposePageScripts, PathScriptCarriesThisSystemsSeparators) {
    auto scripts = bridge::compose_page_scripts("transport", "w", "v", {"path"}, false);
    // Five fixed scripts plus the one family asked for; this makes the index 5 below valid.
    ASSERT_EQ(scripts.size(), 6u);
    auto argument = call_argument(scripts[5].source, bridge::scripts::k_path_js);
#ifdef _WIN32
    EXPECT_EQ(string_member(argument, "sep"), "\\");
    EXPECT_EQ(string_member(argument, "delimiter"), ";");
#else
    EXPECT_EQ(string_member(argument, "sep"), "/");
    EXPECT_EQ(string_member(argument, "delimiter"), ":");
#endif
}

TEST(ComposePageScripts, BridgeScriptCarriesTheFreezeFlagAndTheReportedSystem) {
    for (bool freeze : {false, true}) {
        auto scripts = bridge::compose_page_scripts("transport", "w", "v", {}, freeze);
        auto argument = call_argument(scripts[4].source, bridge::scripts::k_bridge_js);
        // The document refers to memory of the parser, so the parser has to stay alive as long as
        // the document is read.
        simdjson::dom::parser parser;
        simdjson::dom::element document;
        ASSERT_EQ(parser.parse(argument).get(document), simdjson::SUCCESS) << argument;
        // Starts as the opposite of the expected value, so a read that left it untouched could not
        // pass.
        bool flag = !freeze;
        ASSERT_EQ(document["freezePrototype"].get_bool().get(flag), simdjson::SUCCESS);
        EXPECT_EQ(flag, freeze);
        EXPECT_EQ(string_member(argument, "osName"), bridge::k_reported_os_name);
    }
}

}  // namespace
