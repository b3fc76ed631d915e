/*
 * Builds the JavaScript that a page receives at document start by joining embedded script text
 * with values from the shell. Scripts that need values are function expressions: the values become
 * a JSON object literal, and the script text is turned into a call with that object as its
 * argument. The transport script is rendered separately and handed back in as text, so composing
 * the list for another web view reuses it and renders only the scripts that depend on labels,
 * system name or family. No state is kept between calls.
 */
#include "bridge/js/page_scripts.hpp"

#include <initializer_list>
#include <utility>

#include "bridge/js/embedded_scripts.hpp"
#include "bridge/json_text.hpp"

namespace bridge {

namespace {

constexpr std::string_view k_source_url_marker = "//# sourceURL=";

// Declared ahead of its definition because the table below stores its address.
std::string render_path_script();

struct FamilyScript {
    std::string_view family;
    // Points at the embedded view instead of copying it: the view is defined in another
    // translation unit, so its address can go into a constexpr table but its value cannot.
    const std::string_view* source;
    // Renders a script that is a function expression; null for a script installed as it is.
    std::string (*render)();
};

// The families that have a page script. The order of installation is the caller's.
constexpr FamilyScript k_family_scripts[] = {
    {"path", &scripts::k_path_js, render_path_script},
    {"event", &scripts::k_event_js, nullptr},
    {"window", &scripts::k_drag_region_js, nullptr},
};

// A JSON object literal of string members, in the order given.
std::string json_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members,
    std::string_view extra_members = {}) {
    std::string out = "{";
    for (const auto& [name, value] : members) {
        if (out.size() > 1) out += ',';
        out += js_string_literal(name);
        out += ':';
        out += js_string_literal(value);
    }
    // Inserted verbatim, without escaping, so it must already be valid JSON members with no
    // leading comma. It carries values that are not strings, such as booleans.
    if (!extra_members.empty()) {
        if (out.size() > 1) out += ',';
        out += extra_members;
    }
    out += '}';
    return out;
}

// A script file that is a function expression, called with `argument` (a JSON object literal).
// The call goes before the file's sourceURL line, which stays the last line.
std::string render_call(std::string_view function_source, std::string_view argument) {
    std::string_view code = function_source;
    std::string_view trailer;
    // The last marker counts, so an earlier occurrence stays in the code. Without a marker the
    // trailer is empty and the result ends after the call. For example, "(function(a){})\n//#
    // sourceURL=x.js" with {"k":"v"} gives "(function(a){})({"k":"v"});\n//# sourceURL=x.js". The
    // code must not end in a semicolon, which would separate the function from its argument list.
    if (auto marker = function_source.rfind(k_source_url_marker);
        marker != std::string_view::npos) {
        code = function_source.substr(0, marker);
        trailer = function_source.substr(marker);
    }
    while (!code.empty() && (code.back() == '\n' || code.back() == ' ')) {
        code.remove_suffix(1);
    }
    std::string out;
    out.reserve(code.size() + argument.size() + trailer.size() + 8);
    out += code;
    out += '(';
    out += argument;
    out += ");\n";
    out += trailer;
    return out;
}

std::string render_path_script() {
    return render_call(scripts::k_path_js,
                       json_object({{"sep", k_path_separator}, {"delimiter", k_path_delimiter}}));
}

}  // namespace

std::string render_transport_script(std::string_view invoke_key, std::string_view os_name,
                                    std::string_view channel_fetch_command) {
    return render_call(scripts::k_transport_js,
                       json_object({{"invokeKey", invoke_key},
                                    {"osName", os_name},
                                    {"channelFetchCommand", channel_fetch_command}}));
}

std::vector<UserScript> compose_page_scripts(std::string_view rendered_transport,
                                             std::string_view window_label,
                                             std::string_view webview_label,
                                             const std::vector<std::string>& family_names,
                                             bool freeze_prototype) {
    using Frames = UserScript::Frames;
    std::vector<UserScript> out;
    // Five fixed scripts, plus at most one for each family name, since the table's names are
    // distinct.
    out.reserve(5 + family_names.size());
    out.push_back({std::string(scripts::k_ipc_shim_js), Frames::All});
    out.push_back({std::string(scripts::k_init_js), Frames::Top});
    out.push_back({std::string(rendered_transport), Frames::Top});
    out.push_back(
        {render_call(scripts::k_metadata_js,
                     json_object({{"windowLabel", window_label}, {"webviewLabel", webview_label}})),
         Frames::Top});
    // The flag goes in as a JSON boolean; on a Linux build the argument is
    // {"osName":"linux","freezePrototype":false} when freezing is off.
    out.push_back({render_call(scripts::k_bridge_js,
                               json_object({{"osName", k_reported_os_name}},
                                           freeze_prototype ? "\"freezePrototype\":true"
                                                            : "\"freezePrototype\":false")),
                   Frames::Top});
    // The outer loop runs over the caller's names, so their order decides, not the table's; a name
    // given twice installs its script twice.
    for (const auto& family : family_names) {
        for (const auto& entry : k_family_scripts) {
            if (entry.family == family) {
                out.push_back(
                    {entry.render ? entry.render() : std::string(*entry.source), Frames::Top});
            }
        }
    }
    return out;
}

}  // namespace bridge
