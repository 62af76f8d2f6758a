"""The Python that the picture checks run with: the first python3 on the PATH that has Debian's numpy and
Pillow. One earlier on the PATH (a virtual environment, say) may lack them. Needs nothing but the standard
library, so any python3 can run it:

    python3 -m testkit.python_lookup     prints that Python's path; exit status 1 with the reason without one
"""

import os
import subprocess
import sys

NEEDED_MODULES = "import numpy, PIL.Image"
MISSING_MESSAGE = "No python3 with numpy and Pillow; apt-get install python3-numpy python3-pil"


def python_with_image_modules(search_path=None):
    """The path of the first python3 on search_path (the PATH by default) that imports numpy and Pillow, or
    None."""
    seen = set()
    for directory in (os.environ.get("PATH", "") if search_path is None else search_path).split(os.pathsep):
        candidate = os.path.join(directory or ".", "python3")
        if candidate in seen or not (os.path.isfile(candidate) and os.access(candidate, os.X_OK)):
            continue
        seen.add(candidate)
        try:
            status = subprocess.run([candidate, "-c", NEEDED_MODULES], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60).returncode
        except (OSError, subprocess.TimeoutExpired):
            continue
        if status == 0:
            return candidate
    return None


def main():
    found = python_with_image_modules()
    if found is None:
        print(MISSING_MESSAGE, file=sys.stderr)
        return 1
    print(found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
