#pragma once

// The registered command families, in registration order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_family.hpp"

namespace bridge {

class ChannelQueue;

class FamilyRegistry {
public:
    // Adds a family; a second family of the same name is refused (returns false).
    bool add(std::unique_ptr<CommandFamily> family);
    CommandFamily* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::vector<std::unique_ptr<CommandFamily>> m_families;
};

// A built-in family of this program: it has a name and knows no command.
class EmptyFamily final : public CommandFamily {
public:
    explicit EmptyFamily(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    bool handle(const Invocation&, ReplyHandle) override { return false; }

private:
    std::string m_name;
};

// The built-in families, in registration order: "path", "event", "window", "webview", "app",
// "resources", "image", "menu".
std::vector<std::unique_ptr<CommandFamily>> make_builtin_families();

// The program's registry: the built-in families "path", "event", "window", "webview", "app",
// "resources", "image", "menu", then the channel plugin over the given queue (which must
// outlive the registry).
FamilyRegistry make_program_registry(ChannelQueue& queue);

}  // namespace bridge
