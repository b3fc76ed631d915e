/*
 * Turns the command line into Options, stopping at the first error. Each argument is split into a
 * name and an optional value, the name is matched, and a missing value is taken from the next
 * argument. Text values are stored as given, while port and renderer are validated. A repeated
 * option overwrites the earlier one.
 */
#include "tools/dev-frontend/options.hpp"

#include <charconv>
#include <optional>

#include "tools/dev-frontend/texts.hpp"

namespace dev_frontend {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    auto const* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    // Parsed wider than the result so that 65536 is refused instead of wrapping to 0. The end
    // check rejects trailing text such as 80x; 0 is accepted.
    if (text.empty() || error != std::errc{} || ptr != end || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<Renderer> parse_renderer(std::string_view text) {
    // Compares with renderer_name, so accepted and printed names cannot drift apart.
    if (text == renderer_name(Renderer::WebGL)) return Renderer::WebGL;
    if (text == renderer_name(Renderer::Dom)) return Renderer::Dom;
    return std::nullopt;
}

}  // namespace

std::string_view renderer_name(Renderer renderer) {
    return renderer == Renderer::Dom ? "dom" : "webgl";
}

base::Result<Options> parse_options(const std::vector<std::string_view>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            // Parsing goes on, so --help followed by an unknown option still gives an error.
            options.show_help = true;
            continue;
        }

        std::string_view name = argument;
        // Empty differs from an empty string: --port takes the next argument, while --port= is
        // rejected as an empty value.
        std::optional<std::string_view> value;
        if (auto equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            // Splits at the first equals sign, so --shell=/opt/a=b keeps /opt/a=b as its value.
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }

        // Stays null for --port and --renderer, whose values need parsing.
        std::string* target = nullptr;
        if (name == "--tls-cert")
            target = &options.tls_certificate_file;
        else if (name == "--tls-key")
            target = &options.tls_key_file;
        else if (name == "--shell")
            target = &options.shell;
        else if (name == "--log-output")
            target = &options.log_output_file;
        else if (name == "--assets")
            target = &options.assets_dir;
        else if (name != "--port" && name != "--renderer")
            return base::unexpected(std::string(k_unknown_option) + std::string(argument));

        if (!value) {
            if (i + 1 >= arguments.size())
                return base::unexpected(std::string(k_missing_value) + std::string(name));
            // Takes the next argument whatever it looks like: --shell --port sets the shell to
            // --port.
            value = arguments[++i];
        }
        if (value->empty()) return base::unexpected(std::string(k_empty_value) + std::string(name));

        if (target) {
            *target = std::string(*value);
        } else if (name == "--renderer") {
            auto renderer = parse_renderer(*value);
            if (!renderer)
                return base::unexpected(std::string(k_invalid_renderer) + std::string(*value));
            options.renderer = *renderer;
        } else if (auto port = parse_port(*value)) {
            options.port = *port;
        } else {
            return base::unexpected(std::string(k_invalid_port) + std::string(*value));
        }
    }
    // True when exactly one of the two is set; both or neither is fine.
    if (options.tls_certificate_file.empty() != options.tls_key_file.empty())
        return base::unexpected(std::string(k_tls_pair));
    return options;
}

}  // namespace dev_frontend
