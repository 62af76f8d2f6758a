#!/usr/bin/env python3
"""Each web page against its floor: the same frame drawn by plain WebGL 2 calls (bench/web_floor_frame.js,
the frame the page draws, recorded from it and sent again each animation frame with nothing sent that does
not change). The page and its floor run one after the other, alternating over the rounds (page first in
odd rounds, floor first in even ones), each in a browser of its own, so that the machine's other load falls
on both alike; the ratios are of the medians over the rounds.

    PYTHONPATH=scripts bench/web_floor.py --pages build/web [--seconds 10] [--rounds 3] [--only NAME ...]
                       [--browser chromium firefox] [--calls]

Per frame (per frame presented: a page whose animation frames come later than its 250 ms bound presents
without one): the frame interval (requestAnimationFrame, capped by the browser at the display's rate), the
browser's processor time (all its processes, from /proc), the WebGL calls, and bufferData calls and bytes.
Also the WebGL buffers, textures, programs, shaders and framebuffers made and not deleted while counting.
Firefox needs an X display (run under scripts/virtual_display.py). The load average is printed with each
measurement: the machine may be shared."""

import argparse
import os
import statistics
import sys
import time

from testkit import web_driver
from testkit.programs import PROGRAMS
from web_frame_cost import processor_seconds  # beside this script

WARM_UP_FRAMES = 60
FLOOR_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_floor_frame.js")

SNAPSHOT = """
const c = window.vantryCalls.counts;
let total = 0; for (const k in c) total += c[k];
return {frames: vantryPage.presented, total: total, live: Object.assign({}, window.vantryCalls.live),
        counts: Object.assign({}, c), bytes: window.vantryCalls.uploadBytes, now: performance.now(),
        floor: window.vantryFloor.state, error: window.vantryFloor.error, ended: vantryPage.ended};
"""


def snapshot(browser):
    return browser.run(SNAPSHOT), processor_seconds(browser.processes())


def measure(server, page, kind, browser_name, seconds):
    """One run of the page (kind "page") or of its floor (kind "floor")."""
    with open(FLOOR_SCRIPT) as source:
        script = source.read()
    if kind == "floor":
        script = "window.vantryFloorWarmUp = %d;\n" % WARM_UP_FRAMES + script
    browser = web_driver.open_browser(browser_name)
    try:
        browser.add_preload(script)
        browser.open(server.url + page + ".html")
        wanted = "vantryFloor.state === 'replaying' && vantryFloor.replayed >= 30" if kind == "floor" else \
            "vantryPage.frameCount >= %d" % (WARM_UP_FRAMES + 30)
        if not browser.wait_for("return vantryFloor.error || vantryPage.ended !== null || (%s)" % wanted, 180):
            raise RuntimeError("%s %s: not steady in 180 s" % (page, kind))
        time.sleep(2)
        first = snapshot(browser)
        if first[0]["error"] or first[0]["ended"] is not None:
            raise RuntimeError("%s %s: %s" % (page, kind, first[0]["error"] or "the program ended"))
        load = os.getloadavg()[0]
        time.sleep(seconds)
        last = snapshot(browser)
        names = browser.run("return vantryFloor.callNames || null")
    finally:
        browser.close()
    (a, cpu0), (b, cpu1) = first, last
    frames = b["frames"] - a["frames"]
    if frames <= 0:
        raise RuntimeError("%s %s: no frames while counting" % (page, kind))
    calls = {k: (b["counts"][k] - a["counts"].get(k, 0)) / frames for k in b["counts"]}
    return {"browser": browser_name, "page": page, "kind": kind, "frames": frames, "load": load,
            "frame_ms": (b["now"] - a["now"]) / frames, "cpu_ms": 1000 * (cpu1 - cpu0) / frames,
            "calls": (b["total"] - a["total"]) / frames, "buffer_data": calls.get("bufferData", 0),
            "buffer_sub_data": calls.get("bufferSubData", 0), "upload_kib": (b["bytes"] - a["bytes"]) / frames / 1024,
            "live": {k: b["live"][k] - a["live"][k] for k in b["live"]},
            "busiest": ", ".join("%s %.1f" % (k, n) for n, k in sorted(((n, k) for k, n in calls.items() if n > 0),
                                                                       reverse=True)),
            "floor_calls": names}


def report(r, show_calls):
    print("%(browser)-8s %(page)-6s %(kind)-5s load %(load)5.1f  %(frames)4d frames %(frame_ms)6.1f ms/frame, "
          "processor %(cpu_ms)6.1f ms/frame, %(calls)6.1f WebGL calls, bufferData %(buffer_data)4.1f "
          "(%(upload_kib)7.1f KiB), bufferSubData %(buffer_sub_data)4.1f per frame; objects left: %(live)s" % r)
    if show_calls:
        print("         calls per frame: %(busiest)s" % r)
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", required=True, help="the built pages (build/web)")
    parser.add_argument("--seconds", type=float, default=10, help="how long each run is counted")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=list(PROGRAMS), choices=PROGRAMS)
    parser.add_argument("--browser", nargs="*", default=list(web_driver.BROWSERS), choices=web_driver.BROWSERS)
    parser.add_argument("--calls", action="store_true", help="also list the WebGL calls per frame")
    arguments = parser.parse_args()
    server = web_driver.StaticServer(arguments.pages)
    results = []
    try:
        for round_number in range(arguments.rounds):
            for browser_name in arguments.browser:
                for page in arguments.only:
                    kinds = ("page", "floor") if round_number % 2 == 0 else ("floor", "page")
                    for kind in kinds:
                        try:
                            r = measure(server, page, kind, browser_name, arguments.seconds)
                        except (RuntimeError, web_driver.WebDriverError, OSError) as error:
                            # A run that a loaded machine starved is left out; the others still count.
                            print("%s %s %s: %s" % (browser_name, page, kind, str(error)[:300]))
                            continue
                        report(r, arguments.calls)
                        results.append(r)
    finally:
        server.close()
    print("\n| page | load | time / floor | processor time / floor | WebGL calls per frame (page / floor) | "
          "bufferData per frame (page / floor) |")
    print("|---|---|---|---|---|---|")
    for browser_name in arguments.browser:
        for page in arguments.only:
            runs = {kind: [r for r in results if r["browser"] == browser_name and r["page"] == page and
                           r["kind"] == kind] for kind in ("page", "floor")}
            if not runs["page"] or not runs["floor"]:
                continue
            median = {kind: {key: statistics.median(r[key] for r in runs[kind])
                             for key in ("frame_ms", "cpu_ms", "calls", "buffer_data", "upload_kib")}
                      for kind in runs}
            loads = [r["load"] for r in runs["page"] + runs["floor"]]
            print("| %s %s | %.0f-%.0f | %.2f | %.2f | %.0f / %.0f | %.1f (%.0f KiB) / %.1f (%.0f KiB) |" % (
                browser_name, page, min(loads), max(loads), median["page"]["frame_ms"] / median["floor"]["frame_ms"],
                median["page"]["cpu_ms"] / median["floor"]["cpu_ms"], median["page"]["calls"],
                median["floor"]["calls"], median["page"]["buffer_data"], median["page"]["upload_kib"],
                median["floor"]["buffer_data"], median["floor"]["upload_kib"]))


if __name__ == "__main__":
    main()
