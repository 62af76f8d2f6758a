#!/usr/bin/env python3
"""End-to-end tests of the programs: the real binaries on a private X server (Xvfb, with openbox where
window-manager behaviour matters), driven with keys, window-close requests and message-box answers as a user
gives them, and judged from screenshots, exit statuses and the files they write.

    run_e2e.py --bin <directory with the programs and data/> --screenshot-tool <window_screenshot> --case <name>

Each case starts its own X server and ends everything it started, also when it fails. Screenshots are saved
into the current directory as e2e_<case>_<what>.png for a person to look at. The cases are tables, one for each
area (the *_cases.py files beside this one), each case with the opening it shares with others
(testkit.cases.Case).
"""

import argparse
import os
import sys

import desktop_cases
import display_mode_cases
import fullscreen_cases
import launcher_cases
import multi_output_cases
import mutter_cases
import program_cases
import slow_driver_cases
from testkit.cases import Case, CaseContext
from testkit.programs import PROGRAMS

# Every case by its name (the ctest entries e2e_<name>). The areas whose cases open their own X servers
# (other servers than Xvfb, several sessions, mutter) list their steps alone.
CASES = {
    **program_cases.CASES,
    **fullscreen_cases.CASES,
    **desktop_cases.CASES,
    **slow_driver_cases.CASES,
    **{name: Case(steps) for area in (display_mode_cases, launcher_cases, multi_output_cases, mutter_cases)
       for name, steps in area.CASES.items()},
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the directory with the programs and data/")
    parser.add_argument("--screenshot-tool", required=True, help="the window_screenshot tool")
    parser.add_argument("--shim", required=True, help="the display fault shim (a preload library)")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    arguments = parser.parse_args()
    bin_dir = os.path.abspath(arguments.bin)
    screenshot_tool = os.path.abspath(arguments.screenshot_tool)
    shim = os.path.abspath(arguments.shim)
    needed = [os.path.join(bin_dir, name) for name in (*PROGRAMS, os.path.join("data", "bunny.cnd"))]
    for path in needed + [screenshot_tool, shim]:
        if not os.path.exists(path):
            print("%s is missing; build the programs, window_screenshot and vantry_data first" % path)
            return 1

    context = CaseContext(arguments.case, bin_dir, screenshot_tool, shim, os.getcwd())
    return context.run(CASES[arguments.case])


if __name__ == "__main__":
    sys.exit(main())
