#include <gtest/gtest.h>

#include <map>

#include "shell/renderer_choice.hpp"
#include "shell/theme.hpp"
#include "shell/window_geometry.hpp"

namespace {

using shell::Theme;

TEST(WindowGeometry, LogicalTimesScaleRoundedAndClamped) {
    EXPECT_EQ(shell::to_device({1440, 900}, 1.0), (shell::DeviceSize{1440, 900}));
    EXPECT_EQ(shell::to_device({1440, 900}, 1.5), (shell::DeviceSize{2160, 1350}));
    EXPECT_EQ(shell::to_device({1440, 900}, 2.0), (shell::DeviceSize{2880, 1800}));
    EXPECT_EQ(shell::to_device({1024, 680}, 1.25), (shell::DeviceSize{1280, 850}));
    EXPECT_EQ(shell::to_device(0.5, 1.0), 1u);  // rounds half away from zero
    EXPECT_EQ(shell::to_device(-5, 1.0), 0u);
    EXPECT_EQ(shell::to_device(1e300, 2.0), 4294967295u);
}

TEST(WindowGeometry, InitialSizeIsClampedToTheLimits) {
    shell::WindowRecord record;
    record.width = 800;
    record.height = 2000;
    record.minWidth = 1024;
    record.maxHeight = 1000;
    auto size = shell::initial_inner_size(record);
    EXPECT_EQ(size.width, 1024);
    EXPECT_EQ(size.height, 1000);
}

TEST(Theme, ExplicitThemesWinThenTheSystemWithHighContrastLight) {
    shell::SystemAppearance dark{true, false}, dark_contrast{true, true}, light{false, false};
    EXPECT_EQ(shell::effective_theme(std::nullopt, std::nullopt, light), Theme::Light);
    EXPECT_EQ(shell::effective_theme(std::nullopt, std::nullopt, dark), Theme::Dark);
    EXPECT_EQ(shell::effective_theme(std::nullopt, std::nullopt, dark_contrast), Theme::Light);
    EXPECT_EQ(shell::effective_theme(Theme::Dark, std::nullopt, light), Theme::Dark);
    EXPECT_EQ(shell::effective_theme(Theme::Light, Theme::Dark, dark), Theme::Light);
    EXPECT_EQ(shell::effective_theme(std::nullopt, Theme::Dark, dark_contrast), Theme::Dark);
}

TEST(RendererChoice, SharedMemoryWithoutARenderNodeUnlessTheUserChose) {
    std::map<std::string, std::string> env;
    auto lookup = [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    auto choice = shell::choose_renderer(lookup, false);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->first, "WEBKIT_DISABLE_DMABUF_RENDERER");
    EXPECT_FALSE(shell::choose_renderer(lookup, true).has_value());
    for (std::string_view variable : shell::renderer_variables) {
        env = {{std::string(variable), "0"}};
        EXPECT_FALSE(shell::choose_renderer(lookup, false).has_value()) << variable;
    }
}

TEST(RendererChoice, NoWebGLWhenTheEngineDrawsWithoutCompositing) {
    struct Case {
        std::map<std::string, std::string> env;
        bool webgl;
    };
    const Case cases[] = {
        {{}, true},
        {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, false},
        {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "yes"}}, false},
        {{{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, false},
        {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, true},
        {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, false},
        {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, true},
        {{{"WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1"}}, true},
        {{{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}, true},
        {{{"WEBKIT_FORCE_DMABUF_RENDERER", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, false},
    };
    for (const Case& c : cases) {
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        std::string shown;
        for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
        EXPECT_EQ(shell::webgl_enabled(lookup), c.webgl) << shown;
    }

    // The shell's own choice on a machine without a render node turns WebGL off.
    auto none = [](const char*) -> const char* { return nullptr; };
    auto choice = shell::choose_renderer(none, false);
    ASSERT_TRUE(choice.has_value());
    auto after = [&](const char* name) -> const char* {
        return choice->first == name ? choice->second.c_str() : nullptr;
    };
    EXPECT_FALSE(shell::webgl_enabled(after));
}

}  // namespace
