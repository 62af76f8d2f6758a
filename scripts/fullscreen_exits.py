#!/usr/bin/env python3
"""The screen after a program ends in full screen, for every way out: each case starts a real program on a
private display with openbox, presses F8 (the screen changes to 640 x 480), ends the program one way and
reads the screen size the display reports afterwards. It must be the size from before the F8 every time.

    scripts/fullscreen_exits.py [--build build] [--program glow]

Ways out: Esc (the return from WinMain), a fatal failure of the effect host (data/bunny.cnd gone before the
F8: the "Vantry" box, then exit(1)), SIGTERM, SIGINT, SIGKILL, the loss of the X connection (the window's client
killed with xkill) and, beyond those, a crash (SIGSEGV). Ends with status 1 when any case leaves the screen
changed or ends the program with an unexpected status.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from testkit.programs import DATA_FILES, PROGRAMS, WINDOW_TITLE
from testkit.x_session import XSession, end_with_this_test, stop_process, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))



def end_by_esc(session, process, window, directory):
    session.press_key(window.id, "Escape")


def end_by_fatal_failure(session, process, window, directory):
    # The window was already open: the F8 start-up reads the mesh again, finds it gone and ends with 1.
    box = session.wait_for_window("Vantry", 10)
    if box is not None:
        session.answer_box(box.id, "Return")
    return "the 'Vantry' box was %s" % ("answered" if box is not None else "NOT SHOWN")


def end_by_signal(number):
    return lambda session, process, window, directory: process.send_signal(number)


def end_by_lost_connection(session, process, window, directory):
    session.tool(["xkill", "-id", window.id])


# (name, how to end, expected status, whether bunny.cnd goes before the F8)
WAYS_OUT = (
    ("Esc (return from WinMain)", end_by_esc, 0, False),
    ("fatal failure: exit(1)", end_by_fatal_failure, 1, True),
    ("SIGTERM", end_by_signal(signal.SIGTERM), 0, False),
    ("SIGINT", end_by_signal(signal.SIGINT), 0, False),
    ("SIGKILL", end_by_signal(signal.SIGKILL), -signal.SIGKILL, False),
    ("X connection lost (xkill)", end_by_lost_connection, 1, False),
    ("crash (SIGSEGV)", end_by_signal(signal.SIGSEGV), -signal.SIGSEGV, False),
)


def run_case(program, bin_dir, way, log):
    name, end, expected_status, remove_mesh = way
    session = XSession(log)
    if not session.start(window_manager=True, fullscreen_mode=True):
        return dict(name=name, problem="no display")
    directory = tempfile.mkdtemp(prefix="vantry-fullscreen-exit-")
    os.makedirs(os.path.join(directory, "data"))
    for file_name in DATA_FILES:
        shutil.copyfile(os.path.join(bin_dir, "data", file_name), os.path.join(directory, "data", file_name))
    process = subprocess.Popen([os.path.join(bin_dir, program)], cwd=directory, env=session.environment(),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True, preexec_fn=end_with_this_test)
    result = dict(name=name, expected=expected_status, before=session.screen_size())
    try:
        window = session.wait_for_window(WINDOW_TITLE, 15)
        if window is None:
            result["problem"] = "no window"
            return result
        time.sleep(0.5)
        if remove_mesh:
            os.remove(os.path.join(directory, "data", "bunny.cnd"))
        session.press_key(window.id, "F8")
        wait_until(lambda: session.screen_size() == (640, 480), 10)
        result["fullscreen"] = session.screen_size()
        full = session.wait_for_window(WINDOW_TITLE, 5, other_than=window.id) if not remove_mesh else window
        time.sleep(1)
        note = end(session, process, full or window, directory)
        try:
            result["status"] = process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            result["status"] = "still running after 10 s"
        time.sleep(0.3)
        result["after"] = session.screen_size()
        result["note"] = note or ""
        return result
    finally:
        stop_process(process)
        session.close()
        shutil.rmtree(directory, ignore_errors=True)


def size_text(size):
    return "%d x %d" % size if size else "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--program", default="glow", choices=PROGRAMS)
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()
    bin_dir = os.path.join(os.path.abspath(options.build), "bin")
    if not os.path.exists(os.path.join(bin_dir, options.program)):
        print("%s is missing in %s: build first" % (options.program, bin_dir))
        return 1
    log = (lambda text: print("  " + text, flush=True)) if options.verbose else (lambda text: None)

    print("%s in full screen, ended in each way; the screen size before F8, in full screen and after the end:"
          % options.program)
    print("%-28s %8s %12s %12s %12s  %s" % ("way out", "status", "before", "full screen", "after", "verdict"))
    failed = False
    for way in WAYS_OUT:
        result = run_case(options.program, bin_dir, way, log)
        if "problem" in result:
            print("%-28s %s" % (result["name"], result["problem"]))
            failed = True
            continue
        good = (result["after"] == result["before"] and result["fullscreen"] == (640, 480)
                and result["status"] == result["expected"])
        failed |= not good
        print("%-28s %8s %12s %12s %12s  %s %s" % (
            result["name"], result["status"], size_text(result["before"]), size_text(result["fullscreen"]),
            size_text(result["after"]), "ok" if good else "FAILED", result["note"]))
    print("(status: the exit status; a negative number is the signal that ended the program)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
