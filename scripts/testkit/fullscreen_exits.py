"""The ways a program in full screen can end, each with the exit status it gives: after every one of them the
screen must show the desktop's mode again. An end is called as end(context, session, run, full, trigger):
the case's context, the X session, the program's run, its full-screen window and the file whose creation
makes the display fault shim crash the program at its next frame.
"""

import signal

from testkit.cases import WINDOW_TIMEOUT


def end_by_key(key):
    def end(context, session, run, full, trigger):
        session.press_key(full.id, key)
    return end


def end_by_signal(number):
    def end(context, session, run, full, trigger):
        run.process.send_signal(number)
    return end


def end_by_fatal_box(context, session, run, full, trigger):
    # bunny.cnd went before the F8: the full-screen open shows the effect host's fatal box, then exit(1).
    box = session.wait_for_window("Vantry", WINDOW_TIMEOUT)
    if context.expect(box is not None, "%s shows no 'Vantry' box after F8 without bunny.cnd" % run.program):
        context.expect(session.answer_box(box.id, "Return"), "the 'Vantry' box could not be answered")


def end_by_crash(context, session, run, full, trigger):
    open(trigger, "w").close()  # the display fault shim crashes the program at its next frame


def end_by_lost_connection(context, session, run, full, trigger):
    session.tool(["xkill", "-id", full.id])


# (name, how to end, expected exit status, the display fault shim's crash, data files gone before F8). The
# shim's crashes happen where no signal handler could give the mode back (Xlib's lock or malloc's held); a
# SIGSEGV sent from outside meets the program's own handler; SIGKILL runs no code at all.
WAYS_OUT_OF_FULL_SCREEN = (
    ("Esc", end_by_key("Escape"), 0, None, ()),
    ("exit(1) after the fatal box", end_by_fatal_box, 1, None, ("bunny.cnd",)),
    ("SIGTERM", end_by_signal(signal.SIGTERM), 0, None, ()),
    ("SIGINT", end_by_signal(signal.SIGINT), 0, None, ()),
    ("SIGKILL", end_by_signal(signal.SIGKILL), -signal.SIGKILL, None, ()),
    ("SIGSEGV sent", end_by_signal(signal.SIGSEGV), -signal.SIGSEGV, None, ()),
    ("SIGSEGV with Xlib's lock held", end_by_crash, -signal.SIGSEGV, "xlib-lock", ()),
    ("abort inside malloc", end_by_crash, -signal.SIGABRT, "double-free", ()),
    ("lost X connection", end_by_lost_connection, 1, None, ()),
)
