# Shared by run.sh, test.sh and .ci/run: install what is missing, build, and run on a virtual X display.
# Sourced, not run.

VANTRY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VANTRY_BUILD="${VANTRY_BUILD:-$VANTRY_ROOT/build}"
# The full output of the last build (CMake's configuration, make, and the Windows and web sub-builds within
# it) and of the last package installation.
VANTRY_BUILD_LOG="$VANTRY_BUILD/build.log"
VANTRY_APT_LOG="$VANTRY_BUILD/apt-get.log"
# The build's bin/ holds the programs and data/; the tools and the harnesses lie in their own folders.
VANTRY_SCREENSHOT_TOOL="$VANTRY_BUILD/tools/window_screenshot"
# The programs, in the order the build lists them, and their window's title: read, with nothing but bash, from
# programs/programs.txt, which CMake (VANTRY_PROGRAMS) and Python (testkit.programs) read too.
VANTRY_PROGRAMS=()
VANTRY_WINDOW_TITLE=""
while IFS= read -r vantry_line; do
    case "$vantry_line" in
        "programs: "*) read -ra VANTRY_PROGRAMS <<<"${vantry_line#programs: }" ;;
        "window title: "*) VANTRY_WINDOW_TITLE="${vantry_line#window title: }" ;;
    esac
done <"$VANTRY_ROOT/programs/programs.txt"
unset vantry_line
# vantry_is_program name: whether name is one of the programs.
vantry_is_program() {
    local program
    for program in "${VANTRY_PROGRAMS[@]}"; do [ "$1" = "$program" ] && return 0; done
    return 1
}
# Prints the first python3 on the PATH that has Debian's numpy and Pillow (testkit.python_lookup; one earlier
# on the PATH, a virtual environment say, may lack them), or says what to install and returns 1.
vantry_python() {
    PYTHONPATH="$VANTRY_ROOT/scripts" python3 -m testkit.python_lookup
}

# Debian packages that building and running the programs needs (run.sh): the compilers and CMake, SDL2, GL and
# GLU with Mesa's drivers, the mesh libraries, the bunny model, and the virtual X display a run without a
# display starts (Xvfb, and xrandr, which lists the full-screen mode on it).
VANTRY_RUN_PACKAGES=(
    build-essential cmake pkg-config
    libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libxrandr-dev
    libmeshoptimizer-dev libtinyobjloader-dev libstb-dev
    glmark2-data
    python3 xvfb xauth x11-xserver-utils
)
# What the tests, the scripts and the benchmark add (test.sh): GoogleTest; numpy and Pillow for the picture checks; the
# X tools the end-to-end cases drive windows with and openbox as their window manager; zenity, which SDL shows its boxes
# through where it is installed (every GNOME desktop has it; the box cases run with and without it); weston and GNOME's
# mutter (on a D-Bus session bus of its own: dbus-daemon; keys for its native windows through python3-gi) with XWayland
# for the desktop cases, KDE's KWin and sway as the other Wayland desktops people use, Xorg's dummy driver (two
# outputs side by side) and Xephyr (a rotated output) for full screen on the screens beyond one monitor, and Mesa's
# Vulkan drivers for zink over lavapipe; clang and its sanitizer runtime for the
# sanitizer and fuzz builds; clang-format for the format check; debootstrap for the package test's fresh Debian root;
# file, which CPack's Debian generator runs to find the programs' library dependencies; glmark2's X11 scenes, matplotlib
# and perf for the benchmark and its measuring script.
VANTRY_TEST_PACKAGES=(
    libgtest-dev libgmock-dev
    python3-numpy python3-pil
    x11-utils xdotool openbox wmctrl gdb zenity
    weston mutter dbus-daemon python3-gi xwayland kwin-wayland sway mesa-vulkan-drivers
    xserver-xorg-core xserver-xorg-video-dummy xserver-xephyr
    clang libclang-rt-dev clang-format
    debootstrap file
    glmark2-x11 python3-matplotlib linux-perf
)
# What the Windows build and its tests under Wine add (test.sh): the cross compiler, GoogleTest's sources,
# Wine, and Xvnc, the X server the Windows cases run Wine on.
VANTRY_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 googletest wine64 tigervnc-standalone-server)
# What the web pages and their tests add (-DVANTRY_WEB=ON): Emscripten (it brings node and its node modules),
# headless Chromium with its WebDriver, and Firefox ESR, driven over its own WebDriver BiDi agent through
# websocket-client.
VANTRY_WEB_PACKAGES=(emscripten chromium chromium-driver firefox-esr python3-websocket)

# What the tests of each ctest label need beyond the run and test packages: the capture harness and the
# benchmark (bench: -DVANTRY_BUILD_BENCH=ON; the gl, e2e, soak, windows and web cases drive the harness or
# compare with its pictures), the Windows build with its packages (windows) and the web pages with theirs (web).
VANTRY_LABEL_NEEDS=(
    "unit:"
    "format:"
    "gl:bench"
    "e2e:bench"
    "soak:bench"
    "windows:bench windows"
    "web:bench web"
)
VANTRY_TEST_PARTS=(bench windows web)

# vantry_test_needs [ctest arguments...]: the parts above that the tests those arguments select need, one a line.
# Label expressions (-L re, -Lre, --label-regex re) are matched against the labels above, and the parts of every
# label any of them matches are taken (ctest runs the tests that match all of them, so that is never less);
# exclusions and -R, -E, -I only leave tests out. Every part is taken when nothing chooses by label, when a label
# expression matches no label here, or for ways of choosing tests that this cannot follow (-U, a preset, a test
# list from a file).
vantry_test_needs() {
    local expressions=() everything=0 entry label expression matched
    while [ $# -gt 0 ]; do
        case "$1" in
            -LE | --label-exclude | -R | --tests-regex | -E | --exclude-regex | -I | --tests-information) shift ;;
            -L | --label-regex)
                if [ $# -lt 2 ]; then everything=1; else expressions+=("$2"); shift; fi ;;
            --label-regex=*) expressions+=("${1#--label-regex=}") ;;
            -LE* | --label-exclude=* | -R* | -E* | -I* | --tests-regex=* | --exclude-regex=*) ;;
            -L*) expressions+=("${1#-L}") ;;
            -U | --union | --preset* | --tests-from-file* | --exclude-from-file* | --test-dir*) everything=1 ;;
        esac
        shift
    done
    [ ${#expressions[@]} -gt 0 ] || everything=1
    local needs=()
    if [ "$everything" -eq 0 ]; then
        for expression in "${expressions[@]}"; do
            matched=0
            for entry in "${VANTRY_LABEL_NEEDS[@]}"; do
                label="${entry%%:*}"
                # An expression bash cannot read (status 2) counts as matching none.
                if [[ "$label" =~ $expression ]]; then
                    matched=1
                    read -ra entry <<<"${entry#*:}"
                    needs+=("${entry[@]}")
                fi
            done
            [ "$matched" -eq 1 ] || everything=1
        done
    fi
    if [ "$everything" -eq 1 ]; then
        printf '%s\n' "${VANTRY_TEST_PARTS[@]}"
    elif [ ${#needs[@]} -gt 0 ]; then
        printf '%s\n' "${needs[@]}" | sort -u
    fi
}

# vantry_install_packages package...: installs those of the given Debian packages that are missing, with apt-get
# (through sudo when not root). It says in one line what it installs and where apt's log is; apt's own lines go
# to that log, and when it fails its error lines are shown.
vantry_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "These Debian packages are missing and there is no sudo: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
            return 1
        fi
    fi
    mkdir -p "$(dirname "$VANTRY_APT_LOG")" || return 1
    echo "Installing ${#missing[@]} missing Debian packages with apt-get" \
        "(the log: $(vantry_shown_path "$VANTRY_APT_LOG")): ${missing[*]}"
    if ! { $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            -o Dpkg::Use-Pty=0 "${missing[@]}"; } >"$VANTRY_APT_LOG" 2>&1; then
        echo "apt-get failed:" >&2
        vantry_show_errors "$VANTRY_APT_LOG" '^(E|W|Err):|^dpkg: |[Ee]rror' >&2
        echo "The full log: $(vantry_shown_path "$VANTRY_APT_LOG")" >&2
        return 1
    fi
}

# vantry_build [--what <text>] [extra cmake arguments...]: configures and builds everything the configuration
# holds; --what says what that is in the line it prints.
vantry_build() {
    local what="everything the configuration holds"
    if [ "${1:-}" = --what ]; then
        what="$2"
        shift 2
    fi
    vantry_build_logged "$what" cmake -S "$VANTRY_ROOT" -B "$VANTRY_BUILD" -DCMAKE_BUILD_TYPE=Release "$@" -- \
        cmake --build "$VANTRY_BUILD" -j "$(nproc)"
}

# vantry_build_programs: builds only what running a program needs: the programs, data/ and the screenshot
# tool. A build tree that is not configured yet is configured without the tests and the benchmark; one that is
# keeps its configuration.
vantry_build_programs() {
    local configure=()
    if [ ! -f "$VANTRY_BUILD/CMakeCache.txt" ]; then
        configure=(cmake -S "$VANTRY_ROOT" -B "$VANTRY_BUILD" -DCMAKE_BUILD_TYPE=Release -DVANTRY_BUILD_TESTS=OFF
            -DVANTRY_BUILD_BENCH=OFF)
    fi
    vantry_build_logged "the programs ($(vantry_joined_list "${VANTRY_PROGRAMS[@]}")), data/ and the screenshot tool" \
        "${configure[@]}" -- cmake --build "$VANTRY_BUILD" -j "$(nproc)" --target "${VANTRY_PROGRAMS[@]}" \
        vantry_data window_screenshot
}

# vantry_build_logged what [configure command...] -- build command...: says in one line what it builds and
# where the log is, then runs the commands (the first may be empty) with their output in VANTRY_BUILD_LOG.
# The compiler's warnings and CMake's are shown after it, one line each; when the build fails, so are the
# log's error lines: the compiler's and the linker's with their file:line, CMake's with its message, and
# make's line that names the failing target.
vantry_build_logged() {
    local what="$1" configure=() status=0
    shift
    while [ "$1" != -- ]; do
        configure+=("$1")
        shift
    done
    shift
    mkdir -p "$VANTRY_BUILD" || return 1
    echo "Building $what in $(vantry_shown_path "$VANTRY_BUILD")/" \
        "(the full log: $(vantry_shown_path "$VANTRY_BUILD_LOG"))"
    {
        if [ ${#configure[@]} -gt 0 ]; then "${configure[@]}" && "$@"; else "$@"; fi
    } >"$VANTRY_BUILD_LOG" 2>&1 || status=$?
    local warnings
    warnings="$(vantry_log_lines "$VANTRY_BUILD_LOG" '^[^ ].*:[0-9]+:([0-9]+:)? warning: |^CMake Warning( at|:)' |
        awk '!seen[$0]++')"
    if [ -n "$warnings" ]; then
        echo "Warnings (the log has their context):"
        printf '%s\n' "$warnings"
    fi
    if [ "$status" -ne 0 ]; then
        echo "The build failed (status $status):" >&2
        vantry_show_errors "$VANTRY_BUILD_LOG" ': (fatal )?error|[Ee]rror:|undefined reference|No rule to make target|'\
'[*][*][*]|^FAILED:|^CMake Error|^Traceback' >&2
        echo "The full log: $(vantry_shown_path "$VANTRY_BUILD_LOG")" >&2
    fi
    return "$status"
}

# vantry_log_lines log pattern: the log's lines that match the extended regular expression, make's progress
# lines aside; after a CMake message or a Python traceback also the indented lines that carry its text.
vantry_log_lines() {
    awk -v pattern="$2" '
        /^\[ *[0-9]+%\] / { block = 0; next }
        block && (/^  / || /^$/) { print; next }
        { block = 0 }
        $0 ~ pattern { print; if (/^CMake |^Traceback/) block = 1 }' "$1" | cat -s
}

# vantry_show_errors log pattern: vantry_log_lines, at most 60 of them; where none match, the log's last 25.
vantry_show_errors() {
    local shown count
    shown="$(vantry_log_lines "$1" "$2" | grep -v 'Waiting for unfinished jobs')"
    if [ -z "$shown" ]; then
        tail -n 25 "$1"
        return
    fi
    count="$(printf '%s\n' "$shown" | wc -l)"
    printf '%s\n' "$shown" | head -n 60
    [ "$count" -le 60 ] || echo "... and $((count - 60)) more such lines in the log"
}

# vantry_shown_path path: the path as the user is told it, relative to the working directory when inside it.
vantry_shown_path() {
    case "$1" in
        "$PWD"/*) echo "${1#"$PWD"/}" ;;
        *) echo "$1" ;;
    esac
}

# vantry_joined_list word...: the words as a sentence lists them: "a", "a and b", "a, b and c".
vantry_joined_list() {
    local text="$1"
    shift
    while [ $# -gt 1 ]; do
        text="$text, $1"
        shift
    done
    [ $# -eq 0 ] || text="$text and $1"
    echo "$text"
}

# vantry_with_virtual_display [launcher options] -- command [arguments...]: runs the command on a private
# virtual X display (with the 640 x 480 mode full screen asks for) and stops the display afterwards; the
# command's exit status is returned. Options: scripts/virtual_display.py --help.
vantry_with_virtual_display() {
    python3 "$VANTRY_ROOT/scripts/virtual_display.py" "$@"
}
