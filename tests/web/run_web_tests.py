#!/usr/bin/env python3
"""The web pages as a user meets them, in headless Chromium or in Firefox (with a window on an Xvfb of the
case's own), both driven on 127.0.0.1 (testkit/web_driver.py):

  PYTHONPATH=scripts run_web_tests.py --pages build/web-test --browser chromium|firefox --case NAME
                                      [--data-dir DIR] [--linux-harness-dir DIR]

--pages is the test build of the pages (with the tests' hooks). Cases (the table CASES): each program of
programs/programs.txt by its name (the page starts, its canvas shows the effect and changes, extension.txt is
offered, a frame time from requestAnimationFrame is stated, Esc ends the program and the page says so, with no
error in the console and no failed request); pictures_<program> (at held tick counts the canvas and the P-buffers
against the Linux capture harness's); fullscreen_switch (F8 in and out); fullscreen_esc_desktop (keys from the X
server: the first Esc in full screen is the browser's, the second ends the program); hidden_page (a hidden page
presents no frame, shown again it draws); page_close (closing the page, shown or hidden, ends the program with 0);
missing_mesh (without data/bunny.cnd the program's message box, answered, ends it with 1); missing_help_image
(without data/keys.bmp the loader's box, then the program runs with a white square); hostile_data (broken and
hostile data files: the same boxes as the Linux program's, and the same end); no_webgl2 (a browser without WebGL
2: the page says so, the program its message); data_load (a refused or stalled data package: the page says so
within its bound); soak (glow for a minute: no WebGL object and no memory left behind); shipped_pages (no browser:
the pages users host, --shipped-pages, hold no hook and no build path); touch_controls (a phone, 390 x 844 CSS
pixels at a ratio of 3, touch only: the page fits its width, the status line names the on-screen controls, and
tapping them reaches full screen, back, and the end); sharp_canvas (a device pixel ratio of 2: the canvas shown at
a whole number of device pixels per pixel, pixelated, its steps between neighbouring pixels kept in the
screenshot); small_window (500 x 217: the canvas shrinks with its aspect, the status line and its messages stay in
view, nothing scrolls sideways). The pictures compared are the canvas and both P-buffers' images (read by the test
through the WebGL context). Pictures land in the current directory as web_<browser>_<case>_<what>.png."""

import argparse
import base64
import dataclasses
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

from testkit import picture_checks, web_driver
from testkit.hostile_data import make_hostile_files, write_variant
from testkit.program_run import copy_data
from testkit.images import read_image
from testkit.programs import PROGRAMS, WINDOW_TITLE, MissingProgramFact, folder_facts, program_fact
from testkit.virtual_display import VirtualDisplay

ESC = "\ue00c"
F8 = "\ue038"
START_TIMEOUT = 60  # seconds until a page runs: SwiftShader compiles the shaders of the first frames
FRAMES_BEFORE_JUDGING = 8  # glow's first frame glows white by design; later frames are steady
TITLE = WINDOW_TITLE
# Held tick counts the canvas is compared at. The harness renders the first one first, as a start-up frame:
# only the later ones are compared.
CAPTURE_TICKS = (1000, 3960, 7000)
COMPARED_TICKS = CAPTURE_TICKS[1:]
# Chromium draws on SwiftShader, which rounds differently from llvmpipe by a step or two of 255 in the lit
# scene; the dither's threshold and the edge combiners turn such steps into larger ones at a few pixels: the
# dither flips a noise cell (0.04 % of the pixels, by the full range), the edges scale neighbour differences
# by four. Measured here (at 3960 and 7000 ticks, share of pixels within 2 / 4 / 8 / 32): dither 99.96 at
# every step; glow 94.1 / 99.0 / 99.8 / 100; edges 94.7 / 95.8 / 97.2 / 99.8. Firefox draws through llvmpipe
# as the Linux build does: dither 99.96 within 2 (the same flipped cells), glow 99.99 within 2 and 100 within
# 4, edges 100 % equal. Each bound is the smallest step at which the measured share clears PICTURE_SHARE with
# room; a wrong state (a missing light or texture, a wrong blend) differs by 40 or more over most of the bunny.
# Each program states its bounds in programs/<name>/facts.txt ("chromium picture tolerance: 8"). A new
# program's bounds are measured as these were: its pictures_<program> case logs the share of its pixels within
# 2 / 4 / 8 / 16 / 32 in each browser, and fails until its bounds are in its facts.
PICTURE_TOLERANCE = {browser: {program: int(facts[browser + " picture tolerance"])
                               for program, facts in ((name, folder_facts(name)) for name in PROGRAMS)
                               if browser + " picture tolerance" in facts}
                     for browser in ("chromium", "firefox")}
# The P-buffers' images hold the lit scene and the glow's blur before any threshold: within 8 for all three
# (measured: at least 99.8 % of the pixels in either browser).
PBUFFER_TOLERANCE = 8
PBUFFERS = ((0, "scene"), (1, "work"))
PICTURE_SHARE = 0.995
MISSING_MESH_TEXT = ("Mesh-Datei ./data/bunny.cnd konnte nicht geöffnet werden ! Bitte das Programm in dem Ordner "
                     "starten, der den Ordner data enthält.")
MISSING_HELP_TEXT = "Failed to open DIB file ./data/keys.bmp.\n"
NO_CONTEXT_TEXT = "Es konnte kein OpenGL Rendering Context erzeugt werden"


class Context:
    def __init__(self, name, options):
        self.name = name
        self.options = options  # the command line: the pages, the browser, the folders some cases need
        self.pages = options.pages
        self.browser = options.browser
        self.failures = []
        self.help_image = None

    def expect(self, condition, failure):
        if not condition:
            self.failures.append(failure)
            print("FAIL: " + failure, flush=True)
        return bool(condition)

    def log(self, text):
        print(text, flush=True)


# A P-buffer's image as a PNG data URL, top row first like the canvas, read by the test itself between two
# frames (the program is waiting for the next animation frame): the platform layer never reads pixels back.
# The framebuffer binding is given back as it was.
PBUFFER_IMAGE_SCRIPT = """
var size = Module._malloc(8);
try {
  var name = Module._vantryPBufferFramebuffer(arguments[0], size, size + 4);
  if (!name) return null;
  var width = HEAP32[size >> 2], height = HEAP32[(size >> 2) + 1];
  var bound = GLctx.getParameter(GLctx.FRAMEBUFFER_BINDING);
  var pixels = new Uint8Array(width * height * 4);
  GLctx.bindFramebuffer(GLctx.FRAMEBUFFER, GL.framebuffers[name]);
  GLctx.readPixels(0, 0, width, height, GLctx.RGBA, GLctx.UNSIGNED_BYTE, pixels);
  GLctx.bindFramebuffer(GLctx.FRAMEBUFFER, bound);
  var picture = document.createElement('canvas');
  picture.width = width; picture.height = height;
  var context = picture.getContext('2d');
  var image = context.createImageData(width, height);
  for (var y = 0; y < height; ++y)
    image.data.set(pixels.subarray((height - 1 - y) * width * 4, (height - y) * width * 4), y * width * 4);
  for (var i = 3; i < image.data.length; i += 4) image.data[i] = 255;  // the buffers' alpha is not seen
  context.putImageData(image, 0, 0);
  return picture.toDataURL('image/png');
} finally {
  Module._free(size);
}
"""


def decode_picture(data_url):
    return numpy.asarray(Image.open(io.BytesIO(base64.b64decode(data_url.split(",", 1)[1]))).convert("RGB"))


def canvas_picture(browser):
    return decode_picture(browser.run("return document.getElementById('canvas').toDataURL('image/png')"))


def save(context, picture, what):
    path = "web_%s_%s.png" % (context.name, what)
    Image.fromarray(picture).save(path)
    return path


def press(browser, code):
    """Holds a key until the program has drawn two frames since (or ended): a program reads a key's state once
    a frame, after the messages queued since the last one, so a press shorter than a frame may pass unseen, on
    a loaded machine as anywhere."""
    frames = browser.run("return vantryPage.frameCount")
    browser.key_down(code)
    try:
        browser.wait_for("return vantryPage.ended !== null || vantryPage.frameCount >= %d" % (frames + 2), 15)
    finally:
        browser.key_up(code)


def page_state(browser):
    return browser.run("return document.getElementById('status').dataset.state")


def start_page(context, browser, server, page, query=""):
    browser.open(server.url + page + query)
    running = browser.wait_for("return vantryPage.frameCount >= %d || vantryPage.ended !== null || "
                               "vantryPage.dialogs.length > 0" % FRAMES_BEFORE_JUDGING, START_TIMEOUT)
    return context.expect(running, "%s: no frame within %d s (state %r)" % (page, START_TIMEOUT, page_state(browser)))


def expect_ended(context, browser, status, after):
    ended = browser.wait_for("return vantryPage.ended !== null", 15)
    if not context.expect(ended, "the program does not end after %s" % after):
        return
    context.expect(browser.run("return vantryPage.ended") == status,
                   "after %s the program ended with %r, not %d" % (after, browser.run("return vantryPage.ended"), status))
    text = browser.run("return document.getElementById('status').textContent")
    context.expect(page_state(browser) == "ended" and "has ended" in text, "the page does not say the program ended: %r" % text)


# What each effect shows, in numbers a wrong layer would miss: the dither's two colours only, the glow's
# bright halo over a dark bunny, the edges' white lines on black. Each gets the bunny's part of the frame,
# right of the inset, and returns its failures.
def dither_canvas(body):
    failures = []
    colours = {tuple(p) for p in body.reshape(-1, 3)[::7]}
    if len(colours) > 4:
        failures.append("dither: %d colours where the dither has white and one dark colour" % len(colours))
    dark = (body.max(axis=2) < 128).mean()
    if not 0.15 < dark < 0.8:
        failures.append("dither: %.0f %% dark pixels in the bunny's part" % (100 * dark))
    return failures


def glow_canvas(body, picture):
    failures = []
    if picture.astype(int).std() <= 20:
        failures.append("glow: the frame is nearly uniform")
    if len({tuple(p) for p in body.reshape(-1, 3)[::7]}) <= 200:
        failures.append("glow: the frame has no shading")
    return failures


def edges_canvas(body):
    grey = body.max(axis=2)
    black, white = (grey < 24).mean(), (grey > 200).mean()
    if black > 0.4 and white > 0.02:
        return []
    return ["edges: %.0f %% black and %.0f %% white pixels, not white lines on black" % (100 * black, 100 * white)]


# The programs' own canvas rules, by name. Every program's canvas, these three's too, is also judged by what
# every effect shows (testkit.picture_checks.check_any_effect).
CANVAS_CHECKS = {"dither": lambda body, picture: dither_canvas(body),
                 "glow": glow_canvas,
                 "edges": lambda body, picture: edges_canvas(body)}


def key_help(context):
    """data/keys.bmp (--data-dir), the key help the canvas shows added over the frame; None without it."""
    if context.help_image is None and context.options.data_dir:
        context.help_image, reason = read_image(os.path.join(context.options.data_dir, "keys.bmp"))
        context.expect(context.help_image is not None, "data/keys.bmp cannot be read: %s" % reason)
    return context.help_image


def check_effect(context, program, picture):
    for failure in picture_checks.check_any_effect(picture, key_help(context)):
        context.expect(False, "%s: %s" % (program, failure))
    own = CANVAS_CHECKS.get(program)
    if own is None:
        context.log("%s has no canvas rule of its own (CANVAS_CHECKS): judged by what any effect shows" % program)
        return
    for failure in own(picture[130:470, 150:400].astype(int), picture):
        context.expect(False, failure)


def case_program(context, browser, server, program):
    context.expect(browser.run("return vantryPage.dialogs.length") == 0,
                   "message boxes at start-up: %r" % browser.run("return vantryPage.dialogs"))
    context.expect(browser.run("return document.title") == TITLE, "the page's title is %r"
                   % browser.run("return document.title"))
    picture = canvas_picture(browser)
    save(context, picture, "canvas")
    context.expect(picture.shape == (480, 640, 3), "the canvas is %r, not 640 x 480" % (picture.shape,))
    check_effect(context, program, picture)
    frames = browser.run("return vantryPage.frameCount")
    if context.expect(browser.wait_for("return vantryPage.frameCount >= %d" % (frames + 2), 15), "no more frames"):
        later = canvas_picture(browser)
        context.expect(picture_checks.pictures_differ(picture, later),
                       "%s: the canvas did not change over two frames: the program does not animate" % program)
    report = browser.run("return vantryPage.extensionText()")
    context.expect(report is not None and "WGL_ARB_pbuffer" in report and "GL_ARB_multitexture" in report,
                   "extension.txt lacks the extensions: %r" % report)
    context.expect(browser.run("return !document.getElementById('extension').hidden"),
                   "the page offers no link to extension.txt")
    time.sleep(2)
    times = browser.run("return vantryPage.frameTimes.slice(-60)")
    if len(times) > 10:
        steps = sorted(b - a for a, b in zip(times, times[1:]))
        context.log("frame time from requestAnimationFrame: median %.1f ms over %d frames (not gated)"
                    % (steps[len(steps) // 2], len(steps)))
    press(browser, ESC)
    expect_ended(context, browser, 0, "Esc")
    # A normal end is no error in the page's console, and the page asked for nothing the server lacks
    # (favicon.ico, say).
    errors = [entry["message"] for entry in browser.console() if entry.get("level") == "SEVERE"]
    context.expect(not errors, "errors in the page's console: %r" % errors)
    context.expect(not server.failed, "requests that failed: %r" % server.failed)
    context.expect(browser.run("return document.documentElement.lang") == "en", "the page's language is not en")
    context.expect(browser.run("return !!document.querySelector('a[href=\"index.html\"]')"),
                   "the page has no link back to index.html")


def compare_picture(context, what, name, web, linux, tolerance):
    """The share of pixels whose channels all differ by at most the tolerance; the pictures and their
    differences (scaled by four) are saved."""
    save(context, web, name + "_web")
    save(context, linux, name + "_linux")
    if not context.expect(web.shape == linux.shape, "%s: the page's picture is %r, the capture %r"
                          % (what, web.shape, linux.shape)):
        return
    difference = numpy.abs(web.astype(int) - linux.astype(int)).max(axis=2)
    save(context, numpy.minimum(difference * 4, 255).astype(numpy.uint8), name + "_difference")
    within = float((difference <= tolerance).mean())
    context.log("%s: %.2f %% of the pixels within %d of 255, %.2f %% equal, mean difference %.2f; within 2/4/8/16/32: %s"
                % (what, 100 * within, tolerance, 100 * float((difference == 0).mean()),
                   float(numpy.abs(web.astype(int) - linux.astype(int)).mean()),
                   " / ".join("%.2f" % (100 * float((difference <= step).mean())) for step in (2, 4, 8, 16, 32))))
    context.expect(within >= PICTURE_SHARE, "%s: only %.2f %% of the pixels within %d of the Linux capture (at least "
                   "%.1f %% must be)" % (what, 100 * within, tolerance, 100 * PICTURE_SHARE))


def case_pictures(context, server, program):
    harness_dir, data_dir = context.options.linux_harness_dir, context.options.data_dir
    if not context.expect(harness_dir and data_dir, "--linux-harness-dir and --data-dir are needed"):
        return
    tolerance = program_fact(PICTURE_TOLERANCE[context.browser], program, "%s picture tolerance" % context.browser,
                             "programs/%s/facts.txt" % program)
    with tempfile.TemporaryDirectory() as scratch:
        os.symlink(os.path.abspath(data_dir), os.path.join(scratch, "data"))
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)  # the harness draws off-screen, as for the README's captures
        linux = subprocess.run([os.path.join(harness_dir, "harness_" + program), "capture", scratch] +
                               [str(tick) for tick in CAPTURE_TICKS], cwd=scratch, env=environment,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        if not context.expect(linux.returncode == 0, "the Linux harness ended with %d: %s"
                              % (linux.returncode, linux.stderr.decode("utf-8", "replace"))):
            return
        captures = {(tick, what): numpy.asarray(Image.open(os.path.join(scratch, "%s-%d-%s.png" % (program, tick, what)))
                                                .convert("RGB"))
                    for tick in COMPARED_TICKS for what in ("window", "scene", "work")}
    browser = web_driver.open_browser(context.browser)
    try:
        for tick in COMPARED_TICKS:
            if not start_page(context, browser, server, program + ".html", "?ticks=%d" % tick):
                return
            pictures = [("window", canvas_picture(browser), tolerance)]
            for index, what in PBUFFERS:
                url = browser.run(PBUFFER_IMAGE_SCRIPT, index)
                if context.expect(url, "the page gives no image of the %s buffer" % what):
                    pictures.append((what, decode_picture(url), PBUFFER_TOLERANCE))
            for what, web, bound in pictures:
                compare_picture(context, "%d %s" % (tick, what), "%d_%s" % (tick, what), web, captures[(tick, what)],
                                bound)
    finally:
        browser.close()


def press_f8(context, browser, wait_for):
    """F8 as WebDriver's key in Chromium; in Firefox from the X server (xdotool), since Firefox grants full
    screen only to input from the window system, not to WebDriver BiDi's keys. Holds it until `wait_for`."""
    if browser.name == "firefox":
        return x_press(context, browser, "F8", wait_for)
    press(browser, F8)
    return browser.wait_for(wait_for, 15)


def case_fullscreen_switch(context, browser, server):
    entered = press_f8(context, browser, "return vantryPage.isFullscreen() && vantryPage.frameCount > 0")
    if not context.expect(entered, "F8 does not bring the page to full screen (dialogs %r)"
                          % browser.run("return vantryPage.dialogs")):
        return
    time.sleep(1)
    frames = browser.run("return vantryPage.frameCount")
    context.expect(browser.wait_for("return vantryPage.frameCount > %d" % (frames + 5), 10),
                   "no frames in full screen")
    browser.screenshot("web_%s_fullscreen.png" % context.name)
    context.expect(press_f8(context, browser, "return !vantryPage.isFullscreen()"), "F8 does not leave full screen")
    frames = browser.run("return vantryPage.frameCount")
    context.expect(browser.wait_for("return vantryPage.frameCount > %d" % (frames + 5), 10),
                   "no frames in the window after full screen")
    picture = canvas_picture(browser)
    save(context, picture, "window_again")
    check_effect(context, "glow", picture)
    context.expect(browser.run("return vantryPage.dialogs.length") == 0,
                   "message boxes: %r" % browser.run("return vantryPage.dialogs"))
    press(browser, ESC)
    expect_ended(context, browser, 0, "Esc")


def hide_page(context, browser):
    """Hides the page as a desktop browser does for a minimised window or a background tab (document.hidden, a
    visibilitychange): Chromium's window is minimised, Firefox's tab goes behind another."""
    browser.hide_page()
    return context.expect(browser.wait_for("return document.hidden", 10), "the browser does not hide the page")


def show_page(context, browser):
    browser.show_page()
    return context.expect(browser.wait_for("return !document.hidden", 10), "the browser does not show the page again")


def case_hidden_page(context, server):
    """A hidden page is a minimised window: the program presents no frame (it sleeps in WaitMessage) until
    the page is shown again, and then draws its effect as before. Both for a page hidden while it runs and
    for one opened hidden (a background tab), whose window starts minimised."""
    for opened_hidden in (False, True):
        browser = web_driver.open_browser(context.browser)
        try:
            if opened_hidden:
                if not hide_page(context, browser):
                    continue
                browser.open(server.url + "glow.html")
                # The program has started once its window exists: the page has its title.
                if not context.expect(browser.wait_for("return document.title === %r || vantryPage.ended !== null"
                                                       % TITLE, START_TIMEOUT), "the hidden page never opens its window"):
                    continue
            elif not start_page(context, browser, server, "glow.html") or not hide_page(context, browser):
                continue
            how = "opened hidden" if opened_hidden else "hidden while running"
            time.sleep(0.5)  # a frame under way when the page was hidden may still be presented
            before = browser.run("return vantryPage.presented")
            time.sleep(2)
            after = browser.run("return vantryPage.presented")
            context.log("%s: frames presented in 2 s: %d" % (how, after - before))
            context.expect(after == before, "%s: the hidden page presented %d frames in 2 s" % (how, after - before))
            context.expect(browser.run("return vantryPage.ended === null"), "%s: the program ended" % how)
            if not show_page(context, browser):
                continue
            frames = browser.run("return vantryPage.frameCount")
            context.expect(browser.wait_for("return vantryPage.frameCount >= %d" % (frames + FRAMES_BEFORE_JUDGING),
                                            START_TIMEOUT), "%s: no frames once the page is shown again" % how)
            picture = canvas_picture(browser)
            save(context, picture, "shown_again_" + ("opened_hidden" if opened_hidden else "hidden_running"))
            check_effect(context, "glow", picture)
            context.expect(browser.run("return vantryPage.dialogs.length") == 0,
                           "%s: message boxes: %r" % (how, browser.run("return vantryPage.dialogs")))
            press(browser, ESC)
            expect_ended(context, browser, 0, "Esc")
        finally:
            browser.close()


def case_page_close(context, server):
    """Closing the page (its pagehide event, as the browser sends it when the tab is closed or left) ends the
    program as its close button does, with 0, whether the page is shown or hidden (the program asleep in
    WaitMessage)."""
    for hidden in (False, True):
        browser = web_driver.open_browser(context.browser)
        try:
            if not start_page(context, browser, server, "edges.html"):
                continue
            if hidden and not hide_page(context, browser):
                continue
            browser.run("window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: false}))")
            expect_ended(context, browser, 0, "closing the %s page" % ("hidden" if hidden else "shown"))
            context.expect(browser.run("return vantryPage.dialogs.length") == 0,
                           "message boxes: %r" % browser.run("return vantryPage.dialogs"))
        finally:
            browser.close()


def case_tab_close(context, server):
    """A user closes the program's tab while the program runs: the browser sends the page its pagehide (a
    listener the test adds after the page's own reports it to another tab of the same origin), the tab goes at
    once, with no prompt and no hang, and a new page of the program starts in the same browser."""
    browser = web_driver.open_browser(context.browser)
    try:
        browser.open(server.url + "index.html")
        first = browser.tab()
        browser.run("window.closeReports = []; new BroadcastChannel('vantry-tab-close').onmessage = "
                    "function (e) { closeReports.push(e.data); };")
        browser.new_tab()
        if not start_page(context, browser, server, "edges.html"):
            return
        browser.run("addEventListener('pagehide', function (e) { new BroadcastChannel('vantry-tab-close')"
                    ".postMessage({persisted: e.persisted, frames: vantryPage.frameCount, ended: vantryPage.ended}); });")
        began = time.monotonic()
        left = browser.close_tab()
        closing = time.monotonic() - began
        context.expect(left == [first], "tabs after closing the program's: %r" % left)
        context.expect(closing < 10, "closing the program's tab took %.1f s" % closing)
        browser.switch_to(first)
        reports = browser.wait_for("return closeReports.length ? closeReports : null", 10)
        if context.expect(reports, "the closed page sent no pagehide report"):
            report = reports[0]
            context.expect(report["persisted"] is False and report["ended"] is None and report["frames"] > 0,
                           "pagehide of the closed tab: %r (not persisted, the program running, frames drawn)" % report)
            print("tab closed in %.2f s; its pagehide: %r" % (closing, report))
        start_page(context, browser, server, "edges.html")
    finally:
        browser.close()


def x_press(context, browser, key, wait_for):
    """Presses a key as a user does, through the X server (xdotool) into the focused browser window, so that
    the browser's own key handling sees it first; then waits until `wait_for` is true in the page (at most
    15 s)."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vantry"], capture_output=True,
                             text=True).stdout.split()
    if not context.expect(windows, "no browser window named Vantry on the X display"):
        return False
    if browser.name == "firefox":
        # Without a window manager Firefox's page takes the keyboard focus from a click (one on the status
        # line, away from the canvas and the links), not from the X server's input focus.
        if not browser.run("return document.hasFocus()"):
            subprocess.run(["xdotool", "mousemove", "--window", windows[-1], "400", "515", "click", "1"],
                           capture_output=True, timeout=10)
            browser.wait_for("return document.hasFocus()", 5)
    else:
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[-1]], capture_output=True, timeout=10)
    # Held until `wait_for` is true or the program has drawn two frames (it reads keys once a frame), then
    # released: Firefox leaves full screen on the release of Esc.
    frames = browser.run("return vantryPage.frameCount")
    subprocess.run(["xdotool", "keydown", key], check=True, timeout=10)
    try:
        browser.wait_for("return (function () { %s })() || vantryPage.ended !== null || vantryPage.frameCount >= %d"
                         % (wait_for, frames + 2), 15)
    finally:
        subprocess.run(["xdotool", "keyup", key], check=True, timeout=10)
    return browser.wait_for(wait_for, 15)


def case_fullscreen_esc_desktop(context, browser, server):
    """In a browser with a window on a desktop (Chromium on the test's X display, keys from the X server),
    the browser keeps the first Esc in full screen for itself and leaves full screen: the page never sees
    that key, the program returns to its window and goes on drawing (F8 is full screen again), and an Esc
    in the window ends it."""
    browser.run("window.keysSeen = [];"
                "['keydown', 'keyup'].forEach(function (type) { window.addEventListener(type, function (e) {"
                "  keysSeen.push(type + ' ' + e.key); }, true); });")
    if not context.expect(x_press(context, browser, "F8", "return vantryPage.isFullscreen()"),
                          "F8 from the X server does not bring the page to full screen (dialogs %r)"
                          % browser.run("return vantryPage.dialogs")):
        return
    frames = browser.run("return vantryPage.frameCount")
    context.expect(browser.wait_for("return vantryPage.frameCount > %d" % (frames + 5), 15), "no frames in full screen")
    browser.run("keysSeen = []")
    left = x_press(context, browser, "Escape", "return !document.fullscreenElement")
    if not context.expect(left, "the first Esc does not leave full screen"):
        return
    frames = browser.run("return vantryPage.frameCount")
    context.expect(browser.wait_for("return vantryPage.ended === null && vantryPage.frameCount > %d" % (frames + 5),
                                    15), "the program does not go on drawing in its window after the first Esc "
                   "(ended %r)" % browser.run("return vantryPage.ended"))
    seen = browser.run("return keysSeen")
    context.log("keys the page saw of the first Esc: %r" % seen)
    context.expect(not any(key.endswith("Escape") for key in seen),
                   "the page saw the first Esc, which the browser keeps: %r" % seen)
    context.expect(not browser.run("return vantryPage.isFullscreen()"), "the page is in full screen again")
    picture = canvas_picture(browser)
    save(context, picture, "window_after_esc")
    check_effect(context, "glow", picture)
    # The program is in its window again, not full screen behind the page's back: F8 is full screen again.
    context.expect(x_press(context, browser, "F8", "return vantryPage.isFullscreen()"),
                   "F8 after the browser's Esc does not bring the page to full screen")
    context.expect(x_press(context, browser, "Escape", "return !document.fullscreenElement"),
                   "Esc does not leave full screen the second time")
    # The browser may still be leaving full screen, and the program going back to its window, when the page
    # no longer shows full screen; an Esc then is the browser's again. The next Esc waits for the window's
    # frames.
    frames = browser.run("return vantryPage.frameCount")
    context.expect(browser.wait_for("return !vantryPage.isFullscreen() && vantryPage.frameCount > %d"
                                    % (frames + 5), 15),
                   "the program does not draw in its window after the second Esc")
    x_press(context, browser, "Escape", "return vantryPage.ended !== null")
    expect_ended(context, browser, 0, "Esc in the window")


def answer_single_box(context, browser, caption, text, status, icon="icon error"):
    shown = browser.wait_for("return vantryPage.dialogs.length > 0 && document.getElementById('messagebox').open",
                             START_TIMEOUT)
    if not context.expect(shown, "no message box"):
        return
    box = browser.run("return vantryPage.dialogs[0]")
    context.log("message box %r" % box)
    context.expect(box["caption"] == caption, "the box's caption is %r, not %r" % (box["caption"], caption))
    context.expect(box["text"] == text, "the box's text is %r, not %r" % (box["text"], text))
    shown_text = browser.run("return document.querySelector('#messagebox .text').textContent")
    context.expect(shown_text == text, "the dialog shows %r" % shown_text)
    expected_icon = icon
    icon = browser.run("return document.querySelector('#messagebox .icon').className")
    context.expect(icon == expected_icon, "the dialog's icon is %r, not %r" % (icon, expected_icon))
    browser.screenshot("web_%s_box.png" % context.name)
    time.sleep(0.5)
    context.expect(browser.run("return vantryPage.ended === null"), "the program ended before its message was answered")
    line = browser.run("return document.getElementById('status').textContent")
    context.expect(page_state(browser) == "waiting" and "Waiting for an answer" in line,
                   "while the box waits for its answer the status line says %r" % line)
    browser.click("#messagebox button")
    if status is not None:
        expect_ended(context, browser, status, "answering the message")
    context.expect(browser.run("return vantryPage.dialogs.length") == 1,
                   "more message boxes: %r" % browser.run("return vantryPage.dialogs"))


def case_missing_mesh(context, browser, server):
    browser.open(server.url + "glow.html?without=bunny.cnd")
    answer_single_box(context, browser, "Vantry", MISSING_MESH_TEXT, 1)
    context.expect(browser.run("return vantryPage.extensionText()") is not None,
                   "extension.txt is not written before the mesh is loaded")


def case_missing_help_image(context, browser, server):
    """Without data/keys.bmp the BMP loader says so in a plain box, and once it is answered the program runs
    with a white square where the key help would be."""
    browser.open(server.url + "edges.html?without=keys.bmp")
    answer_single_box(context, browser, "Error", MISSING_HELP_TEXT, None, icon="icon ")
    frames = browser.run("return vantryPage.frameCount")
    if not context.expect(browser.wait_for("return vantryPage.frameCount >= %d" % (frames + FRAMES_BEFORE_JUDGING),
                                           START_TIMEOUT), "no frames after the box was answered"):
        return
    picture = canvas_picture(browser)
    save(context, picture, "canvas")
    square = picture[480 - 256 + 8:480 - 8, 640 - 256 + 8:640 - 8].astype(int)
    context.expect((square.min(axis=2) > 200).mean() > 0.95, "no white square where the key help would be")
    press(browser, ESC)
    expect_ended(context, browser, 0, "Esc")


# Broken and hostile data files, as the Linux matrix makes them (testkit.hostile_data): (program, file,
# variant), a variant being "empty", "half" (the first half of the real file) or "hostile:<name>" (that file of
# fuzz/make_corpus.py --hostile). Each program meets a broken mesh, strip file or picture.
HOSTILE_CASES = (
    ("glow", "bunny.cnd", "half"),
    ("dither", "bunny.cnd", "hostile:absurd_counts.cnd"),
    ("edges", "bunny.cnd", "hostile:nan_coordinates.cnd"),
    ("glow", "bunny.strip", "hostile:absurd_count.strip"),
    ("edges", "keys.bmp", "empty"),
    ("dither", "keys.bmp", "half"),
    ("glow", "keys.bmp", "hostile:huge_dimensions.bmp"),
    ("dither", "floor2.bmp", "hostile:palette_past_table.bmp"),
    ("edges", "floor2.bmp", "hostile:rle_huge_tiny_file.bmp"),
)
LINUX_GRACE = 4  # seconds a Linux program that goes on after its first box runs before it is ended
LINUX_START_TIMEOUT = 90  # seconds until every Linux program has ended or shown its first box


def case_hostile_data(context, server):
    """Each broken or hostile data file of the table, in the page (the ?replace= hook puts it in place of the
    packaged one) and in the Linux program (on SDL's off-screen driver, where a message box goes to standard
    error as "caption: text"): the page shows the same boxes with the same texts, in the same order, and
    then ends with 1 where the Linux program ends with 1, or draws and ends on Esc where the Linux program
    goes on. It never hangs."""
    pages, linux_dir, data_dir = context.pages, context.options.linux_dir, context.options.data_dir
    if not context.expect(linux_dir and data_dir, "--linux-dir and --data-dir are needed"):
        return
    with tempfile.TemporaryDirectory() as scratch:
        hostile_dir = os.path.join(scratch, "hostile")
        make_hostile_files(hostile_dir)
        # The pages' folder with the broken files beside it, so that the page fetches them from its own server.
        served = os.path.join(scratch, "served")
        os.makedirs(os.path.join(served, "broken"))
        for name in os.listdir(pages):
            os.symlink(os.path.abspath(os.path.join(pages, name)), os.path.join(served, name))
        environment = dict(os.environ, SDL_VIDEODRIVER="offscreen")
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        runs = []
        for index, (program, file, variant) in enumerate(HOSTILE_CASES):
            broken = "%d_%s" % (index, file)
            write_variant(data_dir, hostile_dir, file, variant, os.path.join(served, "broken", broken))
            directory = os.path.join(scratch, "linux_%d" % index)
            copy_data(data_dir, directory)
            shutil.copyfile(os.path.join(served, "broken", broken), os.path.join(directory, "data", file))
            # All Linux runs at once, each over when it has ended, or when it still runs LINUX_GRACE seconds
            # after its first box (it went on); every one is over before the browser starts, so that none
            # draws beside it.
            errors = os.path.join(directory, "stderr")
            with open(errors, "wb") as sink:
                process = subprocess.Popen([os.path.join(os.path.abspath(linux_dir), program)], cwd=directory,
                                           env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=sink)
            runs.append({"case": (program, file, variant, broken), "process": process, "errors": errors,
                         "status": "running", "first_box": None})
        deadline = time.monotonic() + LINUX_START_TIMEOUT
        while any(run["status"] == "running" for run in runs) and time.monotonic() < deadline:
            for run in (run for run in runs if run["status"] == "running"):
                if run["process"].poll() is not None:
                    run["status"] = run["process"].returncode
                elif run["first_box"] is None and os.path.getsize(run["errors"]) > 0:
                    run["first_box"] = time.monotonic()
                elif run["first_box"] is not None and time.monotonic() - run["first_box"] > LINUX_GRACE:
                    run["status"] = None
            time.sleep(0.1)
        results = []
        for run in runs:
            if run["process"].poll() is None:
                run["process"].kill()
            run["process"].wait()
            # What the Linux program wrote is its boxes, but for Mesa's complaint about a session without
            # XDG_RUNTIME_DIR.
            with open(run["errors"], "rb") as source:
                text = "".join(line for line in source.read().decode("utf-8", "replace").splitlines(True)
                               if "XDG_RUNTIME_DIR" not in line)
            if not context.expect(run["status"] != "running", "the Linux %s with %s %s shows nothing in %d s"
                                  % (run["case"][0], run["case"][2], run["case"][1], LINUX_START_TIMEOUT)):
                continue
            results.append(run["case"] + (text, run["status"]))
        server = web_driver.StaticServer(served)
        browser = web_driver.open_browser(context.browser)
        try:
            for result in results:
                check_hostile_page(context, browser, server, *result)
        finally:
            browser.close()
            server.close()


def check_hostile_page(context, browser, server, program, file, variant, broken, linux_errors, linux_status):
    what = "%s with %s %s" % (program, variant, file)
    browser.open(server.url + program + ".html?replace=%s:broken/%s" % (file, broken))
    # Every box is answered with its first button, as the Linux program answers its own without a display.
    answered = 0
    deadline = time.monotonic() + START_TIMEOUT
    while time.monotonic() < deadline:
        state = browser.wait_for("var open = document.getElementById('messagebox').open;"
                                 "if (open && vantryPage.dialogs.length > %d) return 'box';"
                                 "if (vantryPage.ended !== null) return 'ended';"
                                 "if (!open && vantryPage.frameCount >= %d) return 'drawing';"
                                 "return null" % (answered, FRAMES_BEFORE_JUDGING), max(1, deadline - time.monotonic()))
        if state != "box":
            break
        browser.click("#messagebox button")
        answered += 1
        browser.wait_for("return !document.getElementById('messagebox').open || vantryPage.dialogs.length > %d"
                         % answered, 10)
    else:
        state = None
    boxes = browser.run("return vantryPage.dialogs")
    shown = "".join("%s: %s\n" % (box["caption"], box["text"]) for box in boxes)
    context.log("%s: page %r, ended %r; Linux status %r, %r" % (what, shown, browser.run("return vantryPage.ended"),
                                                               linux_status, linux_errors))
    if not context.expect(boxes, "%s: the page shows no message box" % what):
        return
    context.expect(shown == linux_errors, "%s: the page's boxes %r are not the Linux program's %r"
                   % (what, shown, linux_errors))
    if linux_status is not None:
        context.expect(state == "ended" and browser.run("return vantryPage.ended") == linux_status,
                       "%s: the Linux program ends with %r, the page %s" % (what, linux_status, state or "hangs"))
        return
    if not context.expect(state == "drawing", "%s: the Linux program goes on, the page %s"
                          % (what, "ends" if state == "ended" else "hangs")):
        return
    press(browser, ESC)
    expect_ended(context, browser, 0, "Esc (%s)" % what)


# A neighbouring pixel pair counts as a sharp step when a channel differs by at least this much.
SHARP_STEP = 128


def sharp_steps(picture):
    a = picture.astype(int)
    across = numpy.abs(a[:, 1:] - a[:, :-1]).max(axis=2)
    down = numpy.abs(a[1:] - a[:-1]).max(axis=2)
    return float(((across >= SHARP_STEP).sum() + (down >= SHARP_STEP).sum()) / (across.size + down.size))


LAYOUT_SCRIPT = """
function box(id) { var r = document.getElementById(id).getBoundingClientRect();
                   return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height}; }
return {canvas: box('canvas'), status: box('status'), fullscreen: box('fullscreen-control'), end: box('end-control'),
        width: document.documentElement.clientWidth, height: innerHeight,
        scrollWidth: document.documentElement.scrollWidth, ratio: devicePixelRatio,
        text: document.getElementById('status').textContent,
        rendering: getComputedStyle(document.getElementById('canvas')).imageRendering};
"""


def expect_fits(context, layout, what):
    """The canvas keeps its aspect and fits the width; nothing scrolls sideways; the status line is in view."""
    canvas = layout["canvas"]
    context.expect(abs(canvas["width"] / canvas["height"] - 640 / 480) < 0.01, "%s: the canvas is shown %.1f x %.1f, "
                   "not at 4:3" % (what, canvas["width"], canvas["height"]))
    context.expect(canvas["right"] <= layout["width"] + 0.5 and layout["scrollWidth"] <= layout["width"],
                   "%s: the page is %d px wide in a %d px viewport (canvas to %.1f)" % (what, layout["scrollWidth"],
                                                                                     layout["width"], canvas["right"]))
    status = layout["status"]
    context.expect(status["top"] >= 0 and status["bottom"] <= layout["height"] + 0.5,
                   "%s: the status line (%.1f to %.1f) is outside the %d px high viewport" % (
                       what, status["top"], status["bottom"], layout["height"]))


def press_control(context, browser, css):
    """A tap on the control; in Firefox, which takes full screen from the window system's input only, a click
    through the X server at the control's place on the screen."""
    if browser.name != "firefox":
        browser.tap(css)
        return
    place = browser.run("var r = document.querySelector(arguments[0]).getBoundingClientRect();"
                        "return [Math.round(mozInnerScreenX + r.left + r.width / 2),"
                        " Math.round(mozInnerScreenY + r.top + r.height / 2)]", css)
    subprocess.run(["xdotool", "mousemove", str(place[0]), str(place[1]), "click", "1"], capture_output=True,
                   timeout=10)


def case_touch_controls(context, browser, server):
    """A phone without keyboard: the page fits its width, the status line names the controls, and the controls,
    tapped, do what F8 and Esc do. Chromium emulates the phone with touch only (its pointer coarse, no hover);
    Firefox's driver can emulate no touch screen: there the viewport is the phone's and the taps are touches,
    the device keeps its mouse, and the page learns it has a touch screen from the first touch. Firefox grants
    full screen only to input from the window system (as for F8): there the Full screen control is clicked
    through the X server, at a ratio of 1 so that the page's pixels are the screen's."""
    touch = browser.emulate(390, 844, 3, touch=True)
    if not touch:
        context.log("%s: no touch emulation; the taps alone tell the page of the touch screen" % browser.name)
        browser.emulate(390, 844, 1)
    if not start_page(context, browser, server, "glow.html"):
        return
    if not touch:
        browser.tap("#status")  # a first touch, away from the controls
        browser.wait_for("return document.getElementById('status').textContent.indexOf('button') >= 0", 5)
    layout = browser.run(LAYOUT_SCRIPT)
    context.log("phone: %r" % layout)
    browser.screenshot("web_%s_phone.png" % context.name)
    expect_fits(context, layout, "phone")
    context.expect(layout["canvas"]["width"] >= 0.9 * layout["width"] - 16, "phone: the canvas is %.1f px wide of %d"
                   % (layout["canvas"]["width"], layout["width"]))
    context.expect("Full screen button" in layout["text"] and "End button" in layout["text"] and
                   "F8" not in layout["text"], "phone: the status line says %r" % layout["text"])
    for control in ("fullscreen", "end"):
        box = layout[control]
        context.expect(box["bottom"] <= layout["height"] and box["height"] >= 32, "phone: the %s control is %r" %
                       (control, box))
    press_control(context, browser, "#fullscreen-control")
    entered = browser.wait_for("return vantryPage.isFullscreen() || vantryPage.dialogs.length > 0", 15)
    if context.expect(entered and browser.run("return vantryPage.isFullscreen()"),
                      "tapping Full screen does not reach full screen (dialogs %r)"
                      % browser.run("return vantryPage.dialogs")):
        frames = browser.run("return vantryPage.frameCount")
        context.expect(browser.wait_for("return vantryPage.frameCount > %d" % (frames + 5), 15),
                       "no frames in full screen")
        browser.screenshot("web_%s_phone_fullscreen.png" % context.name)
        context.expect(browser.run("return document.getElementById('fullscreen-control').textContent")
                       == "Leave full screen", "the control's label in full screen")
        press_control(context, browser, "#fullscreen-control")
        context.expect(browser.wait_for("return !vantryPage.isFullscreen()", 15),
                       "tapping Leave full screen does not leave it")
        frames = browser.run("return vantryPage.frameCount")
        context.expect(browser.wait_for("return vantryPage.frameCount > %d" % (frames + 5), 15),
                       "no frames in the page after full screen")
        check_effect(context, "glow", canvas_picture(browser))
    browser.tap("#end-control")
    expect_ended(context, browser, 0, "tapping End")
    context.expect(browser.run("return document.getElementById('end-control').disabled"),
                   "the controls stay enabled after the end")
    expect_fits(context, browser.run(LAYOUT_SCRIPT), "phone, ended")


def case_sharp_canvas(context, browser, server):
    """At a device pixel ratio of 2 the canvas keeps its 640 x 480 drawing area and is shown at two device
    pixels per pixel, pixelated: the screenshot keeps the canvas's steps between neighbouring pixels (half as
    many pairs, as each pixel is two wide and two high), where smoothing leaves next to none."""
    layout = browser.run(LAYOUT_SCRIPT)
    context.log("ratio 2: %r" % layout)
    canvas = layout["canvas"]
    context.expect(layout["ratio"] == 2, "the device pixel ratio is %r" % layout["ratio"])
    context.expect(browser.run("return [canvas.width, canvas.height]") == [640, 480], "the drawing area changed")
    scale = canvas["width"] * layout["ratio"] / 640
    context.expect(abs(scale - round(scale)) < 1e-6 and round(scale) >= 2,
                   "%.3f device pixels per canvas pixel, not a whole number of 2 or more" % scale)
    context.expect(layout["rendering"] in ("pixelated", "crisp-edges", "-moz-crisp-edges"),
                   "the canvas is shown with image-rendering %r" % layout["rendering"])
    path = "web_%s_ratio2.png" % context.name
    browser.screenshot(path)
    shot = numpy.asarray(Image.open(path).convert("RGB"))
    per_css = shot.shape[1] / layout["width"] if shot.shape[1] > layout["width"] * 1.5 else 1
    context.expect(per_css > 1.5, "the screenshot is %d px wide for %d CSS px: not at the ratio" %
                   (shot.shape[1], layout["width"]))
    x0, y0 = int(round(canvas["left"] * per_css)), int(round(canvas["top"] * per_css))
    x1, y1 = int(round(canvas["right"] * per_css)), int(round(canvas["bottom"] * per_css))
    shown = sharp_steps(shot[y0 + 2:y1 - 2, x0 + 2:x1 - 2])
    own = sharp_steps(canvas_picture(browser))
    context.log("sharp steps: %.3f %% of the canvas's neighbouring pixel pairs, %.3f %% of the screenshot's"
                % (100 * own, 100 * shown))
    context.expect(shown >= 0.35 * own, "the screenshot keeps %.3f %% sharp steps of the canvas's %.3f %%: "
                   "the canvas is smoothed" % (100 * shown, 100 * own))


def case_small_window(context, browser, server):
    """A 500 x 217 window: the canvas shrinks to fit with its aspect, the status line stays in view, nothing
    scrolls sideways; the message that the program ended stays in view too."""
    layout = browser.run(LAYOUT_SCRIPT)
    context.log("500 x 217: %r" % layout)
    browser.screenshot("web_%s_small.png" % context.name)
    expect_fits(context, layout, "500 x 217")
    context.expect(layout["canvas"]["bottom"] <= layout["status"]["top"] + 0.5,
                   "the canvas reaches over the status line")
    context.expect(browser.run("return window.scrollY") == 0, "the page is scrolled")
    press(browser, ESC)
    expect_ended(context, browser, 0, "Esc")
    ended = browser.run(LAYOUT_SCRIPT)
    expect_fits(context, ended, "500 x 217, ended")
    browser.screenshot("web_%s_small_ended.png" % context.name)


def case_no_webgl2(context, browser, server):
    browser.open(server.url + "edges.html")
    answer_single_box(context, browser, "Vantry: Error", NO_CONTEXT_TEXT, 1)
    text = browser.run("return document.getElementById('status').textContent")
    context.expect("no WebGL 2" in text, "the page does not say WebGL 2 is missing: %r" % text)


# What only the test build may hold: the page reading its query (the hooks' ?ticks=, ?without=, ?replace=,
# ?load-timeout=), the hooks' own script and the P-buffer reader.
HOOK_MARKS = (b"URLSearchParams", b"location.search", b"load-timeout", b"vantryPBufferFramebuffer")


def case_shipped_pages(context, server):
    """The pages users host (build/web) hold none of the tests' hooks, which the test build (build/web-test)
    does hold, and no file of either names a folder of the machine that built it."""
    shipped, test_pages = context.options.shipped_pages, context.pages
    build_roots = [os.path.abspath(root) for root in context.options.build_root]
    for folder, hooks in ((shipped, False), (test_pages, True)):
        names = sorted(name for name in os.listdir(folder) if name.endswith((".html", ".js", ".wasm")))
        pages = {name for name in names if name.endswith(".html")}
        expected = {program + ".html" for program in PROGRAMS} | {"index.html"}
        context.expect(pages == expected, "%s: pages missing %r, pages no program has %r"
                       % (folder, sorted(expected - pages), sorted(pages - expected)))
        found = set()
        for name in names:
            with open(os.path.join(folder, name), "rb") as source:
                contents = source.read()
            found |= {mark for mark in HOOK_MARKS if mark in contents}
            for root in build_roots:
                context.expect(root.encode() not in contents, "%s names the build machine's folder %s"
                               % (os.path.join(folder, name), root))
        if hooks:
            context.expect(found == set(HOOK_MARKS), "the test build lacks hooks: it holds only %r" % sorted(found))
        else:
            context.expect(not found, "the pages users host hold test hooks: %r" % sorted(found))
    context.log("hooks looked for: %r" % (HOOK_MARKS,))


def case_data_load(context, server):
    """A page whose data package does not come says so within its bound, never "Loading…" for ever: a 404
    at once, a download that stops (the server sends the first kilobyte and then nothing) once the page has
    seen no progress for its loadTimeout (shortened by the test build's ?load-timeout= to 5 s)."""
    bound = 5
    for how, server_options in (("refused", {"refuse": ["glow.data"]}), ("stalled", {"stall": ["glow.data"]})):
        server = web_driver.StaticServer(context.pages, **server_options)
        browser = web_driver.open_browser(context.browser)
        try:
            began = time.monotonic()
            browser.open(server.url + "glow.html?load-timeout=%d" % bound, whole=False)
            failed = browser.wait_for("return document.getElementById('status').dataset.state === 'failed'",
                                      bound + 20)
            took = time.monotonic() - began
            text = browser.run("return document.getElementById('status').textContent")
            context.log("%s data: after %.1f s the page says %r" % (how, took, text))
            if context.expect(failed, "%s data: the page still says %r after %d s" % (how, text, bound + 20)):
                context.expect("could not be loaded" in text if how == "refused" else "did not arrive" in text,
                               "%s data: the page says %r" % (how, text))
                context.expect(browser.run("return vantryPage.frameCount === 0"), "%s data: the program drew" % how)
        finally:
            browser.close()
            server.close()


SOAK_SECONDS = 60
# Frames the page draws before the first count: its P-buffers, textures and programs are all made by then
# (the first frames make glow's threshold program, for one).
SOAK_WARM_UP_FRAMES = 30
# What the browser may grow by over the soak, of the resident memory summed over all its processes (not the
# proportional set size, which rises when another browser sharing its libraries ends: seen by 145 MB at once).
# Measured with the layer's buffers reused, from the page's first frames: Firefox up to 95 MB in the first half
# minute (its caches filling), then both browsers within 20 MB over ten minutes; a buffer left behind per draw
# grew the browsers by 1,250 MB in the minute here.
SOAK_GROWTH_MB = 200


def case_soak(context, server, program="glow"):
    """The page stays open for about a minute (samples every 10 s): its live WebGL objects after all those
    frames are those it had after its first SOAK_WARM_UP_FRAMES frames, the browser grows by less than
    SOAK_GROWTH_MB, and the page still draws its effect."""
    import soak_web

    server = web_driver.StaticServer(context.pages)  # a server of its own, whose requests are the soak's alone
    browser = web_driver.open_browser(context.browser)
    try:
        if not context.expect(soak_web.start(browser, server, program, frames=SOAK_WARM_UP_FRAMES),
                              "%s does not draw %d frames" % (program, SOAK_WARM_UP_FRAMES)):
            return
        samples, _ = soak_web.soak(browser, server, program, SOAK_SECONDS, 10, SOAK_GROWTH_MB * 4,
                                   log=context.log, started=True)
        first, last = samples[0], samples[-1]
        context.expect(last["frames"] - first["frames"] >= 100, "only %d frames in the soak"
                       % (last["frames"] - first["frames"]))
        context.expect(last["live"] == first["live"], "live WebGL objects after %d frames: %r, after %d: %r"
                       % (first["frames"], first["live"], last["frames"], last["live"]))
        growth = last["rss_mb"] - first["rss_mb"]
        context.expect(growth < SOAK_GROWTH_MB, "the browser grew by %d MB in %d frames" %
                       (growth, last["frames"] - first["frames"]))
        if context.expect(last["ended"] is None and not last["dialogs"], "the program ended or showed a box"):
            picture = canvas_picture(browser)
            save(context, picture, "after_soak")
            check_effect(context, program, picture)
    finally:
        browser.close()
        server.close()


@dataclasses.dataclass(frozen=True)
class WebCase:
    """One case of the table and the opening it shares with others. With `browser` (open_browser's options)
    a browser is opened for the steps, its window emulated at `emulate` (width, height, ratio) when given,
    and closed afterwards; with `page` too, that page (with `query`) is opened and its first frames waited
    for. The steps get the context, then the browser (when there is one) and the page server, then
    `arguments`. Without `browser` the steps open what they need."""

    steps: object
    browser: dict = None
    page: str = None
    query: str = ""
    emulate: tuple = None
    arguments: tuple = ()

    def __call__(self, context, server):
        if self.browser is None:
            return self.steps(context, server, *self.arguments)
        browser = web_driver.open_browser(context.browser, **self.browser)
        try:
            if self.emulate is not None:
                browser.emulate(*self.emulate)
            if self.page is not None and not start_page(context, browser, server, self.page, self.query):
                return None
            return self.steps(context, browser, server, *self.arguments)
        finally:
            browser.close()


def case_page_and_tab_close(context, server):
    case_page_close(context, server)
    case_tab_close(context, server)


# Every case by its name (the ctest entries web_<browser>_<name>).
CASES = {
    **{program: WebCase(case_program, browser={}, page=program + ".html", arguments=(program,))
       for program in PROGRAMS},
    **{"pictures_" + program: WebCase(case_pictures, arguments=(program,)) for program in PROGRAMS},
    "fullscreen_switch": WebCase(case_fullscreen_switch, browser={}, page="glow.html"),
    "fullscreen_esc_desktop": WebCase(case_fullscreen_esc_desktop, browser={"headless": False}, page="glow.html"),
    "hidden_page": WebCase(case_hidden_page),
    "page_close": WebCase(case_page_and_tab_close),
    "missing_mesh": WebCase(case_missing_mesh, browser={}),
    "missing_help_image": WebCase(case_missing_help_image, browser={}),
    "hostile_data": WebCase(case_hostile_data),
    "no_webgl2": WebCase(case_no_webgl2, browser={"no_webgl2": True}),
    "data_load": WebCase(case_data_load),
    "soak": WebCase(case_soak),
    "touch_controls": WebCase(case_touch_controls, browser={"height": 1000}),
    "sharp_canvas": WebCase(case_sharp_canvas, browser={}, emulate=(900, 760, 2), page="dither.html",
                            query="?ticks=3960"),
    "small_window": WebCase(case_small_window, browser={}, emulate=(500, 217, 1), page="glow.html"),
    "shipped_pages": WebCase(case_shipped_pages),
}
# The cases whose browser has a window of its own on an X display of its own (every Firefox case too):
# windows of tests run side by side would cover each other (Firefox draws no frames for a window that is
# covered), and keys from the X server go to the one focused window of a display.
CASES_ON_A_DISPLAY = ("fullscreen_esc_desktop",)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    parser.add_argument("--linux-harness-dir")
    parser.add_argument("--linux-dir", help="the folder of the Linux programs (hostile_data)")
    parser.add_argument("--data-dir", help="the built data/ (pictures_<program>, hostile_data; the key help the "
                        "canvas checks look for)")
    parser.add_argument("--browser", choices=web_driver.BROWSERS, default="chromium")
    parser.add_argument("--shipped-pages", help="the pages users host (shipped_pages; --pages is the test build)")
    parser.add_argument("--build-root", action="append", default=[],
                        help="a folder no built file may name (shipped_pages; repeated)")
    options = parser.parse_args()
    context = Context("%s_%s" % (options.browser, options.case), options)
    display = None
    if options.browser == "firefox" or options.case in CASES_ON_A_DISPLAY:
        display = VirtualDisplay(fullscreen_mode=False, log=context.log).start()
        os.environ.update(display.environment())
    server = web_driver.StaticServer(options.pages)
    try:
        CASES[options.case](context, server)
    except web_driver.WebDriverError as error:
        context.expect(False, "WebDriver: %s" % error)
    except MissingProgramFact as missing:
        context.expect(False, str(missing))
    finally:
        server.close()
        if display is not None:
            display.close()
    if context.failures:
        print("%s: %d failure(s)" % (options.case, len(context.failures)))
        return 1
    print("%s: passed" % options.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
