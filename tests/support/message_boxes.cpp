/*
 * Turns each message box a test leaves unanswered into a test failure plus a closing answer,
 * through a responder that a googletest listener puts back around every test.
 */
#include "tests/support/message_boxes.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

class RefuseBoxesBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { platform::answerMessageBoxes(refuseMessageBox); }
    // After the fixture's tear-down, which may have taken its own responder away.
    void OnTestEnd(const ::testing::TestInfo&) override { platform::answerMessageBoxes(refuseMessageBox); }
};

}  // namespace

int refuseMessageBox(const platform::MessageBoxRecord& box) {
    ADD_FAILURE() << "a message box that the test does not answer: \"" << box.caption << "\": " << box.text;
    // The mask drops the icon and default-button flags, so MB_YESNO | MB_ICONERROR still answers
    // IDNO.
    switch (box.type & MB_TYPEMASK) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL: return IDCANCEL;
    default: return IDOK;
    }
}

void refuseUnansweredMessageBoxes() {
    // Set now too, for boxes raised before the first test starts; googletest owns the listener
    // appended next.
    platform::answerMessageBoxes(refuseMessageBox);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RefuseBoxesBetweenTests);
}

}  // namespace testing_support
