#!/usr/bin/env python3
"""Judges a program's screenshot as its effect, with the end-to-end cases' picture checks.

    PYTHONPATH=scripts check_screenshot.py <program> <screenshot.png> <data/keys.bmp>

Exit status 0 when the picture is the effect, 1 with the reasons when it is not.
"""

import sys

from testkit.images import read_image
from testkit.picture_checks import effect_check
from testkit.programs import PROGRAMS

USAGE = "Usage: check_screenshot.py %s <screenshot.png> <data/keys.bmp>" % "|".join(PROGRAMS)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in PROGRAMS:
        print(USAGE, file=sys.stderr)
        return 2
    program, screenshot_path, help_path = sys.argv[1:]
    failures = []
    screenshot, reason = read_image(screenshot_path)
    help_image, help_reason = read_image(help_path)
    if screenshot is None:
        failures.append(reason)
    if help_image is None:
        failures.append(help_reason)
    if not failures:
        failures = effect_check(program)[0](screenshot, help_image)
    for failure in failures:
        print("%s: %s" % (screenshot_path, failure), file=sys.stderr)
    if not failures:
        print("%s shows %s's effect" % (screenshot_path, program))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
