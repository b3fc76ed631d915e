#pragma once

// An RAII holder for one main-loop source.

#include <glib.h>

#include <utility>

namespace glib {

// Removes a main-loop source when it goes.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : m_id(id) {}
    SourceId(SourceId&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            reset();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~SourceId() { reset(); }
    void reset() {
        if (guint id = std::exchange(m_id, 0)) g_source_remove(id);
    }
    // For a source that removed itself (its callback returned G_SOURCE_REMOVE).
    void forget() { m_id = 0; }
    explicit operator bool() const { return m_id != 0; }

private:
    guint m_id = 0;
};

}  // namespace glib
