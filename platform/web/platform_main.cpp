// The page's entry point: main calls WinMain as on the other platforms. WinMain returns after main has
// yielded to the browser, when the runtime no longer waits for main's return; so the end is an exit, which
// tells the page (its onExit) as an exit from anywhere in the program does.

#include "platform/win32.h"

#include <cstdlib>

int main() { std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW)); }
