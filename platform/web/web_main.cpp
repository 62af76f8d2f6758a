// The page's entry point: main calls WinMain as on the other platforms. The page is told the program's end
// by the runtime (its onExit), whichever way the program ends.

#include "platform/win32.h"

int main() { return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW); }
