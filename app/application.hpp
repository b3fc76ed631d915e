#pragma once

// Start-up, the application object and its run: the program's spine.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/context.hpp"
#include "app/resource_table.hpp"
#include "base/result.hpp"
#include "bridge/command_family.hpp"

namespace bridge {
class ChannelQueue;
class Dispatcher;
class FamilyRegistry;
}  // namespace bridge

namespace shell {
class Shell;
}

namespace app {

// What the application is built from besides its context.
struct Builder {
    std::string invoke_key;        // fresh on every run
    std::string transport_script;  // the page bridge's transport, rendered once with the key
    // The built-in command families in registration order; the channel family follows them
    // once the application exists.
    std::vector<std::unique_ptr<bridge::CommandFamily>> families;

    static base::Result<Builder> with_defaults();
};

class Application {
public:
    static base::Result<std::unique_ptr<Application>, AppError> build(Builder builder,
                                                                      AppContext context);
    ~Application();

    // Enters the run loop; returns the exit code once it ends (0 on every normal end,
    // exit_code_fatal when setting up a window failed, with the message on standard error).
    int run();

    shell::Shell& shell() { return *m_shell; }
    const AppContext& context() const { return m_context; }
    const std::vector<std::string>& family_names() const { return m_family_names; }
    const std::string& invoke_key() const { return m_invoke_key; }

private:
    Application() = default;
    base::Result<void> set_up();
    void open_another_window();

    AppContext m_context;
    std::string m_invoke_key;
    std::vector<std::string> m_family_names;
    std::unique_ptr<bridge::ChannelQueue> m_channel_queue;
    std::unique_ptr<bridge::FamilyRegistry> m_families;
    std::unique_ptr<bridge::Dispatcher> m_dispatcher;
    std::unique_ptr<shell::Shell> m_shell;
    ResourceTable m_resources;
    std::map<std::string, ResourceTable> m_window_resources;
    std::map<std::string, ResourceTable> m_webview_resources;
};

// The whole start-up and run, in this order: the builder with its defaults (the invoke key
// among them; a failure there is fatal at once), the context on a thread of its own with an
// 8 MiB stack, the application built from both, and its loop. Returns the process's exit code;
// a failing step before the loop returns exit_code_fatal, its message written to standard
// error.
int run_program(const std::function<base::Result<AppContext>()>& make_context);

}  // namespace app
