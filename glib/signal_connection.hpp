/*
 * Ties one GObject signal handler to the lifetime of a C++ object. A weak pointer makes GObject
 * set m_instance to null when the instance goes, and disconnect then leaves it alone. GObject
 * keeps the address of that member, so a move has to register the new holder's own member.
 */
#pragma once

// An RAII holder for one signal handler.

#include <glib-object.h>

#include <utility>

namespace glib {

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
    // Expects this holder to be empty: move assignment disconnects first, and the move constructor
    // starts from null members. The old address is unregistered before the exchange, since that
    // call still needs the instance.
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

}  // namespace glib
