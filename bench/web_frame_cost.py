#!/usr/bin/env python3
"""What a frame of each web page costs in headless Chromium: the frame interval, the browser's processor time
per frame (all its processes, from /proc), and the WebGL calls, flushes, buffer uploads and attribute-array
enables per frame, counted by wrapping the WebGL 2 context's prototype from the driver (the page itself
carries no counter). Also the WebGL buffers, textures, programs, shaders and framebuffers made and not
deleted while it counted, which must not grow with the frames drawn.

    PYTHONPATH=scripts bench/web_frame_cost.py --pages build/web [--seconds 10] [--only PROGRAM ...] [--rounds 1]
                            [--browser chromium|firefox] [--against OTHER_PAGES]

With --against, each page of both builds runs at the same time, in a browser each, and both are counted over
the same seconds, so that the machine's other load falls on both alike; the ratios compare them.

Firefox needs an X display (run under scripts/virtual_display.py) and a web driver that knows it
(scripts/testkit/web_driver.py with open_browser).

The frames counted are the program's own: the page's frame counter advances once per SwapBuffers."""

import argparse
import os
import sys
import time

from testkit import web_driver
from testkit.programs import PROGRAMS


def open_browser(name):
    if hasattr(web_driver, "open_browser"):
        return web_driver.open_browser(name)
    if name != "chromium":
        raise SystemExit("this web driver drives Chromium only")
    return web_driver.Browser()


def browser_processes(browser):
    if hasattr(browser, "processes"):
        return browser.processes()
    return descendants(browser.process.pid)  # chromedriver and the browser it started

COUNTER = """
if (window.vantryCalls) return true;
const counts = {}, proto = WebGL2RenderingContext.prototype;
const live = {buffer: 0, texture: 0, program: 0, shader: 0, framebuffer: 0};
for (const name of Object.getOwnPropertyNames(proto)) {
  const d = Object.getOwnPropertyDescriptor(proto, name);
  if (typeof d.value !== 'function') continue;
  const f = d.value;
  const made = /^(create|delete)(Buffer|Texture|Program|Shader|Framebuffer)$/.exec(name);
  counts[name] = 0;
  proto[name] = function () {
    counts[name]++;
    if (made) live[made[2].toLowerCase()] += made[1] === 'create' ? 1 : -1;
    return f.apply(this, arguments);
  };
}
window.vantryCalls = {counts: counts, live: live};
return true;
"""

SNAPSHOT = """
const c = window.vantryCalls.counts;
let total = 0; for (const k in c) total += c[k];
return {frames: vantryPage.frameCount, total: total, live: Object.assign({}, window.vantryCalls.live),
        counts: Object.assign({}, c), now: performance.now()};
"""


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def processor_seconds(pids):
    ticks = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return ticks / os.sysconf("SC_CLK_TCK")


def start(server, page, browser_name):
    browser = open_browser(browser_name)
    try:
        browser.open(server.url + page + ".html")
        if not browser.wait_for("return vantryPage.frameCount >= 30 || vantryPage.ended !== null", 120):
            raise RuntimeError(page + ": no frames")
        browser.run(COUNTER)
    except Exception:
        browser.close()
        raise
    return browser


def snapshot(browser):
    return browser.run(SNAPSHOT), processor_seconds(browser_processes(browser))


def result(browser_name, page, first, last):
    (a, cpu0), (b, cpu1) = first, last
    frames = b["frames"] - a["frames"]
    calls = {k: (b["counts"][k] - a["counts"].get(k, 0)) / frames for k in b["counts"]}
    busiest = sorted(((n, k) for k, n in calls.items() if n > 0), reverse=True)
    return {"browser": browser_name, "page": page, "frames": frames, "frame_ms": (b["now"] - a["now"]) / frames,
            "cpu_ms": 1000 * (cpu1 - cpu0) / frames, "calls": (b["total"] - a["total"]) / frames,
            "flushes": calls.get("flush", 0), "uploads": calls.get("bufferData", 0) + calls.get("bufferSubData", 0),
            "enables": calls.get("enableVertexAttribArray", 0),
            "live": {k: b["live"][k] - a["live"][k] for k in b["live"]},
            "busiest": ", ".join("%s %.1f" % (k, n) for n, k in busiest)}


def measure(servers, page, seconds, browser_name):
    """Counts the page of each server over the same seconds."""
    browsers = []
    try:
        for server in servers:
            browsers.append(start(server, page, browser_name))
        time.sleep(2)
        first = [snapshot(b) for b in browsers]
        time.sleep(seconds)
        last = [snapshot(b) for b in browsers]
        return [result(browser_name, page, f, l) for f, l in zip(first, last)]
    finally:
        for browser in browsers:
            browser.close()


def report(r, label, show_calls):
    print("%(browser)-8s %(page)-6s " % r + label + " %(frames)4d frames %(frame_ms)6.1f ms/frame, browser processor "
          "%(cpu_ms)6.1f ms/frame, per frame: %(calls)6.1f WebGL calls, %(flushes)4.1f flushes, %(uploads)5.1f uploads, "
          "%(enables)5.1f attribute enables" % r)
    print("       objects made and not deleted while counting: %(live)s" % r)
    if show_calls:
        print("       calls per frame: %(busiest)s" % r)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", required=True, help="the built pages (build/web)")
    parser.add_argument("--seconds", type=float, default=10, help="how long each page is counted")
    parser.add_argument("--only", nargs="*", default=list(PROGRAMS), choices=PROGRAMS)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--calls", action="store_true", help="also list every WebGL call per frame")
    parser.add_argument("--browser", default="chromium", choices=["chromium", "firefox"])
    parser.add_argument("--against", help="other built pages, run at the same time as --pages")
    arguments = parser.parse_args()
    servers = [web_driver.StaticServer(arguments.pages)]
    if arguments.against:
        servers.append(web_driver.StaticServer(arguments.against))
    try:
        for _ in range(arguments.rounds):
            for page in arguments.only:
                results = measure(servers, page, arguments.seconds, arguments.browser)
                for r, label in zip(results, ["pages", "against"]):
                    report(r, label, arguments.calls)
                if len(results) == 2:
                    print("       pages / against: frame time %.2f, processor time %.2f, WebGL calls %.2f" % (
                        results[0]["frame_ms"] / results[1]["frame_ms"], results[0]["cpu_ms"] / results[1]["cpu_ms"],
                        results[0]["calls"] / results[1]["calls"]))
                sys.stdout.flush()
    finally:
        for server in servers:
            server.close()


if __name__ == "__main__":
    main()
