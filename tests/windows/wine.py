#!/usr/bin/env python3
"""Wine as the Windows tests use it: one private prefix in the build tree, quiet, and without the desktop
integration a user's prefix has. No virtual desktop: each top-level window is an X window of its own, which
the tests find, measure and drive as they do the Linux programs' windows, and wine64 ends with the
program's own exit status.

    wine.py --prefix DIR create            makes the prefix (once; again only when it is incomplete) and
                                           starts its wineserver, which stays for a while without clients
    wine.py --prefix DIR run PROGRAM ARGS  runs a Windows program there and ends with its exit status
    wine.py --prefix DIR stop              ends every process of the prefix (its wineserver)

As a module: environment(), create(), keep_server(), command(), stop().
"""

import argparse
import os
import shutil
import subprocess
import sys

COMPLETE_MARK = "vantry-prefix-complete"
CREATE_TIMEOUT = 180
PERSISTENCE_SECONDS = 30


def _find(names, directories=("/usr/lib/wine", "/usr/lib64/wine")):
    for name in names:
        found = shutil.which(name)
        if found:
            return found
        for directory in directories:
            candidate = os.path.join(directory, name)
            if os.access(candidate, os.X_OK):
                return candidate
    return None


def wine_binary():
    """The 64-bit loader: Debian's wine64 package puts it in /usr/lib/wine; `wine` comes with package wine."""
    return _find(("wine64", "wine"))


def wineserver_binary():
    return _find(("wineserver64", "wineserver"))


def environment(prefix, display=None, base=None):
    """The environment of every Wine process of the tests: the prefix, no debug output, no Mono or Gecko
    installer, no menu entries or file associations written into the user's desktop; the X display given,
    or the one of `base` (the caller's environment)."""
    env = dict(os.environ if base is None else base)
    env["WINEPREFIX"] = os.path.abspath(prefix)
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree=;mshtml=;winemenubuilder.exe="
    env["WINEARCH"] = "win64"
    env.pop("WAYLAND_DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    return env


def command(program, arguments=()):
    return [wine_binary(), program] + list(arguments)


def create(prefix, log=print):
    """Makes the prefix; a complete one is kept as it is."""
    mark = os.path.join(prefix, COMPLETE_MARK)
    if os.path.exists(mark):
        return True
    if wine_binary() is None:
        log("wine64 is not installed (Debian package wine64)")
        return False
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    result = subprocess.run(command("wineboot", ["--init"]), env=environment(prefix, base=_without_display()),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=CREATE_TIMEOUT)
    if result.returncode != 0:
        log("wineboot --init failed (status %d): %s"
            % (result.returncode, result.stderr.decode("utf-8", "replace").strip()))
        return False
    stop(prefix)
    with open(mark, "w"):
        pass
    return True


def keep_server(prefix, seconds=PERSISTENCE_SECONDS):
    """Starts the prefix's wineserver so that it outlives its clients for a while: each Windows process of the
    tests then starts in a fraction of a second instead of starting a server and a desktop first."""
    server = wineserver_binary()
    if server is not None:
        subprocess.run([server, "-p%d" % seconds], env=environment(prefix), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


def _without_display():
    """The caller's environment without its X display: the prefix is made, and console programs run, on none."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    return env


def stop(prefix):
    """Ends every Wine process of the prefix, and its wineserver."""
    server = wineserver_binary()
    if server is None:
        return
    subprocess.run([server, "-k"], env=environment(prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    subprocess.run([server, "-w"], env=environment(prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("action", choices=("create", "run", "stop"))
    parser.add_argument("program", nargs="?")
    parser.add_argument("arguments", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    if arguments.action == "create":
        if not create(arguments.prefix):
            return 1
        keep_server(arguments.prefix)
        return 0
    if arguments.action == "stop":
        stop(arguments.prefix)
        return 0
    if arguments.program is None:
        parser.error("run needs a program")
    if not os.path.exists(os.path.join(arguments.prefix, COMPLETE_MARK)) and not create(arguments.prefix):
        return 1
    return subprocess.run(command(arguments.program, arguments.arguments),
                          env=environment(arguments.prefix, base=_without_display()), stdin=subprocess.DEVNULL).returncode


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main())
