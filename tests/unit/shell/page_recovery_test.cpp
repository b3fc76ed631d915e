#include "shell/page_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using shell::LoadErrorDomain;
using shell::PageRecovery;
using shell::WebProcessEnd;

// ---- which load failures are retried ----

struct ErrorCase {
    const char* name;
    LoadErrorDomain domain;
    int code;
    bool retried;
};

// The case's name in test names and failure messages.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class RetryableLoadError : public testing::TestWithParam<ErrorCase> {};

TEST_P(RetryableLoadError, FollowsTheDomainAndCode) {
    const ErrorCase& c = GetParam();
    EXPECT_EQ(shell::is_retryable_load_error(c.domain, c.code), c.retried);
    // A page that fails this way gets a timer exactly when the error is retried.
    PageRecovery recovery;
    EXPECT_EQ(recovery.load_failed(c.domain, c.code).has_value(), c.retried);
    EXPECT_EQ(recovery.retry_pending(), c.retried);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetryableLoadError,
    testing::Values(ErrorCase{"NetworkTransport", LoadErrorDomain::Network, 300, true},
                    ErrorCase{"NetworkFailed", LoadErrorDomain::Network, 399, true},
                    ErrorCase{"NetworkCancelled", LoadErrorDomain::Network,
                              shell::k_network_error_cancelled, false},
                    ErrorCase{"ConnectionRefused", LoadErrorDomain::Io, 39, true},
                    ErrorCase{"TimedOut", LoadErrorDomain::Io, 24, true},
                    ErrorCase{"IoCancelled", LoadErrorDomain::Io, shell::k_io_error_cancelled,
                              false},
                    ErrorCase{"PolicyInterruptedByDownload", LoadErrorDomain::Policy, 102, false},
                    ErrorCase{"PolicyCannotShowType", LoadErrorDomain::Policy, 100, false},
                    ErrorCase{"PolicyRestrictedPort", LoadErrorDomain::Policy, 103, false},
                    ErrorCase{"DownloadError", LoadErrorDomain::Download, 499, false},
                    ErrorCase{"HandledByMediaPlayer", LoadErrorDomain::Plugin,
                              shell::k_plugin_error_will_handle_load, false},
                    ErrorCase{"PluginFailed", LoadErrorDomain::Plugin, 299, true},
                    ErrorCase{"BadCertificate", LoadErrorDomain::Tls, 3, false},
                    ErrorCase{"UnknownDomain", LoadErrorDomain::Other, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the delays ----

TEST(RetryDelay, DoublesFromOneSecondUpToHalfAMinute) {
    std::vector<std::chrono::milliseconds> got;
    for (std::size_t attempt = 0; attempt < 8; ++attempt)
        got.push_back(shell::retry_delay(attempt));
    EXPECT_EQ(got, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
    EXPECT_EQ(shell::retry_delay(1000), 30s);
    EXPECT_EQ(shell::retry_delay(static_cast<std::size_t>(-1)), 30s);
}

// ---- one page's retries through the engine's events ----

// The engine's order for a failed load: the load starts, fails, and the error page (a load of
// its own) starts and commits.
void fail_once(PageRecovery& recovery, std::optional<std::chrono::milliseconds>* delay = nullptr) {
    recovery.load_started();
    auto d = recovery.load_failed(LoadErrorDomain::Io, 39);
    if (delay) *delay = d;
    recovery.load_started();
    EXPECT_FALSE(recovery.load_committed())
        << "the engine's error page is not the page coming back";
}

TEST(PageRecoveryLoads, DelaysGrowWhileTheFrontEndStaysAway) {
    PageRecovery recovery;
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 7; ++i) {
        std::optional<std::chrono::milliseconds> delay;
        fail_once(recovery, &delay);
        ASSERT_TRUE(delay.has_value());
        delays.push_back(*delay);
        EXPECT_TRUE(recovery.retry_pending());
        EXPECT_TRUE(recovery.retry_started());
        EXPECT_FALSE(recovery.retry_pending());
    }
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
    EXPECT_EQ(recovery.failed_loads(), 7u);
}

TEST(PageRecoveryLoads, ACommitEndsTheRetriesAndTheNextOutageStartsOver) {
    PageRecovery recovery;
    fail_once(recovery);
    ASSERT_TRUE(recovery.retry_started());
    fail_once(recovery);
    ASSERT_TRUE(recovery.retry_started());
    fail_once(recovery);  // third failure: 4 s next
    // The network came back and the retry went ahead early: the page loads.
    ASSERT_TRUE(recovery.retry_started());
    recovery.load_started();
    EXPECT_FALSE(recovery.load_committed()) << "no retry was pending any more";
    EXPECT_EQ(recovery.failed_loads(), 0u);

    std::optional<std::chrono::milliseconds> delay;
    fail_once(recovery, &delay);
    EXPECT_EQ(delay, std::optional<std::chrono::milliseconds>(1s));
}

TEST(PageRecoveryLoads, AnotherNavigationThatCommitsCancelsThePendingRetry) {
    PageRecovery recovery;
    fail_once(recovery);
    ASSERT_TRUE(recovery.retry_pending());
    // Not the retry: the page was reloaded some other way (a crash reload, a navigation).
    recovery.load_started();
    EXPECT_TRUE(recovery.load_committed());
    EXPECT_FALSE(recovery.retry_pending());
    EXPECT_FALSE(recovery.retry_started()) << "a timer that still fires finds nothing to do";
}

TEST(PageRecoveryLoads, AFailureWithoutAnErrorPageDoesNotSwallowTheRetrysCommit) {
    // A load that fails after it committed may leave no error page behind: the retry's own
    // load must still count as the page coming back.
    PageRecovery recovery;
    recovery.load_started();
    EXPECT_FALSE(recovery.load_committed());
    ASSERT_TRUE(recovery.load_failed(LoadErrorDomain::Network, 300).has_value());
    ASSERT_TRUE(recovery.retry_started());
    recovery.load_started();
    recovery.load_committed();
    EXPECT_EQ(recovery.failed_loads(), 0u);
    std::optional<std::chrono::milliseconds> delay;
    fail_once(recovery, &delay);
    EXPECT_EQ(delay, std::optional<std::chrono::milliseconds>(1s));
}

TEST(PageRecoveryLoads, ACancelledLoadLeavesAPendingRetryAlone) {
    PageRecovery recovery;
    fail_once(recovery);
    ASSERT_TRUE(recovery.retry_pending());
    EXPECT_FALSE(recovery.load_failed(LoadErrorDomain::Network, shell::k_network_error_cancelled)
                     .has_value());
    EXPECT_TRUE(recovery.retry_pending());
    EXPECT_EQ(recovery.failed_loads(), 1u);
}

TEST(PageRecoveryCertificate, IsTriedAgainOnlyOnceANetworkChangeAndNeverOnATimer) {
    PageRecovery recovery;
    const auto t = PageRecovery::Clock::time_point{} + 1000s;
    recovery.load_started();
    recovery.certificate_rejected();
    EXPECT_FALSE(recovery.retry_pending()) << "no timer for a certificate";
    EXPECT_TRUE(recovery.waits_for_network());
    // The shell's own page about the certificate is not the page coming back.
    recovery.load_started();
    EXPECT_FALSE(recovery.load_committed());
    EXPECT_TRUE(recovery.showing_error_page());
    EXPECT_TRUE(recovery.waits_for_network());

    // A network change: one try.
    EXPECT_TRUE(recovery.network_changed(t));
    ASSERT_TRUE(recovery.retry_started());
    EXPECT_FALSE(recovery.waits_for_network());
    EXPECT_FALSE(recovery.network_changed(t)) << "a second report before the try ends is no try";

    // Still refused: the rest of the same change (reported a moment later) tries nothing.
    recovery.load_started();
    recovery.certificate_rejected();
    EXPECT_FALSE(recovery.retry_pending());
    EXPECT_FALSE(recovery.network_changed(t + 2s));
    EXPECT_FALSE(recovery.network_changed(t + PageRecovery::k_network_settle - 1ms));
    // A later change tries once more.
    EXPECT_TRUE(recovery.network_changed(t + PageRecovery::k_network_settle));
    ASSERT_TRUE(recovery.retry_started());
    EXPECT_EQ(recovery.failed_loads(), 0u) << "certificate failures do not grow a delay";
}

TEST(PageRecoveryCertificate, APageThatCommitsEndsTheWaitForTheNetwork) {
    PageRecovery recovery;
    const auto t = PageRecovery::Clock::time_point{} + 1000s;
    recovery.load_started();
    recovery.certificate_rejected();
    recovery.load_started();
    recovery.load_committed();  // the shell's page
    // The person reloads and this time the certificate is trusted.
    ASSERT_FALSE(recovery.retry_started());
    recovery.load_started();
    recovery.load_committed();
    EXPECT_FALSE(recovery.showing_error_page());
    EXPECT_FALSE(recovery.waits_for_network());
    EXPECT_FALSE(recovery.network_changed(t));
}

TEST(PageRecoveryCertificate, AnOutageAfterARejectedCertificateGetsItsTimer) {
    PageRecovery recovery;
    const auto t = PageRecovery::Clock::time_point{} + 1000s;
    recovery.load_started();
    recovery.certificate_rejected();
    recovery.load_started();
    recovery.load_committed();
    ASSERT_TRUE(recovery.network_changed(t));
    ASSERT_TRUE(recovery.retry_started());
    // On the new network the front end does not answer at all: that is an outage.
    std::optional<std::chrono::milliseconds> delay;
    fail_once(recovery, &delay);
    EXPECT_EQ(delay, std::optional<std::chrono::milliseconds>(1s));
    EXPECT_TRUE(recovery.network_changed(t + 1s)) << "a pending retry goes at once on a change";
}

// ---- reloads after the web process ended ----

struct EndCase {
    const char* name;
    WebProcessEnd reason;
    std::vector<int> at_seconds;  // when the process ended, in order
    std::vector<bool> reloaded;   // whether each was reloaded
};

// The case's name in test names and failure messages.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ReloadAfterEnd : public testing::TestWithParam<EndCase> {};

TEST_P(ReloadAfterEnd, IsCappedWithinAMinute) {
    const EndCase& c = GetParam();
    ASSERT_EQ(c.at_seconds.size(), c.reloaded.size());
    PageRecovery recovery;
    const auto start = PageRecovery::Clock::time_point{} + 1000s;
    for (std::size_t i = 0; i < c.at_seconds.size(); ++i) {
        EXPECT_EQ(
            recovery.web_process_ended(c.reason, start + std::chrono::seconds(c.at_seconds[i])),
            c.reloaded[i])
            << "end number " << i << " at " << c.at_seconds[i] << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReloadAfterEnd,
    testing::Values(EndCase{"OneCrash", WebProcessEnd::Crashed, {0}, {true}},
                    EndCase{"MemoryLimit", WebProcessEnd::ExceededMemoryLimit, {0}, {true}},
                    EndCase{"EndedOnPurpose", WebProcessEnd::TerminatedByApi, {0}, {false}},
                    EndCase{"CrashesAtOnceStopAfterThree",
                            WebProcessEnd::Crashed,
                            {0, 1, 2, 3, 4, 5},
                            {true, true, true, false, false, false}},
                    EndCase{"RefusedEndsDoNotExtendTheSpan",
                            WebProcessEnd::Crashed,
                            {0, 1, 2, 30, 59, 60},
                            {true, true, true, false, false, true}},
                    EndCase{"SlowCrashesAlwaysReload",
                            WebProcessEnd::Crashed,
                            {0, 40, 80, 120, 160},
                            {true, true, true, true, true}},
                    EndCase{"TheSpanSlides",
                            WebProcessEnd::Crashed,
                            {0, 30, 50, 59, 61, 89, 91},
                            {true, true, true, false, true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReloadAfterEndMixed, DeliberateEndsDoNotUseUpReloads) {
    PageRecovery recovery;
    const auto t = PageRecovery::Clock::time_point{} + 5000s;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(recovery.web_process_ended(WebProcessEnd::TerminatedByApi, t));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(recovery.web_process_ended(WebProcessEnd::Crashed, t + 1s));
    EXPECT_FALSE(recovery.web_process_ended(WebProcessEnd::ExceededMemoryLimit, t + 2s));
}

}  // namespace
