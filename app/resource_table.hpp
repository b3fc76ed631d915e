#pragma once

// Native objects that pages created through the command families, keyed by id. No family of
// this program creates any, so the tables stay empty; they are emptied on the final exit event.

#include <cstdint>
#include <map>
#include <memory>

namespace app {

class ResourceTable {
public:
    std::uint32_t add(std::shared_ptr<void> object) {
        m_objects.emplace(++m_last_id, std::move(object));
        return m_last_id;
    }
    std::size_t size() const { return m_objects.size(); }
    void clear() { m_objects.clear(); }

private:
    std::uint32_t m_last_id = 0;
    std::map<std::uint32_t, std::shared_ptr<void>> m_objects;
};

}  // namespace app
