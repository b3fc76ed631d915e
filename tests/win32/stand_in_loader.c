/* A library named as the engine's loader, for the tests: with it beside the program the
 * stand-in engine counts as available; without it the program takes the missing-engine path.
 * It exports nothing. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
