"""End-to-end cases on the Wayland desktops as users have them (weston, KWin and sway, with XWayland),
judged from screenshots of the outer screen.
"""

import os
import re
import signal
import subprocess
import time

from testkit import picture_checks
from testkit.cases import (DRAWING_AGAIN_TIMEOUT, EXIT_AFTER_ESC, WINDOW_TIMEOUT, Case, expect_exit, expect_quiet,
                           picture_failures)
from testkit.display_fault_shim import read_counts
from testkit.images import read_image
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import SCREEN_HEIGHT, SCREEN_WIDTH, stop_process, wait_until


# ----- desktops as users have them: weston, KWin and sway with XWayland inside the Xvfb -----

# The rows at the top of the screen that a compositor's own drawing changes: weston's desktop-shell panel (its
# clock); KWin and sway here draw no panel.
DESKTOP_PANEL_HEIGHT = {"weston": 32, "kwin": 0, "sway": 0}


def desktop_screenshot(context, session, what, required=True):
    """The whole outer screen: the compositor's desktop as the user sees it. Not `required`, as in a loop that
    tries again, a screenshot that fails (the screen changing while it is read) is no failure of the case."""
    path = os.path.join(context.artefact_dir, "%s_%s_%s.png" % (context.artefact_prefix, context.name, what))
    if not session.screenshot(context.screenshot_tool, path, None):
        context.expect(not required, "no screenshot (%s)" % what)
        return None
    image, reason = read_image(path)
    context.expect(image is not None, "the screenshot %s cannot be read: %s" % (path, reason))
    return image


def window_box(session, desktop, empty, image, x11):
    """Where the program's 640 x 480 picture is on the screen: its window's place on XWayland, or on native
    Wayland (whose windows have no X id) the box where the screen differs from the empty desktop."""
    if x11:
        windows = session.windows_named(WINDOW_TITLE, display=session.xwayland_display)
        if len(windows) != 1:
            return None
        return windows[0].x, windows[0].y, windows[0].x + windows[0].width, windows[0].y + windows[0].height
    return picture_checks.changed_box(empty, image, below=DESKTOP_PANEL_HEIGHT[session.compositor])


def wait_for_desktop_picture(context, session, desktop, empty, program, x11, what):
    """Waits until the program's window shows on the desktop with a picture that passes its checks; the
    screenshot cropped to the window, or None (a failure noted)."""
    deadline = time.monotonic() + WINDOW_TIMEOUT + DRAWING_AGAIN_TIMEOUT
    failures = ["no window"]
    picture = None
    while time.monotonic() < deadline:
        image = desktop_screenshot(context, session, "%s_%s" % (program, what), required=False)
        box = window_box(session, desktop, empty, image, x11) if image is not None else None
        if box is not None and (box[2] - box[0], box[3] - box[1]) == (640, 480):
            picture = image[box[1]:box[3], box[0]:box[2]]
            failures = picture_failures(context, program, picture)
            if not failures:
                context.log("%s (%s): the window at %r passes the picture checks" % (program, what, box[:2]))
                return picture
        elif box is not None:
            failures = ["the picture's box on the screen is %r, not 640 x 480" % (box,)]
        time.sleep(0.5)
    for failure in failures:
        context.expect(False, "%s (%s): %s" % (program, what, failure))
    return None


def wait_for_full_screen(context, session, empty, program):
    """After F8: the picture covers the compositor's whole output (no desktop left to see), scaled from
    640 x 480."""
    deadline = time.monotonic() + WINDOW_TIMEOUT + DRAWING_AGAIN_TIMEOUT
    failures = ["no full-screen picture"]
    while time.monotonic() < deadline:
        image = desktop_screenshot(context, session, "%s_fullscreen" % program, required=False)
        if image is not None:
            failures = picture_checks.check_covers_screen(image, empty)
            if not failures:
                failures = picture_failures(context, program, picture_checks.scaled_to(image, 640, 480), scaled=True)
            if not failures:
                context.log("%s: full screen covers the output, the picture scaled to it" % program)
                return True
        time.sleep(0.5)
    for failure in failures:
        context.expect(False, "%s (full screen): %s" % (program, failure))
    return False


def case_wayland_lost_connection(context):
    """Each program in a native window on weston loses its compositor (killed): it ends with status 1 and says
    so, as after a lost X connection, not with the 0 of a window the user closed."""
    for program in PROGRAMS:
        session = context.session(compositor="weston")
        if session is None:
            return
        time.sleep(1)  # the desktop's panel and background drawn
        empty = desktop_screenshot(context, session, "%s_empty" % program)
        if empty is None:
            return
        run = context.start(program, session.desktop_environment(x11=False), program)
        if wait_for_desktop_picture(context, session, "wayland", empty, program, False, "window") is None:
            run.stop()
            return
        os.killpg(session.virtual_display.compositor.pid, signal.SIGKILL)
        expect_exit(context, run, 1, "the loss of its Wayland connection")
        context.expect("connection to the Wayland compositor was lost" in run.stderr_text(),
                       "%s said nothing of the lost connection: %r" % (program, run.stderr_text()[-300:]))
        session.close()


def case_wayland_lost_while_opening(context):
    """Each program natively on weston loses its compositor while it opens its window: the compositor is stopped
    once the program makes its first GL context (the window made, not yet shown) and killed a second later,
    while SDL waits for the window's first configure. The program ends with status 1 and says so; it never
    stays in that wait."""
    for program in PROGRAMS:
        session = context.session(compositor="weston")
        if session is None:
            return
        counts = os.path.join(context.scratch, program + "_counts.txt")
        environment = dict(session.desktop_environment(x11=False), LD_PRELOAD=context.shim,
                           VANTRY_SHIM_COUNTS=counts)
        run = context.start(program, environment, program)
        compositor = session.virtual_display.compositor.pid
        opening = wait_until(lambda: read_counts(counts).get("SDL_GL_CreateContext", 0) >= 1 or not run.running(),
                             WINDOW_TIMEOUT)
        os.killpg(compositor, signal.SIGSTOP)
        if not context.expect(opening and run.running(), "%s made no GL context (status %r)"
                              % (program, run.process.poll())):
            os.killpg(compositor, signal.SIGKILL)
            return
        time.sleep(1)
        os.killpg(compositor, signal.SIGKILL)
        expect_exit(context, run, 1, "the loss of its Wayland connection while its window opens")
        context.expect("connection to the Wayland compositor was lost" in run.stderr_text(),
                       "%s said nothing of the lost connection: %r" % (program, run.stderr_text()[-300:]))
        session.close()


def desktop_run(context, session, desktop, empty, program, run, row, protocol=None):
    """One program's steps on the desktop, each noted in `row` once it passed. `protocol`, when given, is
    weston's protocol dump (weston-debug proto) of the program's start; its window must be titled there."""
    x11 = desktop == "xwayland"
    if wait_for_desktop_picture(context, session, desktop, empty, program, x11, "window") is None:
        return
    row["starts"] = row["picture"] = "yes"
    if protocol is not None:
        dump, path = protocol
        stop_process(dump)
        with open(path, encoding="utf-8", errors="replace") as stream:
            titles = set(re.findall(r'xdg_toplevel@\d+\.set_title\("([^"]*)"\)', stream.read()))
        context.log("%s: window titles set on Wayland: %r" % (program, sorted(titles)))
        context.expect(titles == {WINDOW_TITLE}, "%s's Wayland window is titled %r, not %r"
                       % (program, sorted(titles), WINDOW_TITLE))
    time.sleep(1)
    session.press_desktop_key("F8")
    if not wait_for_full_screen(context, session, empty, program):
        context.log("%s: status %r after F8" % (program, run.process.poll()))
        return
    row["F8 in"] = "yes (scaled)"
    if x11:
        full = session.windows_named(WINDOW_TITLE, display=session.xwayland_display)
        context.expect([(w.x, w.y, w.width, w.height) for w in full] == [(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)],
                       "%s: the full-screen window on XWayland is %r, not one covering the output" % (program, full))
    time.sleep(1)
    session.press_desktop_key("F8")
    if wait_for_desktop_picture(context, session, desktop, empty, program, x11, "windowed_again") is None:
        return
    row["F8 out"] = "yes"
    time.sleep(1)  # as before each F8: the compositor gives the new window the keyboard first
    session.press_desktop_key("Escape")
    row["Esc"] = "%r" % expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


def case_desktop(context, session, desktop):
    """Each program on a Wayland desktop (weston, KWin or sway with XWayland inside the Xvfb), as a user there
    starts it: through XWayland (the default: both DISPLAY and WAYLAND_DISPLAY set) or natively (only
    WAYLAND_DISPLAY). Its picture, from a screenshot of the outer screen; F8 to a full screen that covers the
    output with the picture scaled; F8 back to the window; Esc ends it with 0; the displays' modes are as
    before. The keys go to the compositor's window on the outer screen, whose seat gives them to the window
    that has its focus."""
    compositor = session.compositor
    x11 = desktop == "xwayland"
    xwayland_modes = session.xwayland_shown_modes
    modes_before = xwayland_modes()
    time.sleep(1)  # the desktop's panel and background drawn
    empty = desktop_screenshot(context, session, "empty")
    if empty is None:
        return
    rows = []
    for program in PROGRAMS:
        row = {"starts": "no", "picture": "no", "F8 in": "no", "F8 out": "no", "Esc": "-", "mode after": "-"}
        rows.append((program, row))
        protocol = None
        if not x11 and compositor == "weston":
            # Without libdecor there is no frame to show a title: the title is seen in what the program asks
            # the compositor for.
            path = os.path.join(context.scratch, program + "_protocol.txt")
            protocol = (subprocess.Popen(["weston-debug", "proto", "-o", path],
                                         env=session.desktop_environment(x11=False), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), path)
            time.sleep(0.5)
        run = context.start(program, session.desktop_environment(x11=x11), program)
        desktop_run(context, session, desktop, empty, program, run, row, protocol)
        if protocol is not None:
            stop_process(protocol[0])
        if run.running():
            context.log("%s: ended, still running after a failed step" % program)
            run.stop()
        outer_same = session.screen_size() == (SCREEN_WIDTH, SCREEN_HEIGHT)
        xwayland_same = xwayland_modes() == modes_before
        context.expect(outer_same, "the outer display's mode is %r after %s" % (session.screen_size(), program))
        context.expect(xwayland_same, "XWayland's modes changed after %s:\nbefore:\n%s\nafter:\n%s"
                       % (program, "\n".join(modes_before), "\n".join(xwayland_modes())))
        row["mode after"] = "unchanged" if outer_same and xwayland_same else "CHANGED"
    for program, row in rows:
        context.log("TABLE | %s %s | %s | %s |" % (compositor, desktop, program, " | ".join(row[key] for key in row)))


CASES = {
    **{"desktop_" + desktop: Case(case_desktop, {"compositor": "weston"}, arguments=(desktop,))
       for desktop in ("xwayland", "wayland")},
    **{"desktop_%s_%s" % (compositor, desktop): Case(case_desktop, {"compositor": compositor}, arguments=(desktop,))
       for compositor, desktop in (("kwin", "xwayland"), ("kwin", "wayland"), ("sway", "wayland"))},
    "wayland_lost_connection": Case(case_wayland_lost_connection),
    "wayland_lost_while_opening": Case(case_wayland_lost_while_opening),
}
