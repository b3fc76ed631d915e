// VANTREL Terminal: the hosted web terminal in a native window.

#include "app/application.hpp"
#include "app/context.hpp"

int main() {
    return app::run_program(app::build_context);
}
