/*
 * Keeps the state that decides when a web view reloads or retries its page; the caller supplies
 * the time and carries out the answer. A failure marks the next load as an error page,
 * load_started() takes up that mark, and load_committed() resets the failure state only for a load
 * without it. retry_started() must therefore run before the retry's own load starts.
 */
#include "shell/page_recovery.hpp"

#include <algorithm>
#include <utility>

namespace shell {

bool is_retryable_load_error(LoadErrorDomain domain, int code) {
    switch (domain) {
        case LoadErrorDomain::Network:
            return code != k_network_error_cancelled;
        case LoadErrorDomain::Io:
            return code != k_io_error_cancelled;
        case LoadErrorDomain::Policy:
        case LoadErrorDomain::Download:
            return false;
        case LoadErrorDomain::Plugin:
            return code != k_plugin_error_will_handle_load;
        case LoadErrorDomain::Tls:
            return false;
        case LoadErrorDomain::Other:
            return true;
    }
    return false;
}

std::chrono::milliseconds retry_delay(std::size_t attempt) {
    constexpr std::chrono::milliseconds k_first{1000};
    constexpr std::chrono::milliseconds k_longest{30000};
    // Doubling stops well before the shift could overflow.
    if (attempt >= 5) return k_longest;
    return std::min(k_longest, k_first * (1 << attempt));
}

bool PageRecovery::web_process_ended(WebProcessEnd reason, Clock::time_point now) {
    if (reason == WebProcessEnd::TerminatedByApi) return false;
    while (!m_reloads.empty() && now - m_reloads.front() >= k_reload_span) m_reloads.pop_front();
    // With reloads at 0, 10 and 20 s, an end at 50 s is refused and not counted; one at 60 s is
    // allowed, as the first entry has just left the span.
    if (m_reloads.size() >= k_reload_limit) return false;
    m_reloads.push_back(now);
    return true;
}

std::optional<std::chrono::milliseconds> PageRecovery::load_failed(LoadErrorDomain domain,
                                                                   int code) {
    if (!is_retryable_load_error(domain, code)) return std::nullopt;
    std::chrono::milliseconds delay = retry_delay(m_failed_loads);
    ++m_failed_loads;
    m_retry_pending = true;
    m_error_page_next = true;
    return delay;
}

void PageRecovery::certificate_rejected() {
    // Drops a retry left by an earlier failure: if its timer still fires, retry_started() returns
    // false.
    m_retry_pending = false;
    m_certificate_retry = true;
    m_error_page_next = true;
}

bool PageRecovery::network_changed(Clock::time_point now) {
    // If a try at 10 s is rejected again, a change at 12 s is ignored but leaves the flag set, so
    // one at 15 s can try once more.
    if (m_certificate_retry &&
        !(m_certificate_network_try && now - *m_certificate_network_try < k_network_settle)) {
        m_certificate_retry = false;
        m_certificate_network_try = now;
        m_retry_pending = true;
    }
    return m_retry_pending;
}

bool PageRecovery::retry_started() {
    if (!m_retry_pending) return false;
    m_retry_pending = false;
    // The load the web view starts now is the page itself, whatever the engine did before.
    m_error_page_next = false;
    return true;
}

void PageRecovery::load_started() {
    m_showing_error_page = std::exchange(m_error_page_next, false);
}

bool PageRecovery::load_committed() {
    // An error page commits too; resetting the count here would keep the retry delay from growing.
    if (m_showing_error_page) return false;
    m_failed_loads = 0;
    m_certificate_retry = false;
    m_certificate_network_try.reset();
    return std::exchange(m_retry_pending, false);
}

}  // namespace shell
