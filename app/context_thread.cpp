/*
 * Runs the builder on a thread with a chosen stack size and waits for it, so callers see a plain
 * blocking call. The job struct carries the builder in and the result out.
 */
#include "app/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>

#include "app/texts.hpp"

namespace app {
namespace {

struct ThreadJob {
    const std::function<base::Result<AppContext>()>* builder;
    std::optional<base::Result<AppContext>> result;
};

void* run_job(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    // Linux limits a thread name to 15 characters plus the terminator; this one has 13.
    pthread_setname_np(pthread_self(), "context-build");
    job->result.emplace((*job->builder)());
    return nullptr;
}

}  // namespace

base::Result<AppContext, ContextThreadFailure> build_on_context_thread(
    const std::function<base::Result<AppContext>()>& builder, std::size_t stack_size) {
    // Lives in this stack frame while the thread uses it, which holds because no return lies
    // between a successful create and the join.
    ThreadJob job{&builder, std::nullopt};

    // std::thread cannot choose its stack size; the POSIX attributes can.
    pthread_attr_t attr;
    auto not_created = [](int err) {
        return base::Unexpected(
            ContextThreadFailure{ContextThreadFailure::Kind::ThreadNotCreated,
                                 std::string(texts::k_thread_failure_prefix) + std::strerror(err)});
    };
    if (int err = pthread_attr_init(&attr); err != 0) return not_created(err);
    int err = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    // err keeps the first failure, so the thread starts only if the requested stack size was
    // accepted.
    if (err == 0) err = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) return not_created(err);

    pthread_join(thread, nullptr);
    if (!job.result->has_value())
        return base::Unexpected(
            ContextThreadFailure{ContextThreadFailure::Kind::BuildFailed, job.result->error()});
    return std::move(*job.result).value();
}

}  // namespace app
