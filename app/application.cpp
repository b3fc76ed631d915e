/*
 * Takes the program from start-up to its exit code. run_program makes a Builder, has the context
 * built on a separate thread, and hands both to Application::build, which wires families, channel
 * queue and dispatcher together before the shell that uses them. run then enters the shell's loop,
 * giving it callbacks that open the configured windows, open another on a second start, and drop
 * resource tables. These callbacks capture the raw Application pointer, so the object has to
 * outlive the loop.
 */
#include "app/application.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/context_thread.hpp"
#include "app/fatal.hpp"
#include "app/invoke_key.hpp"
#include "app/texts.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_family.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/family_registry.hpp"
#include "bridge/js/page_scripts.hpp"
#include "bridge/names.hpp"
#include "bridge/origin_class.hpp"
#include "shell/shell.hpp"

namespace app {
namespace {

// Joins text and newline in one buffer, so that a single fwrite carries the whole line and other
// output cannot land between the two.
void write_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

base::Result<Builder> Builder::with_defaults() {
    auto key = make_invoke_key();
    if (!key) return base::unexpected(key.error());
    Builder builder;
    builder.invoke_key = std::move(*key);
    // The script and the key belong together: build later moves this same key into the application
    // and hands it to the dispatcher, so a key changed after this point would no longer match the
    // one rendered here.
    builder.transport_script = bridge::render_transport_script(
        builder.invoke_key, bridge::k_reported_os_name, bridge::k_channel_fetch_command);
    builder.families = bridge::make_builtin_families();
    return builder;
}

base::Result<std::unique_ptr<Application>, AppError> Application::build(Builder builder,
                                                                        AppContext context) {
    // The constructor is private and out of reach for std::make_unique, hence the plain new. The
    // object stays at this heap address, so pointers to its members, such as the asset pointer
    // given to the shell, remain valid when the unique_ptr is moved.
    std::unique_ptr<Application> app(new Application());
    app->m_context = std::move(context);
    app->m_invoke_key = std::move(builder.invoke_key);

    // The families in registration order, then the shared state, then the channel family.
    app->m_families = std::make_unique<bridge::FamilyRegistry>();
    for (auto& family : builder.families) app->m_families->add(std::move(family));
    app->m_channel_queue = std::make_unique<bridge::ChannelQueue>();
    app->m_families->add(std::make_unique<bridge::ChannelFamily>(*app->m_channel_queue));
    // Taken after the channel family is added, so that the list given to the shell includes it.
    app->m_family_names = app->m_families->names();

    bridge::OriginClassifier classifier(app->m_context.frontend_location,
                                        std::string(bridge::k_application_scheme), {});
    app->m_dispatcher = std::make_unique<bridge::Dispatcher>(
        app->m_invoke_key, app->m_context.access_table, std::move(classifier), *app->m_families,
        *app->m_channel_queue, [](std::string_view line) { write_line(line); });

    shell::ShellConfig config;
    config.identifier = app->m_context.config.identifier;
    config.product_name = app->m_context.package.name;
    config.frontend_location = app->m_context.frontend_location;
    config.icon_rgba = app->m_context.default_window_icon.rgba;
    config.icon_width = app->m_context.default_window_icon.width;
    config.icon_height = app->m_context.default_window_icon.height;
    config.assets = &app->m_context.assets;

    shell::BridgeServices services;
    services.dispatcher = app->m_dispatcher.get();
    services.transport_script = std::move(builder.transport_script);
    services.family_names = app->m_family_names;
    services.freeze_prototype = app->m_context.config.app.freeze_prototype;

    auto created = shell::Shell::create(std::move(config), std::move(services));
    if (!created) return base::Unexpected(AppError{"InitializeShell", created.error()});
    app->m_shell = std::move(*created);
    return app;
}

// Left to itself, destruction would run in reverse declaration order and take the resource tables
// before the shell.
Application::~Application() {
    // The shell goes first: its web views hold on to the dispatcher.
    m_shell.reset();
}

// Creates the windows marked for creation in configuration order and gives each an empty window
// table and webview table. The first failure is returned at once; windows created before it are
// not closed here.
base::Result<void> Application::set_up() {
    for (const shell::WindowRecord& record : m_context.config.app.windows) {
        if (!record.create) continue;
        if (auto created = m_shell->create_window(record); !created) return created;
        m_window_resources[record.label];
        m_webview_resources[record.label];
    }
    // The asset table needs no set-up: it is empty.
    return {};
}

void Application::open_another_window() {
    // A second start of the program: another window from the first record the program opens,
    // under the first free label after it ("main-2", "main-3", ...).
    for (const shell::WindowRecord& record : m_context.config.app.windows) {
        if (!record.create) continue;
        shell::WindowRecord another = record;
        std::vector<std::string> taken = m_shell->window_labels();
        // With "main" and "main-2" open, the loop tries "main-2", then settles on "main-3". If
        // "main" itself has been closed, the body does not run and that label is used again.
        for (int n = 2; std::find(taken.begin(), taken.end(), another.label) != taken.end(); ++n)
            another.label = record.label + "-" + std::to_string(n);
        if (auto created = m_shell->create_window(another); !created)
            write_line(texts::another_window_failed(created.error()));
        // The first creatable record decides, whether or not its window could be opened.
        return;
    }
}

int Application::run() {
    m_shell->set_activation_handler([this] { open_another_window(); });
    int code = m_shell->run([this] { return set_up(); },
                            [this](const shell::ShellEvent& event, shell::Veto&) {
                                switch (event.kind) {
                                    case shell::ShellEvent::Kind::Destroyed:
                                        // erase ignores a label without an entry, as can happen
                                        // for windows from open_another_window, which adds no
                                        // tables.
                                        m_window_resources.erase(event.label);
                                        m_webview_resources.erase(event.label);
                                        break;
                                    case shell::ShellEvent::Kind::Exit:
                                        // The final exit event: every resource table is emptied.
                                        m_resources.clear();
                                        for (auto& [label, table] : m_window_resources)
                                            table.clear();
                                        for (auto& [label, table] : m_webview_resources)
                                            table.clear();
                                        break;
                                    default:
                                        // No page can listen to window events: none is passed on,
                                        // and nothing vetoes a close or an exit.
                                        break;
                                }
                            });
    // A set-up failure takes precedence over the loop's own code, which is dropped.
    if (const auto& failure = m_shell->setup_failure()) {
        write_line(std::string(texts::k_setup_failure_prefix) + *failure);
        return k_exit_code_fatal;
    }
    return code;
}

int run_program(const std::function<base::Result<AppContext>()>& make_context) {
    auto builder = Builder::with_defaults();
    if (!builder) fatal(builder.error());

    auto context = build_on_context_thread(make_context);
    if (!context) {
        const ContextThreadFailure& failure = context.error();
        write_line(failure.message);
        // A failed builder gets this second line; a thread that was not created has its system
        // error alone.
        if (failure.kind == ContextThreadFailure::Kind::BuildFailed)
            write_line(texts::k_context_failure_line);
        return k_exit_code_fatal;
    }

    auto app = Application::build(std::move(*builder), std::move(*context));
    if (!app) {
        // debug rather than display, so that the line names the step, as in
        // InitializeShell("reason").
        write_line(std::string(texts::k_start_failure_prefix) + app.error().debug());
        return k_exit_code_fatal;
    }

    return (*app)->run();
}

}  // namespace app
