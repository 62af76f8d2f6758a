// Message boxes in the tests that link the test display: none is ever shown for real, so that no test can wait
// for an answer that never comes. Where a test installs no responder of its own (and before and after each
// test), every box is recorded and refused: the current test fails with the box's caption and text, and the
// box is answered as closing it answers (No, Cancel or OK), so that the code under test goes on at once.
#pragma once

#include "platform/test_hooks.h"

namespace testing_support {

// The responder that fails the current test with the box and answers as closing the box does.
int refuseMessageBox(const platform::MessageBoxRecord& box);

// Installs refuseMessageBox now and again at the start and the end of every test. The test display calls it
// once, before main, for every program that links it.
void refuseUnansweredMessageBoxes();

}  // namespace testing_support
