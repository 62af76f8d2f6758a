# A fresh minimal Debian root, for CI (.ci/run) and the package test (tests/e2e/run_package_test.py): the mirror
# this machine's apt sources name, debootstrap, the kernel's file systems and apt's download cache mounted
# into it, and deleting it only when nothing is mounted inside. Needs bash, coreutils, awk and debootstrap,
# nothing else (CI uses it before any package of the project's is installed), and root.
#
# Sourced, it defines the functions below; run, it calls one of them:
#   bash .ci/debian_root.sh release | mirror <suite> | mounts-below <path> | remove-tree <path> |
#                           bootstrap <suite> <directory> <log> [package...] | mount-system <root> <apt downloads>

# debian_release: this machine's Debian release, the code name of /etc/os-release (bookworm, trixie); nothing
# printed when it names none.
debian_release() {
    [ -r /etc/os-release ] || return 0
    (. /etc/os-release && printf '%s\n' "${VERSION_CODENAME:-}") | grep . || true
}

# debian_source_uri suite: the URI of this machine's apt source for exactly that suite's main archive, from the
# one-line or the deb822 format; nothing printed when there is none.
debian_source_uri() {
    local suite="$1" file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" '{ sub(/#.*/, "") }
            $1 == "deb" { n = 2; if ($n ~ /^\[/) { while ($n !~ /\]$/) n++; n++ }
                          if ($(n + 1) == suite) { print $n; exit } }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
            { types = uris = suites = ""; enabled = "yes"
              for (i = 1; i <= NF; i++) {
                  line = $i; sub(/#.*/, "", line); if (line ~ /^[ \t]/) continue
                  key = tolower(line); sub(/:.*/, "", key); value = line; sub(/^[^:]*:[ \t]*/, "", value)
                  if (key == "types") types = value; else if (key == "uris") uris = value
                  else if (key == "suites") suites = value; else if (key == "enabled") enabled = value }
              if (enabled != "no" && (" " types " ") ~ / deb / && (" " suites " ") ~ (" " suite " ")) {
                  split(uris, list, /[ \t]+/); print list[1]; exit } }' "$file"
    done | head -n 1
}

# debian_mirror suite: the mirror to make a root of that suite from: the apt source that names the suite, else
# the one of this machine's own release, since one Debian archive holds every release (a Debian 12 machine
# whose sources name only bookworm makes a trixie root from the same archive). Nothing printed when neither.
debian_mirror() {
    local uri release
    uri="$(debian_source_uri "$1")"
    if [ -z "$uri" ]; then
        release="$(debian_release)"
        [ -n "$release" ] && uri="$(debian_source_uri "$release")"
    fi
    [ -n "$uri" ] && printf '%s\n' "$uri"
    return 0
}

# mounts_below path: the mount points at or below the path in this process's mount namespace, one a line.
mounts_below() {
    local path
    path="$(realpath -m "$1")"
    awk -v path="$path" '{ gsub(/\\040/, " ", $5) } $5 == path || index($5, path "/") == 1 { print $5 }' \
        /proc/self/mountinfo
}

# remove_tree path: deletes a directory tree, never while anything is mounted inside it.
remove_tree() {
    [ -e "$1" ] || [ -L "$1" ] || return 0
    if [ -n "$(mounts_below "$1")" ]; then
        echo "$1 still has mounts; not deleting it:" $(mounts_below "$1") >&2
        return 1
    fi
    rm -rf --one-file-system "$1"
}

# debian_chroot root command...: runs the command in the root with a clean environment.
debian_chroot() {
    local root="$1"
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
}

# debian_bootstrap suite directory log [package...]: a minimal Debian of that suite (debootstrap
# --variant=minbase from this machine's mirror) in the directory, made afresh, with this machine's name
# servers, its package lists read and the packages installed without their recommendations. debootstrap's
# output goes to the log; its end is shown when it fails.
debian_bootstrap() {
    local suite="$1" directory="$2" log="$3" mirror
    shift 3
    mirror="$(debian_mirror "$suite")"
    if [ -z "$mirror" ]; then
        echo "No apt source of this machine names Debian $suite's archive or its own release's; cannot make" \
            "the root." >&2
        return 1
    fi
    remove_tree "$directory" || return 1
    echo "debootstrap --variant=minbase $suite (the mirror of this machine's apt sources)"
    debootstrap --variant=minbase "$suite" "$directory" "$mirror" >"$log" 2>&1 ||
        { tail -n 30 "$log" >&2; return 1; }
    cp /etc/resolv.conf "$directory/etc/resolv.conf"
    # apt runs as root here: its sandbox user may not reach download directories mounted in from outside.
    debian_chroot "$directory" apt-get -q -o APT::Sandbox::User=root update >>"$log" 2>&1 ||
        { tail -n 30 "$log" >&2; return 1; }
    if [ $# -gt 0 ]; then
        debian_chroot "$directory" apt-get -y -q -o APT::Sandbox::User=root install --no-install-recommends "$@" \
            >>"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
    fi
    debian_chroot "$directory" apt-get clean
}

# debian_mount_system root downloads: mounts the kernel's file systems (proc, sysfs, and /dev with what is
# mounted below it) into the root, and the directory downloads onto apt's download cache, so that packages are
# fetched once for every root. Call it inside a mount namespace of its own (unshare --mount): the mounts end
# with it.
debian_mount_system() {
    local root="$1" downloads="$2"
    mkdir -p "$downloads/partial" &&
        mount -t proc proc "$root/proc" &&
        mount -t sysfs sysfs "$root/sys" &&
        mount --rbind /dev "$root/dev" &&
        mount --bind "$downloads" "$root/var/cache/apt/archives"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -uo pipefail
    command="${1:-}"
    [ $# -gt 0 ] && shift
    case "$command" in
        release) debian_release ;;
        mirror) debian_mirror "$@" ;;
        mounts-below) mounts_below "$@" ;;
        remove-tree) remove_tree "$@" ;;
        bootstrap) debian_bootstrap "$@" ;;
        mount-system) debian_mount_system "$@" ;;
        *) echo "Usage: $0 release | mirror | mounts-below | remove-tree | bootstrap | mount-system ... (see the file)" >&2
           exit 2 ;;
    esac
fi
