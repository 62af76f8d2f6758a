"""End-to-end desktop cases under GNOME's own compositor: Debian's mutter, headless with a virtual monitor, and
XWayland, which it starts for X programs. With both DISPLAY and WAYLAND_DISPLAY set (a GNOME session gives both)
the programs run through XWayland. mutter shows nothing outside itself, so the pictures are the program's own
X windows read back from XWayland, and the keys go in through XTEST on XWayland, as a user's keys reach an X
program there.
"""

import os
import re
import time

from testkit import picture_checks
from testkit.cases import DRAWING_AGAIN_TIMEOUT, EXIT_AFTER_ESC, WINDOW_TIMEOUT, expect_exit, expect_quiet
from testkit.display_fault_shim import read_counts
from testkit.images import read_image
from testkit.mutter_keys import MutterKeys
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import wait_until

# What XWayland's RandR emulation gives a full-screen client that asked for 640 x 480 (x, y, width, height):
# mutter 43 scales the window to the monitor. mutter 48 gives the window the monitor's size instead, and the
# program's picture is drawn scaled into it.
EMULATED_FULL_SCREEN = "0, 0, 640, 480"


def window_pid(session, window):
    """The process a window belongs to (_NET_WM_PID), or None."""
    match = re.search(r"= (\d+)", window_property(session, window, "_NET_WM_PID"))
    return int(match.group(1)) if match else None


def window_picture(context, session, run, program, what, other_than=None):
    """Waits until the program's one window other than other_than shows a picture that passes its checks;
    the window, or None (a failure noted). Only the program's own windows count (by their process): mutter's
    frame around one carries its title too, from mutter 44 on."""
    display = session.xwayland_display
    deadline = time.monotonic() + WINDOW_TIMEOUT + DRAWING_AGAIN_TIMEOUT
    failures = ["no window titled %r on XWayland" % WINDOW_TITLE]
    path = os.path.join(context.artefact_dir, "%s_%s_%s_%s.png" % (context.artefact_prefix, context.name, program,
                                                                   what))
    while time.monotonic() < deadline:
        windows = [w for w in session.windows_named(WINDOW_TITLE, display=display)
                   if w.id != other_than and window_pid(session, w) == run.process.pid]
        if len(windows) == 1 and session.screenshot(context.screenshot_tool, path, WINDOW_TITLE, display=display):
            image, reason = read_image(path)
            check, _ = picture_checks.effect_check(program)
            if image is None:
                failures = [reason]
            elif what == "fullscreen" and image.size != (640, 480):
                failures = check(picture_checks.scaled_to(image, 640, 480), context.key_help(), scaled=True)
            else:
                failures = check(image, context.key_help())
            if not failures:
                context.log("%s (%s): window %r passes the picture checks" % (program, what, windows[0]))
                return windows[0]
        time.sleep(0.5)
    for failure in failures:
        context.expect(False, "%s (%s): %s" % (program, what, failure))
    return None


def window_property(session, window, name):
    return session.tool(["xprop", "-id", window.id, name], display=session.xwayland_display)[1].strip()


def press_in(context, session, program, window, key):
    """The key, once mutter has given the window the keyboard focus (a window made anew gets it a little after
    it shows); False, with a failure noted, when it never does."""
    focused = lambda: "_NET_WM_STATE_FOCUSED" in window_property(session, window, "_NET_WM_STATE")  # noqa: E731
    if not context.expect(wait_until(focused, WINDOW_TIMEOUT), "%s: mutter never focused window %r for %s"
                          % (program, window, key)):
        return False
    time.sleep(0.5)
    session.press_desktop_key(key)
    return True


def mutter_run(context, session, program, run, row):
    """One program's steps on mutter's desktop, each noted in `row` once it passed."""
    windowed = window_picture(context, session, run, program, "window")
    if windowed is None:
        return
    row["starts"] = row["picture"] = "yes"
    if not press_in(context, session, program, windowed, "F8"):
        return
    full = window_picture(context, session, run, program, "fullscreen", other_than=windowed.id)
    if full is None:
        context.log("%s: status %r after F8" % (program, run.process.poll()))
        return
    state = window_property(session, full, "_NET_WM_STATE")
    emulated = window_property(session, full, "_XWAYLAND_RANDR_EMU_MONITOR_RECTS")
    context.log("%s in full screen: %s; %s" % (program, state, emulated))
    scaled_by_xwayland = emulated.endswith("= " + EMULATED_FULL_SCREEN)
    monitor = session.tool(["xrandr", "--current"], display=session.xwayland_display)[1]
    covers_monitor = re.search(r"connected( primary)? %dx%d\+0\+0" % (full.width, full.height), monitor) is not None
    if not (context.expect("_NET_WM_STATE_FULLSCREEN" in state, "%s: the window after F8 is not full screen: %s"
                           % (program, state)) and
            context.expect(scaled_by_xwayland or covers_monitor,
                           "%s: the full-screen window is %r: XWayland neither emulates 640 x 480 for it (%s) nor "
                           "does it cover the monitor:\n%s" % (program, full, emulated, monitor))):
        return
    row["F8 in"] = "yes (scaled)" if scaled_by_xwayland else "yes (the monitor's size)"
    if not press_in(context, session, program, full, "F8"):
        return
    windowed = window_picture(context, session, run, program, "windowed_again", other_than=full.id)
    if windowed is None:
        return
    row["F8 out"] = "yes"
    if not press_in(context, session, program, windowed, "Escape"):
        return
    row["Esc"] = "%r" % expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


def case_desktop_mutter_xwayland(context):
    """Each program on GNOME's desktop (mutter with XWayland), as a user there starts it: its picture, F8 to a
    full screen that XWayland emulates at 640 x 480 (mutter scales it), F8 back to a window, Esc ends it with 0;
    XWayland's modes are as before."""
    session = context.session(compositor="mutter")
    if session is None:
        return
    xwayland_modes = session.xwayland_shown_modes
    modes_before = xwayland_modes()
    rows = []
    for program in PROGRAMS:
        row = {"starts": "no", "picture": "no", "F8 in": "no", "F8 out": "no", "Esc": "-", "mode after": "-"}
        rows.append((program, row))
        run = context.start(program, session.desktop_environment(x11=True), program)
        mutter_run(context, session, program, run, row)
        if run.running():
            context.log("%s: ended, still running after a failed step" % program)
            run.stop()
        same = xwayland_modes() == modes_before
        context.expect(same, "XWayland's modes changed after %s:\nbefore:\n%s\nafter:\n%s"
                       % (program, "\n".join(modes_before), "\n".join(xwayland_modes())))
        row["mode after"] = "unchanged" if same else "CHANGED"
    for program, row in rows:
        context.log("TABLE | mutter xwayland | %s | %s |" % (program, " | ".join(row[key] for key in row)))


def native_run(context, session, keys, program, run, counts, row):
    """One program's steps on mutter's desktop as a native Wayland client: it draws; each F8 makes a new window
    (full screen, then a window again) that draws; Esc ends it with 0."""
    windows = lambda: read_counts(counts).get("SDL_CreateWindow", 0)  # noqa: E731
    frames = lambda: read_counts(counts).get("SDL_GL_SwapWindow", 0)  # noqa: E731

    def drawing_in_window(number, what):
        shown = context.expect(wait_until(lambda: windows() == number and run.running(), WINDOW_TIMEOUT),
                               "%s (%s): %d windows made, not %d (status %r)"
                               % (program, what, windows(), number, run.process.poll()))
        before = frames()
        return shown and context.expect(wait_until(lambda: frames() > before + 10, DRAWING_AGAIN_TIMEOUT),
                                        "%s (%s): no frames presented (status %r)"
                                        % (program, what, run.process.poll()))

    if not drawing_in_window(1, "start"):
        return
    row["starts"] = "yes"
    for step, number in (("F8 in", 2), ("F8 out", 3)):
        time.sleep(1)
        keys.press("F8")
        if not drawing_in_window(number, step):
            return
        row[step] = "yes (new window drawing)"
    time.sleep(1)
    keys.press("Escape")
    row["Esc"] = "%r" % expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


def case_desktop_mutter_wayland(context):
    """Each program on GNOME's desktop natively (only WAYLAND_DISPLAY set): it starts and draws, F8 and F8 again
    each give a new window that draws, Esc ends it with 0, XWayland's modes are as before."""
    session = context.session(compositor="mutter")
    if session is None:
        return
    try:
        keys = MutterKeys(session.virtual_display.session_bus)
    except Exception as error:  # noqa: BLE001 - no python3-gi, or mutter's interface refused
        context.expect(False, "no keys through mutter's remote desktop interface: %s" % error)
        return
    try:
        rows = []
        for program in PROGRAMS:
            row = {"starts": "no", "picture": "-", "F8 in": "no", "F8 out": "no", "Esc": "-"}
            rows.append((program, row))
            counts = os.path.join(context.scratch, program + "_counts.txt")
            environment = dict(session.desktop_environment(x11=False), LD_PRELOAD=context.shim,
                               VANTRY_SHIM_COUNTS=counts)
            run = context.start(program, environment, program)
            native_run(context, session, keys, program, run, counts, row)
            if run.running():
                context.log("%s: ended, still running after a failed step" % program)
                run.stop()
        for program, row in rows:
            context.log("TABLE | mutter wayland | %s | %s |" % (program, " | ".join(row[key] for key in row)))
    finally:
        keys.close()


CASES = {"desktop_mutter_xwayland": case_desktop_mutter_xwayland,
         "desktop_mutter_wayland": case_desktop_mutter_wayland}
