"""What several end-to-end cases start their programs with: the environment of a text console, one with the
display fault shim preloaded, the PATH with zenity and without it; and the caption of the full-screen
question.
"""

import os
import shutil



FULLSCREEN_QUESTION_CAPTION = "Vantry: OpenGL"


def headless_environment(context):
    """The environment of a text console: no display of any window system, and a runtime directory of its own
    as a login session has one (no compositor of the caller's can be found in it)."""
    environment = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"):
        environment.pop(name, None)
    runtime_directory = os.path.join(context.scratch, "runtime")
    os.makedirs(runtime_directory, mode=0o700, exist_ok=True)
    environment["XDG_RUNTIME_DIR"] = runtime_directory
    return environment


def shim_environment(context, session, label, **settings):
    """The session's environment with the display fault shim preloaded; returns it and the path of the file in
    which the shim counts the program's calls and presented frames."""
    counts = os.path.join(context.scratch, label + "_counts.txt")
    environment = session.environment()
    environment.update(LD_PRELOAD=context.shim, VANTRY_SHIM_COUNTS=counts, **settings)
    return environment, counts


def zenity_variants(context):
    """The environments' PATH in two ways a user's machine has it: with zenity (a GNOME desktop; SDL then shows
    the boxes through it) and without (SDL's own box). Pairs of a label and a function that gives an
    environment the PATH of its variant; zenity must be installed for the first."""
    with_zenity = shutil.which("zenity") is not None
    context.expect(with_zenity, "zenity is not installed (apt-get install zenity): the boxes are seen only without it")
    without = os.path.join(context.scratch, "path_without_zenity")
    os.makedirs(without, exist_ok=True)
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if os.path.isdir(directory):
            for name in os.listdir(directory):
                if name != "zenity" and not os.path.lexists(os.path.join(without, name)):
                    os.symlink(os.path.join(directory, name), os.path.join(without, name))
    variants = [("without_zenity", lambda environment: dict(environment, PATH=without))]
    if with_zenity:
        variants.insert(0, ("with_zenity", dict))
    return variants
