"""The programs as a user meets them: their names (in the order the build lists them), their window's title,
and the data files each reads from data/ beside it; and where a build tree keeps each program's harness."""

import os
import sys

PROGRAMS = ("dither", "glow", "edges")
WINDOW_TITLE = "Vantry Post-Processing Effects"
DATA_FILES = ("bunny.cnd", "bunny.strip", "floor2.bmp", "keys.bmp")


def harness_path(build, program):
    """The program's benchmark and capture harness in a build tree: bench/, or bin/ in older trees. Ends the
    calling script with a message when there is none."""
    for folder in ("bench", "bin"):
        path = os.path.join(build, folder, f"harness_{program}")
        if os.path.exists(path):
            return path
    sys.exit(f"no harness_{program} in {build}")
