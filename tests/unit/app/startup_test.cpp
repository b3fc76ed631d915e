#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "app/context_thread.hpp"

namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::string name;
    bool other_thread = false;
    pthread_t caller = pthread_self();
    auto result = app::build_on_context_thread([&]() -> base::Result<app::AppContext> {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        other_thread = !pthread_equal(caller, pthread_self());
        return app::build_context_from(app::AppConfig{});
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(other_thread);
    EXPECT_EQ(stack, 8u * 1024 * 1024);
    EXPECT_EQ(name, "context-build");
}

TEST(ContextThread, PassesABuilderFailureOn) {
    auto result = app::build_on_context_thread([]() -> base::Result<app::AppContext> {
        return base::unexpected("the context is broken");
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, app::ContextThreadFailure::Kind::BuildFailed);
    EXPECT_EQ(result.error().message, "the context is broken");
}

TEST(ContextThread, ReportsAThreadThatCannotBeCreated) {
    // A stack larger than the address space cannot be had.
    auto result = app::build_on_context_thread(
        []() -> base::Result<app::AppContext> { return app::AppContext{}; },
        static_cast<std::size_t>(-1) / 2);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, app::ContextThreadFailure::Kind::ThreadNotCreated);
    EXPECT_TRUE(result.error().message.starts_with("unable to create thread with 8MiB stack: "))
        << result.error().message;
    EXPECT_GT(result.error().message.size(),
              std::strlen("unable to create thread with 8MiB stack: "));
}

}  // namespace
