#!/usr/bin/env python3
"""The Windows programs under Wine, tried as a new user tries them: each .exe started in a folder with data/
on a private Xvnc at depth 24, the usual desktop's, with openbox, in the build tree's Wine prefix, driven with keys, window-close requests and message-box answers, and judged from screenshots, exit
statuses and extension.txt; and the same pictures as the Linux build's at held tick counts.

    run_windows_e2e.py --bin <folder of the .exe files and data/> --prefix <Wine prefix>
                       --screenshot-tool <window_screenshot> --case <name>
                       [--windows-harness-dir <folder of harness_*.exe> --linux-harness-dir <folder>]
                       [--archive <the .zip of target windows_package>]

The cases share the steps and picture checks of the Linux e2e tests (testkit.cases). Each ends every
process of the prefix when it is done, since Wine's processes of one prefix share one server. Screenshots
and the compared captures are saved into the current directory as windows_<case>_<what>.png.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

import numpy
from PIL import Image

import wine
from testkit import cases as e2e
from testkit import picture_checks
from testkit.images import read_image
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import DATA_FILES, PROGRAMS, WINDOW_TITLE
from testkit.x_session import SCREEN_HEIGHT, SCREEN_WIDTH, XSession, wait_until

# The usual desktop's depth, and the other one Wine's P-buffers meet: a 32-bit screen, on which the programs
# run as well (the depth32_<program> cases).
XVNC_DEPTH = 24
OTHER_DEPTH = 32
# What the extension report must hold on Wine: the host's Mesa behind Wine's WGL, and the three WGL
# extensions the P-buffers are made with.
REPORTED_NAMES = (b"Mesa", b"GL_ARB_multitexture", b"WGL_ARB_pbuffer", b"WGL_ARB_pixel_format",
                  b"WGL_ARB_render_texture", b"WGL_WINE_")
# The same pictures: the Linux capture harness and the Windows one at these held tick counts.
CAPTURE_TICKS = (1000, 3960)
PICTURE_TOLERANCE = 2  # per channel, of 255
PICTURE_SHARE = 0.995  # of the pixels that must be within the tolerance
# The archive's files beside data/: every program and how to run them.
ARCHIVE_FILES = tuple(sorted(program + ".exe" for program in PROGRAMS)) + ("how-to-run.txt",)


class WineSession(XSession):
    """An Xvnc session whose windows are Wine's: a key or an answer goes to the window with the focus, as the
    window manager gives it to a click, so the window is activated first."""

    def activate(self, window_id):
        self.tool(["wmctrl", "-i", "-a", window_id])
        wait_until(lambda: self._focused(window_id), 2)

    def _focused(self, window_id):
        status, output, _ = self.tool(["xdotool", "getwindowfocus"])
        return status == 0 and output.strip().isdigit() and int(output.strip()) == int(window_id, 16)

    def press_key(self, window_id, key, hold=0.6):
        # Held longer than on Linux: the programs read keys between frames, and a frame under Wine on a
        # loaded machine can take longer than a short press lasts.
        self.activate(window_id)
        super().press_key(window_id, key, hold)

    def answer_box(self, window_id, key):
        # To the focused box through XTEST: the box may be gone before a key sent to its window is complete.
        self.activate(window_id)
        return self.tool(["xdotool", "key", key])[0] == 0

    def icon_sizes(self, window_id):
        """The sizes of the window's icon as the window manager is given it (_NET_WM_ICON)."""
        status, output, _ = self.tool(["xprop", "-id", window_id, "_NET_WM_ICON"])
        if status != 0:
            return []
        return re.findall(r"Icon \((\d+ x \d+)\)", output)


class WindowsCaseContext(e2e.CaseContext):
    artefact_prefix = "windows"

    def __init__(self, name, bin_dir, prefix, screenshot_tool, artefact_dir, options):
        super().__init__(name, bin_dir, screenshot_tool, None, artefact_dir)
        self.prefix = prefix
        self.options = options  # the harness folders and the archive, for the cases that use them

    def session(self, window_manager=True, fullscreen_mode=False, depth=XVNC_DEPTH):
        session = WineSession(self.log)
        self.sessions.append(session)
        if not session.start(window_manager=window_manager, fullscreen_mode=fullscreen_mode, server="xvnc",
                             depth=depth):
            self.expect(False, "the Xvnc server for the case (depth %d) could not be set up" % depth)
            return None
        return session

    def start(self, program, environment, label, **working_directory_options):
        directory = make_working_directory(self.scratch, label, self.bin_dir, **working_directory_options)
        executable = os.path.join(self.bin_dir, program + ".exe")
        run = ProgramRun(self.bin_dir, program, directory, wine.environment(self.prefix, base=environment),
                         command=wine.command(executable))
        self.runs.append(run)
        self.log("started %s.exe under Wine in %s" % (program, directory))
        return run

    def finish(self):
        super().finish()
        wine.stop(self.prefix)


def check_extension_report(context, run):
    report = run.extension_report()
    if context.expect(report is not None, "%s wrote no extension.txt" % run.program):
        for name in REPORTED_NAMES:
            context.expect(name in report, "extension.txt does not hold %s" % name.decode())
        context.log("extension.txt: %r ... %r" % (report[:60], report[-120:]))


def box_screenshot(context, session, caption, what):
    """A picture of a message box for a person to look at (its text is drawn by Wine, not readable here)."""
    path = os.path.join(context.artefact_dir, "windows_%s_%s.png" % (context.name, what))
    if session.screenshot(context.screenshot_tool, path, caption):
        context.log("screenshot %s" % path)


# ----- the cases -----

def case_program(context, session, run, window):
    """A program as started (on the case's screen depth): its window and icon, its picture, its report, and Esc
    ends it."""
    program = run.program
    sizes = session.icon_sizes(window.id)
    context.log("icon sizes: %s" % ", ".join(sizes))
    context.expect("32 x 32" in sizes, "the window has no 32 x 32 icon from resource 101 (%r)" % sizes)
    picture = context.screenshot(session, "window")
    e2e.check_picture(context, program, picture, "running")
    e2e.check_animates(context, session, program, picture, "window_later")
    check_extension_report(context, run)
    session.press_key(window.id, "Escape")
    e2e.expect_exit(context, run, e2e.EXIT_AFTER_ESC, "Esc")
    context.expect(not session.windows_named(WINDOW_TITLE), "the window is still shown after the program ended")
    e2e.expect_quiet(context, run)


def case_window_close(context, session, run, window):
    """Closing the window ends a program with status 0."""
    context.expect(session.close_window(window.id), "wmctrl could not ask the window to close")
    e2e.expect_exit(context, run, 0, "a close request")
    e2e.expect_quiet(context, run)


def case_fullscreen_switch(context, session, run, window):
    """F8 to full screen (the display changes to 640 x 480) and back; the program keeps drawing throughout."""
    program = run.program
    full = e2e.switch_to_full_screen(context, session, run, window)
    if full is None:
        return
    time.sleep(1)
    e2e.check_drawing_again(context, session, program, "fullscreen", "fullscreen_later", "full screen")

    session.press_key(full.id, "F8")
    windowed = e2e.wait_for_program_window(context, session, run, other_than=full.id)
    if windowed is None:
        return
    context.expect(wait_until(lambda: session.screen_size() == (SCREEN_WIDTH, SCREEN_HEIGHT), 5),
                   "the display mode stays %r after going back to a window" % (session.screen_size(),))
    time.sleep(1)
    e2e.check_drawing_again(context, session, program, "windowed_again", "windowed_later", "back in a window")
    session.press_key(windowed.id, "Escape")
    e2e.expect_exit(context, run, e2e.EXIT_AFTER_ESC, "Esc")
    e2e.expect_quiet(context, run)


def case_missing_mesh(context, session):
    """Without data/bunny.cnd the start-up fails: one "Vantry" message box, and Return ends it with 1."""
    run = context.start("glow", session.environment(), "glow", missing=("bunny.cnd",))
    box = session.wait_for_window("Vantry", e2e.WINDOW_TIMEOUT)
    if not context.expect(box is not None, "no message box titled 'Vantry' (exit status %r)" % run.process.poll()):
        return
    context.log("message box %r" % box)
    time.sleep(0.5)
    box_screenshot(context, session, "Vantry", "box")
    context.expect(run.running(), "the program ended before its message was answered")
    context.expect(len(session.windows_named("Vantry")) == 1, "more than one message box at once")
    context.expect(session.answer_box(box.id, "Return"), "the message box could not be answered")
    e2e.expect_exit(context, run, 1, "answering the message")
    check_extension_report(context, run)  # written before the mesh is loaded
    e2e.expect_quiet(context, run)


def case_missing_help_image(context, session):
    """Without data/keys.bmp the BMP loader's "Error" box appears; then the program draws with a white square
    in place of the key help."""
    program = "edges"
    run = context.start(program, session.environment(), program, missing=("keys.bmp",))
    box = session.wait_for_window("Error", e2e.WINDOW_TIMEOUT)
    if not context.expect(box is not None, "no message box titled 'Error' (exit status %r)" % run.process.poll()):
        return
    context.log("message box %r" % box)
    time.sleep(0.5)
    box_screenshot(context, session, "Error", "box")
    context.expect(session.answer_box(box.id, "Return"), "the message box could not be answered")
    window = e2e.wait_for_program_window(context, session, run)
    if window is None:
        return
    context.expect(wait_until(lambda: not session.windows_named("Error"), 5), "the message box stays open")
    time.sleep(e2e.SETTLE_SECONDS)
    image = context.screenshot(session, "window")
    if image is not None:
        e2e.check_picture(context, program, image, "without keys.bmp", help_shown=False)
        for failure in picture_checks.check_white_overlay_square(image):
            context.expect(False, failure)
    session.press_key(window.id, "Escape")
    e2e.expect_exit(context, run, e2e.EXIT_AFTER_ESC, "Esc")
    e2e.expect_quiet(context, run)


def compare_pictures(context, linux_path, windows_path, what):
    """The share of pixels whose channels all differ by at most the tolerance; a picture of the differences
    (scaled by 8) is saved beside the two."""
    linux, reason = read_image(linux_path)
    if not context.expect(linux is not None, "the Linux capture cannot be read: %s" % reason):
        return
    windows, reason = read_image(windows_path)
    if not context.expect(windows is not None, "the Windows capture cannot be read: %s" % reason):
        return
    if not context.expect(linux.shape == windows.shape, "%s: the Linux capture is %r, the Windows one %r"
                          % (what, linux.shape, windows.shape)):
        return
    difference = numpy.abs(linux.astype(numpy.int16) - windows.astype(numpy.int16)).max(axis=2)
    within = float((difference <= PICTURE_TOLERANCE).mean())
    context.log("%s: %.4f %% of the pixels within %d/255, %.4f %% equal, largest difference %d/255"
                % (what, 100 * within, PICTURE_TOLERANCE, 100 * float((difference == 0).mean()),
                   int(difference.max())))
    Image.fromarray(numpy.minimum(difference * 8, 255).astype(numpy.uint8)).save(
        os.path.join(context.artefact_dir, "windows_%s_%s_difference.png" % (context.name, what)))
    context.expect(within >= PICTURE_SHARE, "%s: only %.3f %% of the pixels are within %d/255 of the Linux "
                   "capture (at least %.1f %% must be)" % (what, 100 * within, PICTURE_TOLERANCE, 100 * PICTURE_SHARE))


def case_pictures(context, program):
    """At held tick counts the Windows capture harness's window equals the Linux one's: both draw with Mesa.
    The tolerance holds for any effect: the two builds draw the same calls on the same rasteriser."""
    windows_harness_dir, linux_harness_dir = context.options.windows_harness_dir, context.options.linux_harness_dir
    if not context.expect(windows_harness_dir and linux_harness_dir, "the harness folders were not given"):
        return
    ticks = [str(tick) for tick in CAPTURE_TICKS]
    directory = make_working_directory(context.scratch, program, context.bin_dir)
    linux_out = os.path.join(directory, "linux")
    windows_out = os.path.join(directory, "windows")
    os.makedirs(linux_out)
    os.makedirs(windows_out)
    # The Linux harness draws off-screen without a display, as for the README's captures.
    linux_environment = dict(os.environ)
    linux_environment.pop("DISPLAY", None)
    linux = subprocess.run([os.path.join(linux_harness_dir, "harness_" + program), "capture", linux_out] + ticks,
                           cwd=directory, env=linux_environment, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=120)
    if not context.expect(linux.returncode == 0, "the Linux harness ended with %d: %s"
                          % (linux.returncode, linux.stderr.decode("utf-8", "replace"))):
        return
    session = context.session(window_manager=False)
    if session is None:
        return
    harness = os.path.join(windows_harness_dir, "harness_%s.exe" % program)
    windows = subprocess.run(wine.command(harness, ["capture", "windows"] + ticks), cwd=directory,
                             env=wine.environment(context.prefix, display=session.display), stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
    if not context.expect(windows.returncode == 0, "the Windows harness ended with %d: %s"
                          % (windows.returncode, windows.stderr.decode("utf-8", "replace"))):
        return
    for tick in ticks:
        name = "%s-%s-window.png" % (program, tick)
        for side, folder in (("linux", linux_out), ("windows", windows_out)):
            # Moved, not renamed: the scratch folder may lie on another file system (Debian 13's /tmp is a tmpfs).
            shutil.move(os.path.join(folder, name),
                        os.path.join(context.artefact_dir, "windows_%s_%s_%s.png" % (context.name, tick, side)))
        compare_pictures(context, os.path.join(context.artefact_dir, "windows_%s_%s_linux.png" % (context.name, tick)),
                         os.path.join(context.artefact_dir, "windows_%s_%s_windows.png" % (context.name, tick)),
                         tick)


def case_archive(context):
    """The archive holds every program, data/ and how to run them, in one folder; unpacked, a program started
    there as its text says runs and ends with Esc."""
    archive = context.options.archive
    if not context.expect(archive and os.path.isfile(archive), "no archive at %r" % archive):
        return
    with zipfile.ZipFile(archive) as packed:
        names = sorted(name for name in packed.namelist() if not name.endswith("/"))
        folder = os.path.splitext(os.path.basename(archive))[0]
        expected = sorted([folder + "/" + name for name in ARCHIVE_FILES] +
                          [folder + "/data/" + name for name in DATA_FILES])
        context.expect(names == expected, "the archive holds %r, not %r" % (names, expected))
        packed.extractall(context.scratch)
    unpacked = os.path.join(context.scratch, folder)
    with open(os.path.join(unpacked, "how-to-run.txt"), "rb") as text:
        how_to = text.read()
    for needed in (b"glow.exe", b"Esc", b"F8", b"data"):
        context.expect(needed in how_to, "how-to-run.txt does not mention %s" % needed.decode())
    session = context.session()
    if session is None:
        return
    run = ProgramRun(unpacked, "glow", unpacked, wine.environment(context.prefix, base=session.environment()),
                     command=wine.command(os.path.join(unpacked, "glow.exe")))
    context.runs.append(run)
    window = e2e.wait_for_program_window(context, session, run)
    if window is None:
        return
    time.sleep(e2e.SETTLE_SECONDS)
    e2e.check_picture(context, "glow", context.screenshot(session, "window"), "from the archive")
    session.press_key(window.id, "Escape")
    e2e.expect_exit(context, run, e2e.EXIT_AFTER_ESC, "Esc")


# Every case by its name (the ctest entries windows_<name>), with the opening its steps need
# (testkit.cases.Case).
CASES = {
    **{program: e2e.Case(case_program, e2e.WINDOW_MANAGER, program=program, settle=e2e.SETTLE_SECONDS)
       for program in PROGRAMS},
    **{"depth%d_%s" % (OTHER_DEPTH, program):
       e2e.Case(case_program, dict(e2e.WINDOW_MANAGER, depth=OTHER_DEPTH), program=program,
                settle=e2e.SETTLE_SECONDS) for program in PROGRAMS},
    "window_close": e2e.Case(case_window_close, e2e.WINDOW_MANAGER, program="edges"),
    "fullscreen_switch": e2e.Case(case_fullscreen_switch, e2e.WINDOW_MANAGER, program="glow"),
    "missing_mesh": e2e.Case(case_missing_mesh, e2e.WINDOW_MANAGER),
    "missing_help_image": e2e.Case(case_missing_help_image, e2e.WINDOW_MANAGER),
    "archive": e2e.Case(case_archive),
    **{"pictures_" + program: e2e.Case(case_pictures, arguments=(program,)) for program in PROGRAMS},
}

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the folder with the .exe files and data/")
    parser.add_argument("--prefix", required=True, help="the Wine prefix (tests/windows/wine.py makes it)")
    parser.add_argument("--screenshot-tool", required=True, help="the window_screenshot tool")
    parser.add_argument("--windows-harness-dir", help="the folder of the Windows harness_<program>.exe files")
    parser.add_argument("--linux-harness-dir", help="the folder of the Linux harness_<program> files")
    parser.add_argument("--archive", help="the Windows archive (cmake --build build --target windows_package)")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin)
    for needed in [program + ".exe" for program in PROGRAMS] + [os.path.join("data", "bunny.cnd")]:
        if not os.path.exists(os.path.join(bin_dir, needed)):
            print("%s is missing in %s; build with -DVANTRY_WINDOWS=ON first" % (needed, bin_dir))
            return 1
    if wine.wine_binary() is None:
        print("wine64 is missing: apt-get install wine64")
        return 1
    if not wine.create(options.prefix):
        print("the Wine prefix %s could not be made" % options.prefix)
        return 1

    context = WindowsCaseContext(options.case, bin_dir, os.path.abspath(options.prefix),
                                 os.path.abspath(options.screenshot_tool), os.getcwd(), options)
    return context.run(CASES[options.case])


if __name__ == "__main__":
    sys.exit(main())
