// The programs' main loop, run by each program's WinMain after it has handed its effect to the host. Returns
// the process's exit status.
#pragma once

#include "platform/win32.h"

int runMainLoop();
