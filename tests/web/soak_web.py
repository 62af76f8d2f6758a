#!/usr/bin/env python3
"""Keeps a program's page open in a browser and watches it (Firefox gets an Xvfb of its own):

  PYTHONPATH=scripts tests/web/soak_web.py --pages build/web --browser chromium|firefox --page PROGRAM [--minutes 10] [--interval 30]
              [--memory-cap-mb 3000] [--json FILE] [--data-dir build/data]

Every interval it reports the browser's memory (resident and proportional set size summed over all its
processes), the page's live WebGL objects (the test counts the WebGL 2 context's create and delete calls,
wrapped before the page's script runs) and the frame time (median step between the last animation frames).
At the end the canvas must still show the program's effect. A run whose browser grows past the memory cap
(resident, over its memory at the start) is stopped there, so that a leaking page cannot take the machine.
The proportional set size shares pages among all processes that map them, other browsers' too: it rises when
another browser ends."""

import argparse
import json
import os
import sys
import time

from testkit import web_driver
from testkit.programs import PROGRAMS

# Wraps the create and delete calls of every WebGL 2 context, before the page's own script runs: live[kind] is
# the objects of that kind created and not deleted, created[kind] all created.
WEBGL_COUNTER_SCRIPT = """
var live = {}, created = {};
var proto = WebGL2RenderingContext.prototype;
[['createBuffer', 'deleteBuffer', 'buffers'], ['createTexture', 'deleteTexture', 'textures'],
 ['createFramebuffer', 'deleteFramebuffer', 'framebuffers'], ['createRenderbuffer', 'deleteRenderbuffer', 'renderbuffers'],
 ['createProgram', 'deleteProgram', 'programs'], ['createShader', 'deleteShader', 'shaders'],
 ['createVertexArray', 'deleteVertexArray', 'vertex arrays'], ['createQuery', 'deleteQuery', 'queries'],
 ['createSampler', 'deleteSampler', 'samplers'], ['fenceSync', 'deleteSync', 'syncs'],
 ['createTransformFeedback', 'deleteTransformFeedback', 'transform feedbacks']].forEach(function (names) {
  var create = proto[names[0]], remove = proto[names[1]], kind = names[2];
  var alive = new WeakSet();
  live[kind] = 0; created[kind] = 0;
  proto[names[0]] = function () {
    var object = create.apply(this, arguments);
    if (object) { alive.add(object); live[kind]++; created[kind]++; }
    return object;
  };
  proto[names[1]] = function (object) {
    if (object && alive.has(object)) { alive.delete(object); live[kind]--; }
    return remove.apply(this, arguments);
  };
});
window.vantryWebGlObjects = {live: live, created: created};
"""

SAMPLE_SCRIPT = """
var times = vantryPage.frameTimes.slice(-121), steps = [];
for (var i = 1; i < times.length; ++i) steps.push(times[i] - times[i - 1]);
steps.sort(function (a, b) { return a - b; });
var counts = window.vantryWebGlObjects || {live: {}, created: {}};
return {frames: vantryPage.frameCount, ended: vantryPage.ended, dialogs: vantryPage.dialogs.length,
        frame_ms: steps.length ? Math.round(steps[steps.length >> 1] * 10) / 10 : null, live: counts.live, created: counts.created};
"""

MB = 1024 * 1024


def sample(browser, began):
    state = browser.run(SAMPLE_SCRIPT)
    rss, pss = browser.memory()
    state.update(seconds=round(time.monotonic() - began, 1), rss_mb=round(rss / MB), pss_mb=round(pss / MB),
                 live_total=sum(state["live"].values()))
    return state


def describe(state):
    live = ", ".join("%s %d" % (kind, count) for kind, count in state["live"].items() if count)
    return ("%6.1f s  frames %6d  rss %6d MB  pss %6d MB  frame %s ms  live WebGL objects %d (%s)"
            % (state["seconds"], state["frames"], state["rss_mb"], state["pss_mb"],
               "%.1f" % state["frame_ms"] if state["frame_ms"] is not None else "-", state["live_total"], live))


def start(browser, server, page, timeout=60, frames=8):
    """Opens the page with the WebGL counters in place; True once it has drawn `frames` frames."""
    browser.add_preload(WEBGL_COUNTER_SCRIPT)
    browser.open(server.url + page + ".html")
    return browser.wait_for("return vantryPage.frameCount >= %d || vantryPage.ended !== null || "
                            "vantryPage.dialogs.length > 0" % frames, timeout) and \
        browser.run("return vantryPage.ended === null && vantryPage.dialogs.length === 0")


def soak(browser, server, page, seconds, interval, memory_cap_mb, log=print, started=False):
    """Runs the page for `seconds` (or until the browser has grown by memory_cap_mb); returns the samples,
    the first taken once the page draws, and whether the cap stopped the run. started: the page is open
    already (start)."""
    began = time.monotonic()
    if not started and not start(browser, server, page):
        raise web_driver.WebDriverError("%s does not start drawing in %s" % (page, browser.name))
    samples = [sample(browser, began)]
    log(describe(samples[0]))
    capped = False
    while time.monotonic() - began < seconds:
        time.sleep(max(0.0, min(interval, seconds - (time.monotonic() - began))))
        samples.append(sample(browser, began))
        log(describe(samples[-1]))
        if samples[-1]["ended"] is not None or samples[-1]["dialogs"]:
            break
        if samples[-1]["rss_mb"] - samples[0]["rss_mb"] > memory_cap_mb:
            log("the browser has grown by more than %d MB: stopped" % memory_cap_mb)
            capped = True
            break
    return samples, capped


def main():
    import run_web_tests

    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--browser", choices=web_driver.BROWSERS, required=True)
    parser.add_argument("--page", choices=PROGRAMS, required=True)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--interval", type=float, default=30, help="seconds between samples")
    parser.add_argument("--memory-cap-mb", type=int, default=3000)
    parser.add_argument("--json", help="writes the samples here")
    parser.add_argument("--data-dir", help="the built data/: the final canvas check looks for its key help")
    options = parser.parse_args()
    display = None
    if options.browser == "firefox":
        from testkit.virtual_display import VirtualDisplay

        # Firefox's window on an X display of its own, where no other window covers it.
        display = VirtualDisplay(fullscreen_mode=False).start()
        os.environ.update(display.environment())
    server = web_driver.StaticServer(options.pages)
    browser = web_driver.open_browser(options.browser)
    try:
        print("%s in %s for %.1f minutes" % (options.page, options.browser, options.minutes), flush=True)
        samples, capped = soak(browser, server, options.page, options.minutes * 60, options.interval,
                               options.memory_cap_mb, log=lambda text: print(text, flush=True))
        context = run_web_tests.Context("soak_%s_%s" % (options.browser, options.page), options)
        last = samples[-1]
        context.expect(last["ended"] is None and not last["dialogs"],
                       "the program ended (%r) or showed a box during the soak" % last["ended"])
        if not capped and last["ended"] is None:
            picture = run_web_tests.canvas_picture(browser)
            run_web_tests.save(context, picture, "end")
            run_web_tests.check_effect(context, options.page, picture)
        first = samples[0]
        print("summary: %s %s: %.1f min, frames %d -> %d, pss %d -> %d MB, rss %d -> %d MB, live WebGL objects "
              "%d -> %d, frame %s -> %s ms%s; effect at the end: %s"
              % (options.browser, options.page, last["seconds"] / 60, first["frames"], last["frames"],
                 first["pss_mb"], last["pss_mb"], first["rss_mb"], last["rss_mb"], first["live_total"],
                 last["live_total"], first["frame_ms"], last["frame_ms"], " (stopped at the memory cap)" if capped
                 else "", "not judged" if capped else ("drawn" if not context.failures else "FAILED")), flush=True)
        if options.json:
            with open(options.json, "w") as out:
                json.dump({"browser": options.browser, "page": options.page, "capped": capped,
                           "failures": context.failures, "samples": samples}, out, indent=1)
        return 1 if context.failures or capped else 0
    finally:
        browser.close()
        server.close()
        if display is not None:
            display.close()


if __name__ == "__main__":
    sys.exit(main())
