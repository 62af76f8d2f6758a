// Private to the platform layer: the guardians, two small processes that give the screen's mode back when
// the program is gone, however it ended (SIGKILL and crashes included). They are started before the first
// mode change, each with an X connection of its own and a socket from the program; when the program's end of
// the socket closes, each sets the program's CRTC back if it still shows the program's own change (the
// first one does it, the second then finds nothing left to do), then exits. Two, so that one killed together
// with the program still leaves one. While the program has a change on the screen, a watching thread of the
// program starts a new guardian at once when one is gone. Nothing is done in a signal handler.
#pragma once

#include "platform/sdl/x11/screen_setting.h"

namespace platform::detail {

// Starts the guardians that are not running and waits until they have their X connections; true when at
// least one runs.
bool startScreenGuardian();

// Before each of the program's own changes: the guardians are to set `original` again when the program
// ends while its CRTC shows the program's own change; `changed` is what the change sets. False when no
// guardian can be told (all are gone since startScreenGuardian).
bool armScreenGuardian(const ScreenSetting& original, const ScreenSetting& changed);

// After the program gave the mode back itself: nothing is left for the guardians to do.
void disarmScreenGuardian();

}  // namespace platform::detail
