// Private to the platform layer: the guardian, a small process that gives the screen's mode back when the
// program is gone, however it ended (SIGKILL and crashes included). It is started at the first mode change,
// has an X connection of its own and a socket from the program; when the program's end of the socket closes,
// it sets the desktop's setting again if the screen's last change is one of the program's own, then exits.
// While the program has a change on the screen, a watching thread of the program starts a new guardian at
// once when its guardian is gone. Nothing is done in a signal handler.
#pragma once

#include "platform/sdl/x11/screen_setting.h"

namespace platform::detail {

// Starts the guardian once and waits until it has its X connection; true when one runs. Later calls answer
// whether it still runs.
bool startScreenGuardian();

// Before each of the program's own changes: the guardian is to set `original` again when the program ends
// while the screen's last change is one of `own` (at most maxOwnChanges). False when no guardian can be told
// (it is gone since startScreenGuardian). Starts none: it is called while holding the server.
bool armScreenGuardian(const ScreenSetting& original, const ChangeMark* own, int ownCount);

// After the program gave the mode back itself: nothing is left for the guardian to do.
void disarmScreenGuardian();

}  // namespace platform::detail
