#!/usr/bin/env python3
"""The Debian package as a user meets it: installed with apt-get into a fresh root of this machine's Debian
release made by debootstrap (never on this machine), vantry-edges started there on a virtual X display, judged
by its window, a screenshot and the extension.txt it writes into the user's own directory, and the package
removed again, which must leave nothing behind but that directory.

    run_package_test.py --deb <vantry-postfx_*.deb> --screenshot-tool <window_screenshot> --cache <directory>

The release is this machine's (VERSION_CODENAME of /etc/os-release), the mirror the one its apt sources name.
The debootstrapped root is kept in the cache directory and copied afresh for every run, and the packages apt
downloads are kept beside it, so that a repeated run needs no network. Needs root (chroot, mounts in a mount
namespace of its own): without root or a mount namespace the package is unpacked with dpkg --root instead, its
files and launcher are checked, and the test ends as skipped (77) with that reason, since the install with apt
was not tried. A root that cannot be made (no release, no mirror for it, no debootstrap, the archive not
reachable) fails the test. Exit status 0 passed, 1 failed, 77 skipped.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from testkit import picture_checks
from testkit.images import read_image
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import XSession, end_with_this_test, stop_process, wait_until

PACKAGE = "vantry-postfx"
PROGRAM_DIR = "/usr/lib/vantry-postfx"  # where the package puts the programs and data/ (--program-dir)
USER = "tester"
PER_USER_DIR = "home/%s/.local/state/vantry-postfx" % USER
# Mesa keeps compiled shaders in the user's cache directory, for every GL program alike.
DRIVER_CACHE = "home/%s/.cache/mesa_shader_cache" % USER
# What the package must pull in on a fresh system: SDL2, GL (with Mesa's drivers) and GLU.
REQUIRED_DEPENDENCIES = ("libsdl2-2.0-0", "libgl1", "libgl1-mesa-dri", "libglu1-mesa")
# Places a file-system comparison ignores: kernel file systems, scratch space, and apt's and dpkg's records.
VOLATILE = ("proc", "dev", "sys", "run", "tmp", "var/cache", "var/lib/apt", "var/lib/dpkg", "var/log")
# What the cached root has beyond debootstrap's minimal system: the menu entries' validator, which brings no
# part of SDL, GL or GLU. The cache is made again when this list changes.
BASE_PACKAGES = ("desktop-file-utils",)
STARTED = time.monotonic()
CHROOT = shutil.which("chroot", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") or "chroot"
SKIPPED = 77


def log(text):
    print("[%6.1f s] %s" % (time.monotonic() - STARTED, text), flush=True)


class Failures:
    def __init__(self):
        self.items = []

    def expect(self, condition, failure):
        if not condition:
            self.items.append(failure)
            log("FAILED: " + failure)
        return bool(condition)


def run(command, timeout=600, check=True, **options):
    """Runs a command, returns its output (standard output and error together); raises on failure if check."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=timeout, **options)
    if check and result.returncode != 0:
        raise RuntimeError("%s ended with %d:\n%s" % (" ".join(command), result.returncode, result.stdout[-3000:]))
    return result.stdout


# ----- the Debian root -----

# The Debian root's making, mounting and removal are CI's too: .ci/debian_root.sh, a shell library, since CI
# uses it before any Python is installed.
DEBIAN_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".ci", "debian_root.sh")


def debian_root(command, *arguments, timeout=600):
    """Runs one function of .ci/debian_root.sh; its output. Raises RuntimeError when it fails."""
    return run(["bash", DEBIAN_ROOT, command] + list(arguments), timeout=timeout)


def this_release():
    """This machine's Debian release (its code name, for example trixie), or None when os-release has none."""
    release = debian_root("release").strip()
    return release or None


def remove_tree(path):
    """Deletes a root left from an earlier run, never while anything is mounted inside it."""
    debian_root("remove-tree", path)


def chroot(root, command, timeout=600, check=True):
    environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive", "LANG": "C.UTF-8"}
    return run([CHROOT, root] + command, timeout=timeout, check=check, env=environment)


def apt_get(root, arguments, timeout=900):
    return chroot(root, ["apt-get", "-y", "-q", "-o", "APT::Sandbox::User=root"] + arguments, timeout=timeout)


STAMP = ".vantry-complete"


def base_is_complete(base):
    try:
        with open(os.path.join(base, STAMP)) as stream:
            return stream.read() == " ".join(BASE_PACKAGES)
    except OSError:
        return False


def base_root_path(cache, suite):
    return os.path.join(cache, "debian-" + suite)


def make_base_root(cache, suite):
    """A minimal Debian of that suite made by debootstrap, with its package lists and a user; made once per
    cache."""
    base = base_root_path(cache, suite)
    if base_is_complete(base):
        log("Debian %s root from the cache: %s" % (suite, base))
        return base
    partial = base + ".partial"
    remove_tree(base)
    log("debootstrap --variant=minbase %s (mirror from this machine's apt sources)" % suite)
    debian_root("bootstrap", suite, partial, os.path.join(cache, "debootstrap.log"), *BASE_PACKAGES, timeout=1800)
    chroot(partial, ["useradd", "--create-home", "--shell", "/bin/sh", USER])
    with open(os.path.join(partial, STAMP), "w") as stream:
        stream.write(" ".join(BASE_PACKAGES))
    os.rename(partial, base)
    log("Debian %s root made and cached: %s" % (suite, base))
    return base


def fresh_root(cache, base):
    """A copy of the cached root for this run, with /proc, /sys, /dev, the X sockets and apt's download cache
    mounted into it (the mounts end with this process's mount namespace)."""
    root = os.path.join(cache, "run")
    remove_tree(root)
    run(["cp", "-a", base, root])
    shutil.copyfile("/etc/resolv.conf", os.path.join(root, "etc", "resolv.conf"))
    os.makedirs(os.path.join(root, "tmp", ".X11-unix"), exist_ok=True)
    if not os.path.isdir("/tmp/.X11-unix"):
        os.makedirs("/tmp/.X11-unix")
        os.chmod("/tmp/.X11-unix", 0o1777)
    debian_root("mount-system", root, os.path.join(cache, "apt-archives"))
    run(["mount", "--bind", "/tmp/.X11-unix", os.path.join(root, "tmp", ".X11-unix")])
    return root


def file_list(root):
    """Every path below root, relative, apart from the volatile places."""
    paths = set()
    for directory, subdirectories, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        if relative != ".":
            paths.add(relative)
        subdirectories[:] = [name for name in subdirectories
                             if os.path.normpath(os.path.join(relative, name)) not in VOLATILE]
        paths.update(os.path.normpath(os.path.join(relative, name)) for name in files)
    return paths


def installed(root, package):
    result = subprocess.run([CHROOT, root, "dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                            text=True, env={"PATH": "/usr/bin:/bin"})
    return result.returncode == 0 and result.stdout.strip() == "install ok installed"


def user_ids(root):
    with open(os.path.join(root, "etc", "passwd")) as stream:
        for line in stream:
            fields = line.split(":")
            if fields[0] == USER:
                return int(fields[2]), int(fields[3])
    raise RuntimeError("no user %s in the root" % USER)


# ----- the checks -----

def check_installed_files(failures, root, package_paths):
    for program in PROGRAMS:
        launcher = os.path.join(root, "usr", "bin", "vantry-" + program)
        failures.expect(os.access(launcher, os.X_OK), "no executable launcher /usr/bin/vantry-%s" % program)
        failures.expect(os.access(os.path.join(root, PROGRAM_DIR.lstrip("/"), program), os.X_OK),
                        "no program %s/%s" % (PROGRAM_DIR, program))
        entry = os.path.join(root, "usr", "share", "applications", "vantry-%s.desktop" % program)
        if failures.expect(os.path.isfile(entry), "no desktop entry for %s" % program):
            with open(entry) as stream:
                text = stream.read()
            failures.expect("\nExec=vantry-%s\n" % program in text and "\nIcon=vantry-postfx\n" in text,
                            "the desktop entry of %s does not start vantry-%s with the icon" % (program, program))
    for name in ("bunny.cnd", "bunny.strip", "keys.bmp", "floor2.bmp"):
        failures.expect(os.path.isfile(os.path.join(root, PROGRAM_DIR.lstrip("/"), "data", name)),
                        "the installed data lacks %s" % name)
    icon, reason = read_image(os.path.join(root, "usr/share/icons/hicolor/128x128/apps/vantry-postfx.png"))
    failures.expect(icon is not None and icon.shape[:2] == (128, 128), "no 128 x 128 icon: %s" % reason)
    log("installed: %d paths of the package, for example %s"
        % (len(package_paths), ", ".join(sorted(path for path in package_paths if "/bin/" in path))))


def check_run(failures, session, process, run_dir, screenshot_tool, help_image, screenshot_path):
    """The window, a screenshot showing the edge effect, extension.txt in the user's directory, and Esc."""
    window = session.wait_for_window(WINDOW_TITLE, 30)
    if not failures.expect(window is not None, "vantry-edges shows no window within 30 s (exit status %r)"
                           % process.poll()):
        return
    log("window %r" % window)
    failures.expect((window.width, window.height) == (640, 480),
                    "the window is %d x %d, not 640 x 480" % (window.width, window.height))
    time.sleep(3)
    if failures.expect(session.screenshot(screenshot_tool, screenshot_path, WINDOW_TITLE), "no screenshot"):
        image, reason = read_image(screenshot_path)
        if failures.expect(image is not None, "the screenshot cannot be read: %s" % reason):
            for failure in picture_checks.check_edges(image, help_image):
                failures.expect(False, "the screenshot: %s" % failure)
            log("screenshot %s judged as the edge effect" % screenshot_path)
    report = os.path.join(run_dir, "extension.txt")
    if failures.expect(os.path.isfile(report), "no extension.txt in %s" % run_dir):
        with open(report, "rb") as stream:
            text = stream.read()
        failures.expect(b"GL_ARB_multitexture" in text and b"WGL_ARB_pbuffer" in text,
                        "extension.txt does not list the driver's and the platform's extensions")
        log("extension.txt in the user's directory: %d bytes" % len(text))
    session.press_key(window.id, "Escape")
    try:
        status = process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        status = None
    failures.expect(status == 0, "vantry-edges ended with %r after Esc, expected 0" % status)
    log("vantry-edges ended with status %r after Esc" % status)
    failures.expect(wait_until(lambda: not session.windows_named(WINDOW_TITLE), 5),
                    "the window is still shown after the program ended")


def relocated_launcher(root, directory):
    """A copy of the installed vantry-edges launcher whose program directory is the one inside root, so that it
    can run outside that root."""
    with open(os.path.join(root, "usr/bin/vantry-edges")) as stream:
        text = stream.read()
    path = os.path.join(directory, "vantry-edges")
    with open(path, "w") as stream:
        stream.write(text.replace("program_dir='%s'" % PROGRAM_DIR,
                                  "program_dir='%s'" % os.path.join(root, PROGRAM_DIR.lstrip("/"))))
    os.chmod(path, 0o755)
    return path


def check_launcher_cases(failures, root):
    """Where the launcher runs its program, for the environments a user may have, and what it refuses. Without
    a display the program ends at once with its message, after the launcher made its directory; a program
    still running is ended once its directory is seen."""
    scratch = tempfile.mkdtemp(prefix="vantry-launcher-")
    try:
        launcher = relocated_launcher(root, scratch)
        data = os.path.join(root, PROGRAM_DIR.lstrip("/"), "data")
        home = os.path.join(scratch, "home with space; $(touch pwned)")
        state = os.path.join(scratch, "state dir")
        default_dir = os.path.join(home, ".local/state/vantry-postfx/edges")
        cases = [
            # name, environment, set-up, expected run directory (None: refused), argument
            ("default directory", {"HOME": home}, None, default_dir),
            ("XDG_STATE_HOME", {"HOME": home, "XDG_STATE_HOME": state}, None,
             os.path.join(state, "vantry-postfx/edges")),
            ("relative XDG_STATE_HOME ignored", {"HOME": home, "XDG_STATE_HOME": "relative"}, None, default_dir),
            ("stale data link replaced", {"HOME": home}, "stale link", default_dir),
            ("data that is not a link refused", {"HOME": home}, "data directory", None),
            ("directory others can write to refused", {"HOME": home}, "writable by others", None),
            ("directory of another user refused", {"HOME": home}, "another user's", None),
            ("no HOME refused", {}, None, None),
        ]
        for name, environment, set_up, expected in cases:
            shutil.rmtree(home, ignore_errors=True)
            shutil.rmtree(state, ignore_errors=True)
            if set_up is not None:
                os.makedirs(default_dir)
                if set_up == "stale link":
                    os.symlink(scratch, os.path.join(default_dir, "data"))
                elif set_up == "writable by others":
                    os.chmod(default_dir, 0o777)
                elif set_up == "another user's":
                    if os.geteuid() != 0:
                        log("launcher, %s: not tried (only root can give a directory away)" % name)
                        continue
                    os.chown(default_dir, 65534, 65534)
                else:
                    os.makedirs(os.path.join(default_dir, "data", "mine"))
            environment = dict(environment, PATH="/usr/bin:/bin", LANG="C.UTF-8")
            environment["XDG_RUNTIME_DIR"] = scratch
            output_path = os.path.join(scratch, "output")
            process = start_launcher([launcher, "--ignored; touch pwned"], output_path, environment)
            try:
                if expected is None:
                    try:
                        status = process.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        status = None
                    with open(output_path) as stream:
                        printed = stream.read().strip()
                    failures.expect(status == 1 and printed.startswith("vantry-edges:"),
                                    "launcher, %s: status %r, %r" % (name, status, printed))
                    if set_up == "data directory":
                        failures.expect(os.path.isdir(os.path.join(default_dir, "data", "mine")),
                                        "launcher, %s: the user's data was touched" % name)
                else:
                    link = os.path.join(expected, "data")
                    failures.expect(wait_until(lambda: os.path.islink(link) and os.readlink(link) == data, 10),
                                    "launcher, %s: no link to the data in %s" % (name, expected))
            finally:
                stop_process(process)
            failures.expect(not os.path.exists(os.path.join(scratch, "pwned")) and
                            not os.path.exists(os.path.join(scratch, "relative")),
                            "launcher, %s: wrote outside its directory" % name)
        log("launcher: %d cases of environment and directory as expected" % len(cases))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_on_display(failures, arguments, root, command_for, output_path, run_dir, screenshot_name):
    """Starts the launcher command that command_for(display) gives, with its environment, on a virtual display
    of its own, checks the run and ends whatever is left."""
    session = XSession(log)
    if not failures.expect(session.start(window_manager=True), "no virtual display"):
        return
    process = None
    try:
        command, environment = command_for(session.display)
        process = start_launcher(command, output_path, environment)
        check_run(failures, session, process, run_dir, arguments.screenshot_tool,
                  read_image(os.path.join(root, PROGRAM_DIR.lstrip("/"), "data", "keys.bmp"))[0],
                  os.path.join(os.getcwd(), screenshot_name))
    finally:
        if process is not None:
            stop_process(process)
        session.close()


def start_launcher(command, output_path, environment=None):
    with open(output_path, "wb") as output:
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                env=environment, start_new_session=True, preexec_fn=end_with_this_test)


def test_in_debian_root(failures, arguments, cache, suite):
    base = make_base_root(cache, suite)
    root = fresh_root(cache, base)
    log("fresh Debian %s root: %s" % (suite, root))
    for dependency in REQUIRED_DEPENDENCIES:
        failures.expect(not installed(root, dependency), "the fresh root already has %s" % dependency)
    before = file_list(root)

    shutil.copyfile(arguments.deb, os.path.join(root, "tmp", os.path.basename(arguments.deb)))
    log("apt-get install --no-install-recommends ./%s" % os.path.basename(arguments.deb))
    output = apt_get(root, ["install", "--no-install-recommends", "/tmp/" + os.path.basename(arguments.deb)])
    new_packages = [line for line in output.splitlines() if line.startswith("Setting up ")]
    log("apt-get set up %d packages, among them: %s" % (len(new_packages), ", ".join(
        line.split()[2] for line in new_packages if line.split()[2].split(":")[0] in REQUIRED_DEPENDENCIES + (PACKAGE,))))
    for package in REQUIRED_DEPENDENCIES + (PACKAGE,):
        failures.expect(installed(root, package), "%s is not installed after apt-get install" % package)
    package_paths = {path.lstrip("/") for path in chroot(root, ["dpkg", "-L", PACKAGE]).splitlines()
                     if path.strip() and path != "/."}
    with_package = file_list(root)
    check_installed_files(failures, root, package_paths)
    entries = ["/usr/share/applications/vantry-%s.desktop" % program for program in PROGRAMS]
    validation = chroot(root, ["desktop-file-validate"] + entries, check=False).strip()
    failures.expect(validation == "", "desktop-file-validate: %s" % validation)
    log("desktop-file-validate: the three menu entries are valid")
    check_launcher_cases(failures, root)

    uid, gid = user_ids(root)
    run_dir = os.path.join(root, PER_USER_DIR, "edges")

    def as_the_user(display):
        # As the user starts it from a shell: by name on the PATH, with a clean login environment.
        log("starting vantry-edges in the root as user %s on display %s" % (USER, display))
        return [CHROOT, "--userspec=%d:%d" % (uid, gid), root, "/usr/bin/env", "-i", "HOME=/home/" + USER,
                "USER=" + USER, "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8", "DISPLAY=" + display,
                "vantry-edges"], None

    run_on_display(failures, arguments, root, as_the_user, os.path.join(cache, "vantry-edges.log"), run_dir,
                   "e2e_package_edges_installed.png")
    link = os.path.join(run_dir, "data")
    failures.expect(os.path.islink(link) and os.readlink(link) == PROGRAM_DIR + "/data",
                    "%s/data is not a link to the installed data" % PER_USER_DIR)
    owner = os.stat(run_dir).st_uid if os.path.isdir(run_dir) else None
    failures.expect(owner == uid, "the user's directory belongs to uid %r, not to %s" % (owner, USER))
    with open(os.path.join(cache, "vantry-edges.log"), "rb") as stream:
        printed = stream.read().decode("utf-8", "replace").strip()
    if printed:
        log("vantry-edges printed: %s" % printed[:500])

    log("apt-get purge %s" % PACKAGE)
    apt_get(root, ["purge", PACKAGE])
    failures.expect(not installed(root, PACKAGE), "%s is still installed after the purge" % PACKAGE)
    after = file_list(root)
    left = sorted(path for path in package_paths & after if path in with_package - before)
    failures.expect(not left, "the package's paths left after removal: %s" % ", ".join(left))
    appeared = sorted(after - with_package)
    allowed = ("home/%s/.local" % USER, "home/%s/.local/state" % USER, "home/%s/.cache" % USER)
    stray = [path for path in appeared if path not in allowed and not path.startswith((PER_USER_DIR, DRIVER_CACHE))]
    failures.expect(not stray, "left after removal outside the user's directory: %s" % ", ".join(stray[:20]))
    in_user_dir = [path for path in appeared if path.startswith(PER_USER_DIR + "/")]
    in_driver_cache = [path for path in appeared if path.startswith(DRIVER_CACHE + "/")]
    log("after removal: none of the package's %d paths is left; new since the install are /%s with %s, and "
        "Mesa's shader cache /%s (%d paths); %s else" % (
            len(package_paths), PER_USER_DIR, ", ".join(path[len(PER_USER_DIR) + 1:] for path in in_user_dir),
            DRIVER_CACHE, len(in_driver_cache), "something" if stray else "nothing"))


def test_with_dpkg_root(failures, arguments, reason):
    """Where no Debian root can be made here: the package unpacked by dpkg --root into an empty tree, its files
    checked, and its launcher run with the program directory pointed at that tree. It cannot pass the test:
    at best the test is skipped."""
    log("no fresh Debian root (%s): unpacking with dpkg --root and checking the files and the launcher; the "
        "install with apt-get is not tried" % reason)
    scratch = tempfile.mkdtemp(prefix="vantry-package-")
    try:
        root = os.path.join(scratch, "root")
        for directory in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "usr/bin"):
            os.makedirs(os.path.join(root, directory))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        run(["dpkg", "--root=" + root, "--force-depends", "--force-not-root", "--no-triggers", "-i", arguments.deb])
        package_paths = {line.strip().lstrip("/") for line in run(["dpkg", "--root=" + root, "-L", PACKAGE]).splitlines()
                         if line.strip() and line.strip() != "/."}
        check_installed_files(failures, root, package_paths)
        with open(os.path.join(root, "usr/bin/vantry-edges")) as stream:
            failures.expect("\nprogram_dir='%s'\n" % PROGRAM_DIR in stream.read(),
                            "the launcher does not name %s" % PROGRAM_DIR)
        check_launcher_cases(failures, root)
        relocated = relocated_launcher(root, scratch)
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        run_on_display(failures, arguments, root,
                       lambda display: ([relocated], {"HOME": home, "PATH": "/usr/bin:/bin", "DISPLAY": display,
                                                      "LANG": "C.UTF-8"}),
                       os.path.join(scratch, "vantry-edges.log"), os.path.join(home, ".local/state/vantry-postfx/edges"),
                       "e2e_package_edges_unpacked.png")
        run(["dpkg", "--root=" + root, "--force-not-root", "--no-triggers", "-P", PACKAGE])
        left = sorted(path for path in package_paths if os.path.lexists(os.path.join(root, path))
                      and not os.path.isdir(os.path.join(root, path)))
        failures.expect(not left, "files left after dpkg -P: %s" % ", ".join(left))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    global PROGRAM_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", required=True)
    parser.add_argument("--screenshot-tool", required=True)
    parser.add_argument("--cache", required=True, help="where the Debian root and the downloads are kept")
    parser.add_argument("--program-dir", default=PROGRAM_DIR, help="where the package installs the programs")
    parser.add_argument("--dpkg-root-only", action="store_true", help="only the fallback check with dpkg --root")
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    PROGRAM_DIR = os.path.normpath(arguments.program_dir)
    arguments.deb = os.path.abspath(arguments.deb)
    arguments.screenshot_tool = os.path.abspath(arguments.screenshot_tool)
    cache = os.path.abspath(arguments.cache)
    if not os.path.isfile(arguments.deb):
        print("%s is missing; build it with: cmake --build <build> --target package" % arguments.deb)
        return 1

    # Where this machine cannot make a root (no root, no mount namespace), the install with apt-get is not
    # tried: what dpkg --root can check is checked, and the test is skipped with that reason.
    reason = None
    if arguments.dpkg_root_only:
        reason = "asked for with --dpkg-root-only"
    elif os.geteuid() != 0:
        reason = "not root"
    elif not arguments.in_namespace:
        # Everything mounted into the root belongs to a mount namespace of this test's own and ends with it.
        command = ["unshare", "--mount", "--propagation", "private", sys.executable, os.path.abspath(__file__),
                   "--in-namespace"] + sys.argv[1:]
        if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode == 0:
            os.execvp("unshare", command)
        reason = "no mount namespace can be made here"

    failures = Failures()
    os.makedirs(cache, exist_ok=True)
    if reason is None:
        # Everything else a root needs is this machine's to give; lacking it fails the test.
        suite = this_release()
        if suite is None:
            failures.expect(False, "/etc/os-release names no VERSION_CODENAME: which Debian release to test in "
                            "is unknown")
        elif shutil.which("debootstrap") is None:
            failures.expect(False, "debootstrap is not installed (apt-get install debootstrap)")
        else:
            try:
                test_in_debian_root(failures, arguments, cache, suite)
            except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
                failures.expect(False, "the fresh Debian %s root: %s" % (suite, str(error).strip()))
    else:
        try:
            test_with_dpkg_root(failures, arguments, reason)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
            failures.expect(False, str(error))
    if failures.items:
        print("%d failure(s):" % len(failures.items))
        for failure in failures.items:
            print("  - " + failure)
        return 1
    if reason is not None:
        print("SKIPPED: the package was not installed with apt-get into a fresh Debian root: %s (its files and "
              "launcher, unpacked with dpkg --root, are as they should be)" % reason)
        return SKIPPED
    log("package test passed")
    return 0

if __name__ == "__main__":
    sys.exit(main())
