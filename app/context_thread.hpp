#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "base/result.hpp"

namespace app {

inline constexpr std::size_t k_context_thread_stack_size = std::size_t{8} * 1024 * 1024;  // 8 MiB

struct ContextThreadFailure {
    enum class Kind { ThreadNotCreated, BuildFailed };
    Kind kind;
    std::string message;  // the system error or the builder's own message
};

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
// ThreadNotCreated carries "unable to create thread with 8MiB stack: <system error>";
// BuildFailed carries what the builder reported.
base::Result<AppContext, ContextThreadFailure> build_on_context_thread(
    const std::function<base::Result<AppContext>()>& builder,
    std::size_t stack_size = k_context_thread_stack_size);

}  // namespace app
