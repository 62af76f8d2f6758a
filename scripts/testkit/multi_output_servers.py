"""X servers with the screens people have beside a single monitor, for testkit.virtual_display:

- `xorg-dummy`: Xorg with its dummy driver and two outputs, DUMMY0 and DUMMY1, each at 1024 x 768, side by
  side in a 2048 x 768 screen, as a laptop with a second monitor. The configuration is written at run time
  into a private folder (-config and -configdir name it; Xorg accepts a path of one's own only from root, so
  the tests run it as root), with no input devices of the machine's. DUMMY1 gets its modes from DUMMY0's
  list, since the dummy driver gives a second output none until it is switched on.
- `xephyr`: Xephyr nested in an Xvfb of its own, its one output rotated left: a portrait panel, a 768 x 1024
  screen. Xephyr offers rotation and a 640 x 480 mode itself; Xvfb and the dummy driver rotate nothing.

Each lists 640 x 480 on every output unless told otherwise. `arrange` puts the desktop's own setting back
(also after a program was killed in full screen), `describe` tells what every output shows.
"""

import os
import re
import shutil
import tempfile

MULTI_OUTPUT_SERVERS = ("xorg-dummy", "xephyr")
DESKTOP_MODE = "1024x768"
FULLSCREEN_MODE = "640x480"
DUMMY_OUTPUTS = ("DUMMY0", "DUMMY1")
# The modes both dummy outputs list: the desktop's, 640 x 480 for full screen and 800 x 600 for a user's
# change. Standard 60 Hz timings; the driver shows nothing, it only has to accept them.
DUMMY_MODE_LINES = (
    '"1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync',
    '"800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync',
    '"640x480" 25.17 640 656 752 800 480 490 492 525 -hsync -vsync',
)
DUMMY_CONFIG = """Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
%s
EndSection
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth %d
    SubSection "Display"
        Depth %d
        Virtual 2048 1024
        Modes "1024x768"
    EndSubSection
EndSection
"""
XEPHYR_OUTPUT = "default"
XEPHYR_ROTATION = "left"
OUTER_SCREEN = "1100x1100x24"  # room for Xephyr's window in either orientation


class MultiOutputServer:
    """One server of MULTI_OUTPUT_SERVERS; `start(displayfd)` gives the command's Popen arguments."""

    def __init__(self, kind, depth, log):
        if kind not in MULTI_OUTPUT_SERVERS:
            raise ValueError("unknown multi-output server %r" % kind)
        self.kind = kind
        self.depth = depth
        self.log = log
        self.folder = None
        self.outer = None  # Xephyr's host display: (process, ":N")

    def command(self, displayfd):
        self.folder = tempfile.mkdtemp(prefix="vantry-xserver-")
        if self.kind == "xorg-dummy":
            config = os.path.join(self.folder, "xorg.conf")
            with open(config, "w") as stream:
                modes = "\n".join("    Modeline " + line for line in DUMMY_MODE_LINES)
                stream.write(DUMMY_CONFIG % (modes, self.depth, self.depth))
            os.mkdir(os.path.join(self.folder, "conf.d"))
            return ["Xorg", "-displayfd", str(displayfd), "-config", config, "-configdir",
                    os.path.join(self.folder, "conf.d"), "-logfile", os.path.join(self.folder, "xorg.log"),
                    "-nolisten", "tcp", "-noreset", "-novtswitch", "-sharevts"]
        return ["Xephyr", "-displayfd", str(displayfd), "-screen", "1024x768x%d" % self.depth, "-nolisten", "tcp",
                "-noreset", "-no-host-grab"]

    def environment(self, environment):
        """Xephyr runs as a window of its own Xvfb."""
        if self.kind == "xephyr":
            environment = dict(environment)
            environment["DISPLAY"] = self.outer[1]
        return environment

    def start_outer(self, start_xvfb):
        """Xephyr's host display, started by the caller's own Xvfb launcher (start_xvfb(screen) -> (process,
        ':N'))."""
        if self.kind == "xephyr":
            self.outer = start_xvfb(OUTER_SCREEN)

    def arrange(self, tool, fullscreen_mode=True):
        """The desktop's own setting, the full-screen mode listed on every output (unless told otherwise)."""
        if self.kind == "xorg-dummy":
            for mode in (DESKTOP_MODE, "800x600") + ((FULLSCREEN_MODE,) if fullscreen_mode else ()):
                tool(["xrandr", "--addmode", DUMMY_OUTPUTS[1], mode])
            if not fullscreen_mode:
                for output in DUMMY_OUTPUTS:
                    tool(["xrandr", "--delmode", output, FULLSCREEN_MODE])
            arranged = tool(["xrandr", "--output", DUMMY_OUTPUTS[0], "--mode", DESKTOP_MODE, "--pos", "0x0",
                             "--rotate", "normal", "--primary", "--output", DUMMY_OUTPUTS[1], "--mode",
                             DESKTOP_MODE, "--pos", "1024x0", "--rotate", "normal"])[0] == 0
            # The driver calls an output connected once it shows something, seen at the next probe.
            tool(["xrandr"])
            return arranged
        return tool(["xrandr", "--output", XEPHYR_OUTPUT, "--mode", DESKTOP_MODE, "--pos", "0x0",
                     "--rotate", XEPHYR_ROTATION])[0] == 0

    def outputs(self):
        return DUMMY_OUTPUTS if self.kind == "xorg-dummy" else (XEPHYR_OUTPUT,)

    def desktop(self):
        """What describe() gives for the desktop's own setting."""
        if self.kind == "xorg-dummy":
            return "DUMMY0 1024x768+0+0, DUMMY1 1024x768+1024+0 in 2048x768"
        return "default 768x1024+0+0 left in 768x1024"

    def close(self, stop_process):
        if self.outer is not None:
            stop_process(self.outer[0])
            self.outer = None
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


_OUTPUT_LINE = re.compile(r"^(\S+) (?:dis)?connected (?:primary )?(?:(\d+x\d+\+\d+\+\d+) )?"
                          r"(normal |left |inverted |right )?", re.MULTILINE)


def describe(xrandr_output):
    """What every output with a CRTC shows and the screen's size, from `xrandr --current --verbose`-free
    output: 'DUMMY0 640x480+0+0, DUMMY1 1024x768+1024+0 in 2048x768' (a rotation named after the place,
    'default 480x640+0+0 left in 480x640'); None when xrandr gave no screen."""
    screen = re.search(r"current (\d+) x (\d+)", xrandr_output)
    if screen is None:
        return None
    shown = []
    for match in _OUTPUT_LINE.finditer(xrandr_output):
        if match.group(2) is None:
            continue
        rotation = (match.group(3) or "normal ").strip()
        shown.append("%s %s%s" % (match.group(1), match.group(2), "" if rotation == "normal" else " " + rotation))
    return "%s in %sx%s" % (", ".join(shown), screen.group(1), screen.group(2))


def xrandr_state(tool, timeout=10):
    status, output, _ = tool(["xrandr", "--current"], timeout=timeout)
    return describe(output) if status == 0 else None


def can_run(kind):
    """Why the kind cannot run here, or None."""
    binary = "Xorg" if kind == "xorg-dummy" else "Xephyr"
    if shutil.which(binary) is None:
        return "%s is missing (apt-get install %s)" % (
            binary, "xserver-xorg-core xserver-xorg-video-dummy" if kind == "xorg-dummy" else "xserver-xephyr")
    if kind == "xorg-dummy":
        if os.geteuid() != 0:
            return "Xorg takes a configuration of one's own only from root"
        if not any(os.path.exists(os.path.join(folder, "dummy_drv.so"))
                   for folder in ("/usr/lib/xorg/modules/drivers", "/usr/lib64/xorg/modules/drivers")):
            return "the dummy driver is missing (apt-get install xserver-xorg-video-dummy)"
    return None

