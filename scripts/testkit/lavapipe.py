"""zink over lavapipe: Mesa's OpenGL on its own CPU Vulkan driver, found where the Vulkan loader looks for
drivers rather than by a file name of one release (Debian 12 names its manifest lvp_icd.x86_64.json, Debian 13
lvp_icd.json).

As a command it runs another command on zink over lavapipe:

    python3 -m testkit.lavapipe -- command [arguments...]

and when no lavapipe driver is installed it runs nothing, says so and ends with SKIPPED_STATUS, which ctest
reports as a skipped test (SKIP_RETURN_CODE), never as a pass.
"""

import glob
import json
import os
import platform
import sys

SKIPPED_STATUS = 77
MISSING = "no lavapipe Vulkan driver (lvp_icd*.json) where the Vulkan loader looks for drivers " \
          "(apt-get install mesa-vulkan-drivers): zink over lavapipe was not tested"


def driver_folders(environment=None):
    """The folders the Vulkan loader reads driver manifests from on Linux, in its order."""
    environment = os.environ if environment is None else environment
    home = environment.get("HOME", "")
    config_dirs = environment.get("XDG_CONFIG_DIRS") or "/etc/xdg"
    data_home = environment.get("XDG_DATA_HOME") or (os.path.join(home, ".local", "share") if home else "")
    data_dirs = environment.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    folders = [os.path.join(folder, "vulkan", "icd.d") for folder in config_dirs.split(":") if folder]
    folders.append("/etc/vulkan/icd.d")
    if data_home:
        folders.append(os.path.join(data_home, "vulkan", "icd.d"))
    folders += [os.path.join(folder, "vulkan", "icd.d") for folder in data_dirs.split(":") if folder]
    return folders


def _library_present(manifest):
    """Whether the manifest is readable and names a library that is there: an absolute path, one beside the
    manifest, or a bare name (for the dynamic loader's search path, which is not checked)."""
    try:
        with open(manifest, encoding="utf-8") as source:
            library = json.load(source)["ICD"]["library_path"]
    except (OSError, ValueError, KeyError, TypeError):
        return False
    if "/" not in library:
        return True
    path = library if os.path.isabs(library) else os.path.join(os.path.dirname(manifest), library)
    return os.path.exists(path)


def find_icd(environment=None):
    """The manifest of lavapipe for this machine's architecture (lvp_icd.<machine>.json, or lvp_icd.json, which
    names no architecture), or None."""
    wanted = ("lvp_icd.%s.json" % platform.machine(), "lvp_icd.json")
    for folder in driver_folders(environment):
        for manifest in sorted(glob.glob(os.path.join(folder, "lvp_icd*.json"))):
            if os.path.basename(manifest) in wanted and _library_present(manifest):
                return manifest
    return None


def zink_environment(icd):
    """What a program needs to render with zink on the lavapipe driver of that manifest."""
    return {"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "zink", "VK_ICD_FILENAMES": icd}


def main(arguments):
    command = arguments[1:] if arguments[:1] == ["--"] else arguments
    if not command:
        print("usage: python3 -m testkit.lavapipe -- command [arguments...]", file=sys.stderr)
        return 2
    icd = find_icd()
    if icd is None:
        print("SKIPPED: " + MISSING, flush=True)
        return SKIPPED_STATUS
    print("zink over lavapipe: %s" % icd, flush=True)
    environment = dict(os.environ, **zink_environment(icd))
    try:
        os.execvpe(command[0], command, environment)
    except OSError as error:
        print("%s: %s" % (command[0], error), file=sys.stderr)
        return 127


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
