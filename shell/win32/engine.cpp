#include "shell/win32/engine.hpp"

namespace shell::win32 {
namespace {

std::unique_ptr<Engine>& engine_slot() {
    static std::unique_ptr<Engine> engine;
    return engine;
}

}  // namespace

bool engine_loader_loadable() {
    // Kept loaded for the run: the binding resolves the loader's entry points from it.
    static HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
    return loader != nullptr;
}

void use_engine(std::unique_ptr<Engine> engine) {
    engine_slot() = std::move(engine);
}

Engine* current_engine() {
    return engine_slot().get();
}

}  // namespace shell::win32
