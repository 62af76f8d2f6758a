# Shared by run.sh, test.sh and .ci/run: install what is missing, build, and run on a virtual X display.
# Sourced, not run.

VANTRY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VANTRY_BUILD="${VANTRY_BUILD:-$VANTRY_ROOT/build}"
# The build's bin/ holds the three programs and data/; the tools and the harnesses lie in their own folders.
VANTRY_SCREENSHOT_TOOL="$VANTRY_BUILD/tools/window_screenshot"
vantry_harness() { echo "$VANTRY_BUILD/bench/harness_$1"; }
# Prints the first python3 on the PATH that has Debian's numpy and Pillow (one earlier on the PATH, a virtual
# environment say, may lack them).
vantry_python() {
    local candidate
    for candidate in $(type -ap python3); do
        "$candidate" -c 'import numpy, PIL.Image' 2>/dev/null && { echo "$candidate"; return 0; }
    done
    echo "No python3 with numpy and Pillow; apt-get install python3-numpy python3-pil" >&2
    return 1
}

# Debian packages the build, the tests and the benchmark need.
VANTRY_PACKAGES=(
    build-essential cmake pkg-config
    libsdl2-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev libxrandr-dev
    libgtest-dev libgmock-dev
    libmeshoptimizer-dev libtinyobjloader-dev libstb-dev
    glmark2-data
    python3 python3-numpy python3-pil
    xvfb xauth x11-utils x11-xserver-utils xdotool openbox wmctrl
    clang libclang-rt-14-dev
    debootstrap
)
# What the Windows build and its tests under Wine add (test.sh): the cross compiler, GoogleTest's sources,
# Wine, and Xvnc, whose depth-32 screen Wine's P-buffers need.
VANTRY_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 googletest wine64 tigervnc-standalone-server)
# What the web pages and their tests add (-DVANTRY_WEB=ON): Emscripten (it brings node and its node modules),
# and headless Chromium with its WebDriver.
VANTRY_WEB_PACKAGES=(emscripten chromium chromium-driver)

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

# vantry_with_virtual_display [launcher options] -- command [arguments...]: runs the command on a private
# virtual X display (with the 640 x 480 mode full screen asks for) and stops the display afterwards; the
# command's exit status is returned. Options: scripts/virtual_display.py --help.
vantry_with_virtual_display() {
    python3 "$VANTRY_ROOT/scripts/virtual_display.py" "$@"
}
