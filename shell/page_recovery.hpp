#pragma once

// How a web view gets its page back by itself: after its web content process ends (a reload,
// at most a few times a minute), and after a main-frame load fails (retries with a growing
// delay until a load commits). Pure rules; the web view feeds it the engine's events and
// keeps a timer only while a retry is pending.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace shell {

// Why the page's web content process ended.
enum class WebProcessEnd { Crashed, ExceededMemoryLimit, TerminatedByApi };

// Where a load failure's error comes from, as far as the retry rule cares.
enum class LoadErrorDomain { Network, Policy, Plugin, Download, Io, Tls, Other };

// The error codes the retry rule looks at (the engine's and GIO's values; the backend checks
// them against the engine's headers at compile time).
inline constexpr int k_network_error_cancelled = 302;
inline constexpr int k_plugin_error_will_handle_load = 204;
inline constexpr int k_io_error_cancelled = 19;

// Whether a main-frame load that failed with this error is worth trying again on a timer: not
// when it was cancelled (a newer navigation replaced it, or the page stopped it), not when the
// engine's policy ended it (a download, a type it cannot show, a restricted port), not when the
// content went to another handler, and not for a certificate that is not trusted (no outage:
// the same certificate comes back at every try). Everything else (refused or reset
// connections, names that do not resolve, timeouts) may pass once the front end answers again.
bool is_retryable_load_error(LoadErrorDomain domain, int code);

// The delay before retry number `attempt` (0 for the first): 1, 2, 4, 8, 16, then 30 s.
std::chrono::milliseconds retry_delay(std::size_t attempt);

class PageRecovery {
public:
    using Clock = std::chrono::steady_clock;

    // At most this many reloads after the web process ended within any such span; a page that
    // takes its process down at once is then left alone.
    static constexpr std::size_t k_reload_limit = 3;
    static constexpr std::chrono::seconds k_reload_span{60};

    // The web process ended at `now`: true when the page is to be reloaded (the reload is
    // counted). A process the shell ended on purpose is not reloaded.
    bool web_process_ended(WebProcessEnd reason, Clock::time_point now);

    // A main-frame load failed: the delay before the next try, or none when the failure is not
    // one to retry. The engine shows its error page next; that load is not taken as the page
    // coming back.
    std::optional<std::chrono::milliseconds> load_failed(LoadErrorDomain domain, int code);

    // The front end's certificate was not trusted. No timer: the next try is the one a network
    // change brings (once), or the person's reload. The shell's own page shows next.
    void certificate_rejected();

    // The system reports the network changed, available, at `now`: true when the web view is
    // to load the page again now (a pending retry, or the one try a rejected certificate gets).
    // The system reports one change of network in several steps over a second or two: changes
    // within `network_settle` of a certificate's last try are that same change.
    static constexpr std::chrono::seconds k_network_settle{5};
    bool network_changed(Clock::time_point now);

    // Whether the web view is to watch the network: a retry is pending or a rejected
    // certificate waits for a network change.
    bool waits_for_network() const { return m_retry_pending || m_certificate_retry; }

    // The retry's timer fired (or the network came back): the web view loads the page again.
    // Returns false when no retry was pending.
    bool retry_started();

    // The engine started a main-frame load.
    void load_started();

    // A main-frame load committed. Returns true when it is the page coming back (not the
    // engine's error page) and a retry was pending: the web view drops its timer.
    bool load_committed();

    bool retry_pending() const { return m_retry_pending; }
    // Whether the page shown is the one about a failed load (the engine's or the shell's).
    bool showing_error_page() const { return m_showing_error_page; }
    std::size_t failed_loads() const { return m_failed_loads; }

private:
    std::deque<Clock::time_point> m_reloads;
    std::size_t m_failed_loads = 0;  // since the last load that committed
    bool m_retry_pending = false;
    bool m_certificate_retry = false;  // a rejected certificate waits for a network change
    std::optional<Clock::time_point> m_certificate_network_try;  // when a change last tried it
    bool m_error_page_next = false;  // the next load to start is the engine's error page
    bool m_showing_error_page = false;
};

}  // namespace shell
