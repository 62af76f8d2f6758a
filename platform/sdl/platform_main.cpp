// The C run-time entry point of a program: the programs take no command line, so main hands WinMain the
// module handle and nothing else, and the process ends with WinMain's result. A termination request ends the
// program wherever it is (termination.cpp).

#include "platform/sdl/handles.h"

int main() {
    platform::detail::handleTerminationRequests();
    return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW);
}
