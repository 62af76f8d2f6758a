// The shell's state around one test of the main loop or the effect host: the same start for every test, and
// nothing left behind for the next one.
#pragma once

#include "platform/test_hooks.h"

namespace testing_support {

// No injected faults, message boxes answered by `answer` and none recorded yet, and the program window's
// record active and windowed.
void startShellTest(platform::MessageBoxResponder answer);

// Whatever the test did: the trace and the injected faults end, the program window and its context are
// closed if open, the window class is unregistered and message boxes are refused again (message_boxes.h).
void endShellTest();

}  // namespace testing_support
