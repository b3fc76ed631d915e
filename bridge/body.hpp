#pragma once

// A call's body or a reply's payload: JSON text or raw bytes.

#include <string>

namespace bridge {

struct Body {
    enum class Kind { Json, Raw };
    Kind kind = Kind::Json;
    std::string data;  // the JSON text, or the bytes

    static Body json(std::string text) { return Body{Kind::Json, std::move(text)}; }
    static Body raw(std::string bytes) { return Body{Kind::Raw, std::move(bytes)}; }
    bool operator==(const Body&) const = default;
};

}  // namespace bridge
