#pragma once

// Owning pointers and RAII holders for GLib objects: for the backend and the tools, never for
// the pure libraries.

#include <glib-object.h>

#include <utility>

namespace glib {

// A move-only owner of one reference to a GObject. `adopt` takes a reference the caller owns;
// `ref` adds one; `ref_sink` takes over a floating reference.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    static GObjectPtr ref(T* object) {
        return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
    }
    static GObjectPtr ref_sink(T* object) {
        return GObjectPtr(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
    }

    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    void reset() {
        if (T* object = std::exchange(m_object, nullptr)) g_object_unref(object);
    }
    T* get() const { return m_object; }
    T* release() { return std::exchange(m_object, nullptr); }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GObjectPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

// Disconnects a signal handler when it goes, if its instance is still alive.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        g_object_add_weak_pointer(G_OBJECT(instance), &m_instance);
    }
    SignalConnection(SignalConnection&& other) noexcept { take(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            take(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (m_instance) {
            if (m_id) g_signal_handler_disconnect(m_instance, m_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
            m_instance = nullptr;
        }
        m_id = 0;
    }

private:
    void take(SignalConnection& other) {
        m_id = std::exchange(other.m_id, 0);
        if (other.m_instance) {
            g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
            m_instance = std::exchange(other.m_instance, nullptr);
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
    }

    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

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
