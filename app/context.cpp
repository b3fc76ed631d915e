/*
 * Turns a configuration into the context, stopping with an error text at the first value that does
 * not parse, and falls back to defaults where optional settings are absent.
 */
#include "app/context.hpp"

#include "app/icon_data.hpp"
#include "app/texts.hpp"

namespace app {

base::Result<AppContext> build_context_from(AppConfig config) {
    AppContext context;

    auto version = SemVer::parse(config.version.value_or("0.0.0"));
    if (!version) return base::unexpected(texts::invalid_package_version(version.error()));

    // Having no location is accepted too: the context's field then stays empty.
    if (config.build.frontend_location) {
        auto parsed = url::parse(*config.build.frontend_location);
        if (!parsed)
            return base::unexpected(
                texts::invalid_frontend_location(*config.build.frontend_location));
        context.frontend_location = std::move(*parsed);
    }

    std::string name = config.product_name.value_or(config.identifier);
    context.package = PackageInfo{
        .name = name,
        .version = std::move(*version),
        .authors = "VANTREL",
        .description = name,
        .package_name = "vantrel-terminal",
    };
    context.default_window_icon = RgbaImage{icon_data::default_icon(), 32, 32};
    // Moved in last, because the version, location and names above are still read from it.
    context.config = std::move(config);
    return context;
}

}  // namespace app
