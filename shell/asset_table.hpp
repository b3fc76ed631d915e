#pragma once

// Files embedded in the program and served on the application scheme. This program embeds
// none, so every lookup misses; the table exists so that the serving rule is real.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Asset {
    std::string mime_type;
    std::string_view bytes;
};

class AssetTable {
public:
    AssetTable() = default;
    explicit AssetTable(std::map<std::string, Asset, std::less<>> assets)
        : m_assets(std::move(assets)) {}

    const Asset* find(std::string_view path) const {
        auto it = m_assets.find(path);
        return it == m_assets.end() ? nullptr : &it->second;
    }
    bool empty() const { return m_assets.empty(); }

private:
    std::map<std::string, Asset, std::less<>> m_assets;
};

}  // namespace shell
