// Private to the platform layer: the guardian, a small process that gives the screen's mode back when the
// program is gone, however it ended (SIGKILL and crashes included). It is started at the first mode change,
// has an X connection of its own and a socket from the program; when the program's end of the socket closes,
// it sets the desktop's setting again if the screen still shows the one the program set, then exits. Nothing
// is done in a signal handler.
#pragma once

#include "platform/screen_setting_x11.h"

namespace platform::detail {

// Starts the guardian once and waits until it has its X connection; true when one runs. Later calls answer
// whether it still runs.
bool startScreenGuardian();

// Before a change: the guardian is to set `original` again when the program ends while the screen shows
// `applied`. False when the guardian cannot be told (it is gone).
bool armScreenGuardian(const ScreenSetting& original, const ScreenSetting& applied);

// After the program gave the mode back itself: nothing is left for the guardian to do.
void disarmScreenGuardian();

}  // namespace platform::detail
