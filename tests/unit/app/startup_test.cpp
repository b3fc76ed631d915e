/*
 * Tests app::build_on_context_thread, which runs a builder function on a thread of its own and
 * hands the outcome back to the caller. The first test looks at the thread from inside the
 * builder, using the platform's own calls on Windows and pthreads elsewhere. The others cover the
 * two ways it can fail: the builder returns an error, or the thread cannot be created.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>

#include "app/context_thread.hpp"

namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    std::string name;
    bool other_thread = false;
#ifdef _WIN32
    DWORD caller = GetCurrentThreadId();
#else
    pthread_t caller = pthread_self();
#endif
    // The builder writes its findings into the caller's locals by reference. They are checked only
    // after the call has returned a result, which the builder must have produced first.
    auto result = app::build_on_context_thread([&]() -> base::Result<app::AppContext> {
#ifdef _WIN32
        // The stack the system reserved for the thread.
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        // The limits are the lowest and highest addresses of the stack, so their difference is its
        // whole size.
        stack = high - low;
#else
        pthread_attr_t attr;
        // Fills attr with the attributes of the running thread. It may allocate, hence the destroy
        // call below.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
#endif
#ifdef _WIN32
        using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        // Looked up at run time, so the test still links and starts on a Windows without this
        // function. There the name stays empty and the name check fails.
        auto get_description = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        PWSTR description = nullptr;
        if (get_description && SUCCEEDED(get_description(GetCurrentThread(), &description))) {
            // Narrowing each wide character loses nothing for the expected name, which is plain
            // ASCII.
            for (PWSTR c = description; *c; ++c) name += static_cast<char>(*c);
            // The system allocates the description, and the caller has to release it with
            // LocalFree.
            LocalFree(description);
        }
#else
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
#endif
#ifdef _WIN32
        other_thread = caller != GetCurrentThreadId();
#else
        other_thread = !pthread_equal(caller, pthread_self());
#endif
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
    // The kind separates a failing builder from a failing thread, while the builder's message
    // comes through unaltered.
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
    // Some text must follow the fixed prefix, so the message also carries a cause.
    EXPECT_GT(result.error().message.size(),
              std::strlen("unable to create thread with 8MiB stack: "));
}

}  // namespace
