/*
 * Builds and searches the list of families that calls are routed to. make_program_registry fills
 * it with one EmptyFamily per built-in name, then adds the channel family, which keeps a reference
 * to the queue. A built-in name is therefore found, but its commands are refused as unknown.
 */
#include "bridge/family_registry.hpp"

#include <algorithm>

#include "bridge/channel.hpp"
#include "bridge/names.hpp"

namespace bridge {

bool FamilyRegistry::add(std::unique_ptr<CommandFamily> family) {
    // The null test must come first, because the search asks the family for its name. A refused
    // family is destroyed with the parameter.
    if (!family || find(family->name())) return false;
    m_families.push_back(std::move(family));
    return true;
}

CommandFamily* FamilyRegistry::find(std::string_view name) const {
    auto it = std::find_if(m_families.begin(), m_families.end(),
                           [name](const auto& family) { return family->name() == name; });
    return it == m_families.end() ? nullptr : it->get();
}

std::vector<std::string> FamilyRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& family : m_families) out.emplace_back(family->name());
    return out;
}

std::vector<std::unique_ptr<CommandFamily>> make_builtin_families() {
    std::vector<std::unique_ptr<CommandFamily>> families;
    for (auto name : k_builtin_families)
        families.push_back(std::make_unique<EmptyFamily>(std::string(name)));
    return families;
}

FamilyRegistry make_program_registry(ChannelQueue& queue) {
    FamilyRegistry registry;
    for (auto& family : make_builtin_families()) (void)registry.add(std::move(family));
    (void)registry.add(std::make_unique<ChannelFamily>(queue));
    return registry;
}

}  // namespace bridge
