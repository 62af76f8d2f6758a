// The fuzzers link the mesh reader without the platform layer; its one message box is answered here.
#include "platform/win32.h"

int WINAPI MessageBoxA(HWND, LPCSTR, LPCSTR, UINT) { return IDOK; }
