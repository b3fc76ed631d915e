/*
 * Checks how environment variables and the presence of a render node decide the drawing settings.
 * The functions under test take the environment as a lookup function that returns nullptr for an
 * unset name, so the tests feed them maps and leave the real process environment alone. Two of
 * them choose settings for the shell to apply, and the third reads the resulting environment to
 * decide on WebGL, which is why the last test chains them.
 */
#include "shell/renderer_choice.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(RendererChoice, SharedMemoryWithoutARenderNodeUnlessTheUserChose) {
    std::map<std::string, std::string> env;
    // Captures env by reference, so the assignments in the loop below are seen by later calls. The
    // returned pointer lasts only until env changes.
    auto lookup = [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    auto choice = shell::choose_renderer(lookup, false);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->first, "WEBKIT_DISABLE_DMABUF_RENDERER");
    EXPECT_FALSE(shell::choose_renderer(lookup, true).has_value());
    for (std::string_view variable : shell::k_renderer_variables) {
        // Being set is what counts as the user's choice, whatever the value: even "0" keeps the
        // shell from choosing.
        env = {{std::string(variable), "0"}};
        EXPECT_FALSE(shell::choose_renderer(lookup, false).has_value()) << variable;
    }
}

TEST(RendererChoice, GtkGLIsOffWhereTheShellChoosesSharedMemory) {
    using Settings = std::vector<std::pair<std::string, std::string>>;
    const std::pair<std::string, std::string> gtk_gl_off{"GDK_GL", "disable"};
    struct Case {
        std::map<std::string, std::string> env;
        bool render_node;
        Settings settings;
    };
    // Only a missing render node with none of these variables set yields GDK_GL=disable. An empty
    // GDK_GL still counts as the user's own value.
    const Case cases[] = {
        {{}, false, {gtk_gl_off}},
        {{}, true, {}},
        // The user's own value stays, and so does GTK's default where the user chose a renderer.
        {{{"GDK_GL", "always"}}, false, {}},
        {{{"GDK_GL", ""}}, false, {}},
        {{{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}, false, {}},
        {{{"WEBKIT_FORCE_DMABUF_RENDERER", "1"}}, false, {}},
    };
    for (const Case& c : cases) {
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        // The rows have no names, so the failure message spells out the inputs instead.
        std::string shown = c.render_node ? "render node " : "no render node ";
        for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
        EXPECT_EQ(shell::choose_main_process_settings(lookup, c.render_node), c.settings) << shown;
    }
}

TEST(RendererChoice, NoWebGLWhenTheEngineDrawsWithoutCompositing) {
    struct Case {
        std::map<std::string, std::string> env;
        bool webgl;
    };
    // Here the value matters, unlike in the renderer choice: for the two disabling variables "0"
    // means not disabled, while "1", "yes" and even an empty string turn WebGL off. Forcing the
    // DMABUF renderer does not outweigh disabled compositing.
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
    // Stands for the environment after the shell has applied its choice and nothing else. The
    // chosen value must be one that webgl_enabled reads as disabling; "0" would fail here.
    auto after = [&](const char* name) -> const char* {
        return choice->first == name ? choice->second.c_str() : nullptr;
    };
    EXPECT_FALSE(shell::webgl_enabled(after));
}

}  // namespace
