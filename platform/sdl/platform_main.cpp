// The C run-time entry point of a program: the programs take no command line, so main hands WinMain the
// module handle and nothing else, and the process ends with WinMain's result.

#include "platform/win32.h"

int main() { return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW); }
