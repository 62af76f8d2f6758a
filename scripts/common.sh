# Shared by run.sh, test.sh and .ci/run: install what is missing, build, and find or start an X display.
# Sourced, not run.

VANTRY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VANTRY_BUILD="${VANTRY_BUILD:-$VANTRY_ROOT/build}"
# The build's bin/ holds the three programs and data/; the tools and the harnesses lie in their own folders.
VANTRY_SCREENSHOT_TOOL="$VANTRY_BUILD/tools/window_screenshot"
vantry_harness() { echo "$VANTRY_BUILD/bench/harness_$1"; }

# Debian packages the build, the tests and the benchmark need.
VANTRY_PACKAGES=(
    build-essential cmake pkg-config
    libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libmeshoptimizer-dev libtinyobjloader-dev libstb-dev
    glmark2-data
    xvfb xauth x11-utils x11-xserver-utils xdotool openbox wmctrl
    clang libclang-rt-14-dev
)

vantry_install_packages() {
    local missing=()
    local package
    for package in "${VANTRY_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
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
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# vantry_build [extra cmake arguments...]
vantry_build() {
    cmake -S "$VANTRY_ROOT" -B "$VANTRY_BUILD" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
        cmake --build "$VANTRY_BUILD" -j "$(nproc)"
}

# Starts a private virtual X server (with a 640 x 480 mode for full screen) and exports DISPLAY.
vantry_start_virtual_display() {
    local number
    for number in $(seq 91 140); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
        Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
        VANTRY_XVFB_PID=$!
        local tries
        for tries in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X$number" ] && break
            sleep 0.1
        done
        export DISPLAY=":$number"
        # The display offers only its own size unless further modes are added; full screen asks for 640 x 480.
        xrandr --newmode 640x480_vantry 25.17 640 656 752 800 480 490 492 525 -hsync -vsync >/dev/null 2>&1 || true
        xrandr --addmode screen 640x480_vantry >/dev/null 2>&1 || true
        trap vantry_stop_virtual_display EXIT
        return 0
    done
    echo "No free X display number for Xvfb." >&2
    return 1
}

vantry_stop_virtual_display() {
    [ -n "${VANTRY_XVFB_PID:-}" ] && kill "$VANTRY_XVFB_PID" 2>/dev/null
    VANTRY_XVFB_PID=""
}
