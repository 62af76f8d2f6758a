"""End-to-end cases of the launcher (packaging/debian/launcher.sh.in, as the package installs it as vantry-<program>):
started as a user starts it from a menu, with the programs of the build as the installed ones. Without a display
the program ends at once with status 1 and its own message, after the launcher made and entered its directory;
a refusal is the launcher's own message, "vantry-<program>: ...", with status 1.
"""

import os
import shutil
import subprocess

from testkit.cases import EXIT_TIMEOUT

PROGRAM = "edges"
NO_WINDOW_MESSAGE = "Vantry: Win Error: Fenster konnte nicht erzeugt werden\n"
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "debian", "launcher.sh.in")
OTHER_USER = 65534  # nobody


def make_launcher(context):
    """The launcher for PROGRAM, with the build's bin directory as the installed program directory."""
    with open(TEMPLATE) as stream:
        text = stream.read()
    path = os.path.join(context.scratch, "vantry-" + PROGRAM)
    with open(path, "w") as stream:
        stream.write(text.replace("@VANTRY_PROGRAM_DIR_FULL@", context.bin_dir).replace("@VANTRY_PROGRAM@", PROGRAM))
    os.chmod(path, 0o755)
    return path


def launcher_environment(context, state_home):
    """A text console's environment (no display) whose XDG_STATE_HOME is state_home."""
    home = os.path.join(context.scratch, "home")
    os.makedirs(home, exist_ok=True)
    return {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": home, "XDG_STATE_HOME": state_home,
            "XDG_RUNTIME_DIR": context.scratch}


def start(launcher, environment):
    return subprocess.Popen([launcher], env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def finish(process):
    """The launcher's exit status (None: still running after EXIT_TIMEOUT, then ended) and standard error."""
    try:
        _, error = process.communicate(timeout=EXIT_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        _, error = process.communicate()
        return None, error
    return process.returncode, error


def case_launcher_two_starts(context):
    """Two launchers started at once before the state folder exists (two clicks on the menu entry on first
    use): both run the program, every time."""
    launcher = make_launcher(context)
    outcomes = {}
    for attempt in range(30):
        state_home = os.path.join(context.scratch, "state%d" % attempt)
        environment = launcher_environment(context, state_home)
        pair = [start(launcher, environment) for _ in range(2)]
        for status, error in map(finish, pair):
            error = error.replace(state_home, "<state>")
            outcome = "runs" if (status, error) == (1, NO_WINDOW_MESSAGE) else "status %r: %r" % (status, error)
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
        run_dir = os.path.join(state_home, "vantry-postfx", PROGRAM)
        context.expect(os.readlink(os.path.join(run_dir, "data")) == os.path.join(context.bin_dir, "data"),
                       "attempt %d: the run directory's data is no link to the program's data" % attempt)
    context.log("60 launchers in 30 pairs: %r" % outcomes)
    context.expect(list(outcomes) == ["runs"], "not every launcher of a pair ran the program: %r" % outcomes)


# How a folder others share (sticky and world-writable, as /tmp) may look when the user's launcher first uses
# it, another user having been there before: name, set-up of <shared>/vantry-postfx given the victim (a folder
# of the user's own the other user wants the program to write into), whether the launcher runs the program.
SHARED_FOLDER_CASES = [
    ("nothing there yet", None, True),
    ("vantry-postfx of another user, its run folder a link to the user's folder", "other's parent", False),
    ("vantry-postfx others can write to, its run folder a link", "writable parent", False),
    ("vantry-postfx others but not its group can write to (0707), nothing else in it", "others-writable parent",
     False),
    ("the user's vantry-postfx, the run folder a link to the user's folder", "linked run folder", False),
    ("vantry-postfx a link of another user's to the user's folder", "linked parent", False),
]


def plant(set_up, parent, victim):
    run_dir = os.path.join(parent, PROGRAM)
    if set_up == "others-writable parent":
        os.mkdir(parent)
        os.chmod(parent, 0o707)
        return
    if set_up == "linked parent":
        os.symlink(victim, parent)
        os.lchown(parent, OTHER_USER, OTHER_USER)
        return
    os.mkdir(parent, 0o700)
    os.symlink(victim, run_dir)
    if set_up == "other's parent":
        os.lchown(run_dir, OTHER_USER, OTHER_USER)
        os.chown(parent, OTHER_USER, OTHER_USER)
        os.chmod(parent, 0o755)
    elif set_up == "writable parent":
        os.chmod(parent, 0o777)


def case_launcher_shared_folder(context):
    """XDG_STATE_HOME in a folder others share: the launcher refuses a vantry-postfx folder of another user's or
    one others can write to, and a run folder that is a link; it writes nothing into the folder a link leads
    to. Nothing planted, it makes its folders, the user's alone, and runs the program."""
    launcher = make_launcher(context)
    for index, (name, set_up, runs) in enumerate(SHARED_FOLDER_CASES):
        if set_up == "other's parent" and os.geteuid() != 0:
            other_users_folder_in_namespace(context, launcher, index)
            continue
        if set_up == "linked parent" and os.geteuid() != 0:
            context.log("%s: not tried (only root can make a link another user's)" % name)
            continue
        shared = os.path.join(context.scratch, "shared%d" % index)
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        victim = os.path.join(context.scratch, "victim%d" % index)
        os.mkdir(victim, 0o700)
        parent = os.path.join(shared, "vantry-postfx")
        if set_up is not None:
            plant(set_up, parent, victim)
        status, error = finish(start(launcher, launcher_environment(context, shared)))
        context.log("%s: status %r, %r" % (name, status, error))
        context.expect(not os.listdir(victim), "%s: the launcher wrote %r into the user's folder a link leads to"
                       % (name, os.listdir(victim)))
        if runs:
            context.expect((status, error) == (1, NO_WINDOW_MESSAGE), "%s: the program did not run: status %r, %r"
                           % (name, status, error))
            for folder in (parent, os.path.join(parent, PROGRAM)):
                mode = os.lstat(folder).st_mode & 0o7777
                context.expect(mode == 0o700, "%s: %s has mode %o, not 700" % (name, folder, mode))
        else:
            lines = error.splitlines()
            context.expect(status == 1 and len(lines) == 1 and lines[0].startswith("vantry-%s: " % PROGRAM),
                           "%s: not refused with the launcher's one line: status %r, %r" % (name, status, error))


# A folder that belongs to root, seen from a user namespace as another user's (nobody's).
ROOTS_FOLDERS = ("/usr/share", "/usr/lib", "/mnt")


def other_users_folder_in_namespace(context, launcher, index):
    """For a user who cannot make a folder another user's: vantry-postfx is a folder of root's, mounted there
    in a user and mount namespace of the user's own, where it shows as nobody's. The launcher refuses it with
    its one line (it would otherwise fail at making its run folder in it)."""
    name = "vantry-postfx of another user (root's folder mounted there, in a user namespace)"
    shared = os.path.join(context.scratch, "shared%d" % index)
    parent = os.path.join(shared, "vantry-postfx")
    os.makedirs(parent)
    os.chmod(shared, 0o1777)
    folders = [path for path in ROOTS_FOLDERS if os.path.isdir(path) and os.stat(path).st_uid == 0]
    unshare = shutil.which("unshare")
    if not folders or unshare is None:
        context.expect(False, "%s: no folder of root's or no unshare to mount it with" % name)
        return
    # The first of root's folders that the namespace may mount (a mount of the machine's own can be locked).
    script = ('parent=$1; launcher=$2; shift 2; for folder; do mount --bind "$folder" "$parent" 2>/dev/null && '
              'exec "$launcher"; done; echo "no folder of root\'s could be mounted" >&2; exit 99')
    command = [unshare, "--user", "--map-root-user", "--mount", "sh", "-c", script, "sh", parent, launcher] + folders
    process = subprocess.Popen(command, env=launcher_environment(context, shared), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    status, error = finish(process)
    context.log("%s: status %r, %r" % (name, status, error))
    lines = error.splitlines()
    context.expect(status == 1 and len(lines) == 1 and lines[0].startswith("vantry-%s: " % PROGRAM)
                   and "does not belong to you" in lines[0],
                   "%s: not refused with the launcher's one line: status %r, %r" % (name, status, error))


# XDG_STATE_HOME as a session may leave it: (name, its value or None for unset); the launcher then runs in
# the XDG base directories' default, ~/.local/state/vantry-postfx/<program>.
STATE_HOME_CASES = [
    ("XDG_STATE_HOME unset", None),
    ("XDG_STATE_HOME empty", ""),
    ("XDG_STATE_HOME relative", "relative/state"),
]


def case_launcher_state_home(context):
    """Without a usable XDG_STATE_HOME (unset, empty or relative) the launcher runs the program in
    ~/.local/state/vantry-postfx/<program>, whose data links to the program's data, and makes nothing
    elsewhere."""
    launcher = make_launcher(context)
    for index, (name, value) in enumerate(STATE_HOME_CASES):
        environment = launcher_environment(context, "unused")
        home = os.path.join(context.scratch, "home%d" % index)
        os.mkdir(home, 0o700)
        environment["HOME"] = home
        if value is None:
            environment.pop("XDG_STATE_HOME")
        else:
            environment["XDG_STATE_HOME"] = value
        process = subprocess.Popen([launcher], env=environment, cwd=home, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        status, error = finish(process)
        run_dir = os.path.join(home, ".local", "state", "vantry-postfx", PROGRAM)
        made = sorted(os.path.relpath(os.path.join(folder, entry), home)
                      for folder, folders, _ in os.walk(home) for entry in folders
                      if not os.path.islink(os.path.join(folder, entry)))
        context.log("%s: status %r, %r, folders %r" % (name, status, error, made))
        context.expect((status, error) == (1, NO_WINDOW_MESSAGE), "%s: the program did not run: status %r, %r"
                       % (name, status, error))
        context.expect(os.path.islink(os.path.join(run_dir, "data")) and
                       os.readlink(os.path.join(run_dir, "data")) == os.path.join(context.bin_dir, "data"),
                       "%s: no run folder at ~/.local/state/vantry-postfx/%s with data linked (folders %r)"
                       % (name, PROGRAM, made))
        expected = [".local", os.path.join(".local", "state"), os.path.join(".local", "state", "vantry-postfx"),
                    os.path.join(".local", "state", "vantry-postfx", PROGRAM)]
        context.expect(made == expected, "%s: the launcher made %r, not %r" % (name, made, expected))


CASES = {
    "launcher_state_home": case_launcher_state_home,
    "launcher_two_starts": case_launcher_two_starts,
    "launcher_shared_folder": case_launcher_shared_folder,
}
