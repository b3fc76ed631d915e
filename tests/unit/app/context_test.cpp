/*
 * Checks the context that app::build_context makes from the compiled-in configuration, and then
 * how app::build_context_from treats altered copies of that configuration. Each test builds its
 * own context and asserts that it has a value before reading through it, since an empty result
 * must not be dereferenced. The expected values are literals, so a deliberate change to the
 * compiled configuration needs the matching change here.
 */
#include "app/context.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace {

TEST(CompiledContext, PackageAndTopLevelSettings) {
    auto context = app::build_context();
    ASSERT_TRUE(context.has_value()) << context.error();
    EXPECT_EQ(context->package.name, "VANTREL Terminal");
    // The version is held twice: parsed into numbers here, with empty pre-release and build parts,
    // and as the plain text "0.0.1" in the configuration below. Both have to change together.
    EXPECT_EQ(context->package.version, (app::SemVer{0, 0, 1, "", ""}));
    EXPECT_EQ(context->package.package_name, "vantrel-terminal");
    EXPECT_EQ(context->config.identifier, "io.quorvane.terminal");
    EXPECT_EQ(context->config.product_name, "VANTREL Terminal");
    EXPECT_EQ(context->config.version, "0.0.1");
    EXPECT_FALSE(context->config.main_binary_name.has_value());
    EXPECT_FALSE(context->config.app.freeze_prototype);
    EXPECT_FALSE(context->config.app.content_security_policy.has_value());
    EXPECT_FALSE(context->config.app.with_global_api);
    EXPECT_EQ(context->config.app.pattern, app::IsolationPattern::Brownfield);
    EXPECT_TRUE(context->config.plugins.empty());
    EXPECT_EQ(context->config.bundle.webview_install_mode.kind,
              app::WebviewInstallMode::Kind::DownloadBootstrapper);
    EXPECT_EQ(context->config.bundle.icons.size(), 5u);
}

// Only the path and the scheme are pinned, so the host may change without touching this test.
// Either web scheme passes.
TEST(CompiledContext, FrontEndLocationIsParsedAsAUrl) {
    auto context = app::build_context();
    ASSERT_TRUE(context.has_value());
    ASSERT_TRUE(context->frontend_location.has_value());
    EXPECT_EQ(context->frontend_location->pathname(), "/");
    EXPECT_TRUE(context->frontend_location->scheme == "https" ||
                context->frontend_location->scheme == "http");
}

TEST(CompiledContext, MainWindowRecord) {
    auto context = app::build_context();
    ASSERT_TRUE(context.has_value());
    // This has to be an ASSERT, because the next line indexes element 0 and would read past the
    // end of an empty list.
    ASSERT_EQ(context->config.app.windows.size(), 1u);
    // The reference points into context, so it stays valid only while that local lives.
    const shell::WindowRecord& main = context->config.app.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_TRUE(main.create);
    EXPECT_EQ(main.url.kind, shell::WebviewUrl::Kind::App);
    EXPECT_EQ(main.url.value, "index.html");
    EXPECT_EQ(main.width, 1440.0);
    EXPECT_EQ(main.height, 900.0);
    EXPECT_EQ(main.minWidth, 1024.0);
    EXPECT_EQ(main.minHeight, 680.0);
    // The fields are joined into one condition, so a failure says that one of them is set but not
    // which. Split the line to find the culprit.
    EXPECT_FALSE(main.maxWidth || main.maxHeight || main.x || main.y || main.preventOverflow);
    EXPECT_EQ(main.title, "VANTREL Terminal");
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
    EXPECT_TRUE(main.focus && main.focusable && main.visible && main.decorations &&
                main.dragDropEnabled);
    EXPECT_FALSE(main.center || main.fullscreen || main.maximized || main.transparent ||
                 main.alwaysOnTop || main.alwaysOnBottom || main.skipTaskbar || main.incognito ||
                 main.useHttpsScheme || main.zoomHotkeysEnabled || main.javascriptDisabled);
    EXPECT_FALSE(main.theme || main.userAgent || main.proxyUrl || main.additionalBrowserArgs ||
                 main.devtools || main.dataDirectory || main.windowEffects ||
                 main.backgroundThrottling || main.parent);
    EXPECT_EQ(main.titleBarStyle, shell::TitleBarStyle::Visible);
    EXPECT_EQ(main.scrollBarStyle, shell::ScrollBarStyle::Default);
    EXPECT_TRUE(main.shadow && main.allowLinkPreview && main.generalAutofillEnabled);
}

TEST(CompiledContext, DefaultIconIsThirtyTwoSquareRgba) {
    auto context = app::build_context();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->default_window_icon.width, 32u);
    EXPECT_EQ(context->default_window_icon.height, 32u);
    // Four bytes per pixel: 32 * 32 * 4 = 4096.
    EXPECT_EQ(context->default_window_icon.rgba.size(), 4096u);
    // A real image: opaque pixels, and not all of one colour.
    const auto& px = context->default_window_icon.rgba;
    bool opaque = false, varied = false;
    // Steps one pixel at a time, with the alpha byte at i + 3. A single opaque pixel is enough for
    // the first flag, and a single pixel whose red, green or blue differs from the first pixel's
    // is enough for the second. Alpha is left out of the colour comparison.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        opaque = opaque || px[i + 3] == 255;
        varied = varied || px[i] != px[0] || px[i + 1] != px[1] || px[i + 2] != px[2];
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(varied);
}

TEST(CompiledContext, AccessAndAssetTablesAreEmpty) {
    auto context = app::build_context();
    ASSERT_TRUE(context.has_value());
    EXPECT_TRUE(context->access_table.allowed.empty());
    EXPECT_TRUE(context->access_table.denied.empty());
    EXPECT_FALSE(context->access_table.application_commands_gated);
    EXPECT_TRUE(context->assets.empty());
    // Looking up a name in the empty table gives a null pointer, even for the page that the main
    // window names as its URL.
    EXPECT_EQ(context->assets.find("index.html"), nullptr);
}

// Breaks one setting at a time, so each refusal can be put down to that setting alone.
TEST(BuildContext, RefusesABrokenVersionOrFrontEndLocation) {
    app::AppConfig config = app::compiled_config();
    // Only two numbers, where a semantic version needs three.
    config.version = "0.0";
    EXPECT_FALSE(app::build_context_from(config).has_value());
    // A fresh copy drops the broken version, which would otherwise make the next build fail
    // whatever the location held.
    config = app::compiled_config();
    config.build.frontend_location = "not a url";
    auto failed = app::build_context_from(config);
    ASSERT_FALSE(failed.has_value());
    // The error has to quote the rejected text, so that whoever reads it can find the setting.
    EXPECT_NE(failed.error().find("not a url"), std::string::npos);
    // Leaving the location out is allowed, unlike giving a bad one. As nothing else changes, this
    // also shows that the location alone caused the refusal above.
    config.build.frontend_location.reset();
    EXPECT_TRUE(app::build_context_from(config).has_value());
}

}  // namespace
