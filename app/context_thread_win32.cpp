// The context-creation thread on Windows: CreateThread with the stack size as the reservation
// (winpthreads would pass a size beyond 32 bits on truncated), named through
// SetThreadDescription where the system has it.

#include <windows.h>

#include <optional>

#include "app/context_thread.hpp"
#include "app/texts.hpp"

namespace app {
namespace {

// Shared by the two threads without a lock: the new thread fills result, and the creator reads it
// only after the wait.
struct ThreadJob {
    const std::function<base::Result<AppContext>()>* builder;
    std::optional<base::Result<AppContext>> result;
};

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

DWORD WINAPI run_job(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        // Looked up at run time, so the program still loads where kernel32 lacks the function; the
        // thread then stays unnamed.
        auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
        if (set_description) set_description(GetCurrentThread(), L"context-build");
    }
    job->result.emplace((*job->builder)());
    return 0;
}

// Gives the system's text for a code as UTF-8, followed by the number, so code 5 ends in "(os
// error 5)". If no text is found, the number part stands alone.
std::string system_error_text(DWORD code) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length > 0) {
        // The first call only measures. With an explicit length instead of -1, neither call counts
        // or writes a terminator, so size fits the string exactly.
        int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
        result.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size,
                            nullptr, nullptr);
        // System messages usually end in a line break, which would split the one-line error.
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
            result.pop_back();
    }
    // FormatMessageW allocated this buffer, so it is released here; if that call failed, text is
    // still null, which LocalFree accepts.
    LocalFree(text);
    return result + " (os error " + std::to_string(code) + ")";
}

}  // namespace

base::Result<AppContext, ContextThreadFailure> build_on_context_thread(
    const std::function<base::Result<AppContext>()>& builder, std::size_t stack_size) {
    // Must outlive the thread that holds its address; the infinite wait below sees to that.
    ThreadJob job{&builder, std::nullopt};
    HANDLE thread = CreateThread(nullptr, stack_size, run_job, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        return base::Unexpected(ContextThreadFailure{
            ContextThreadFailure::Kind::ThreadNotCreated,
            std::string(texts::k_thread_failure_prefix) + system_error_text(GetLastError())});
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (!job.result->has_value())
        return base::Unexpected(
            ContextThreadFailure{ContextThreadFailure::Kind::BuildFailed, job.result->error()});
    return std::move(*job.result).value();
}

}  // namespace app
