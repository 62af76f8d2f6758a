"""The memory of a running process as /proc shows it from outside, in KiB, and its open files and mappings."""

import os
import statistics
import time


def _read(path):
    try:
        with open(path) as stream:
            return stream.read()
    except OSError:
        return None


def _field_kib(path, field):
    text = _read(path)
    for line in (text or "").splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return None


def rss_kib(pid):
    """Resident set (VmRSS), or None once the process is gone."""
    return _field_kib("/proc/%d/status" % pid, "VmRSS")


def anonymous_kib(pid):
    """Anonymous memory (smaps_rollup): the malloc heap, its mmap'd chunks and the driver's buffers."""
    return _field_kib("/proc/%d/smaps_rollup" % pid, "Anonymous")


def heap_kib(pid):
    """The brk heap alone: the resident part of [heap] in smaps."""
    text = _read("/proc/%d/smaps" % pid)
    if text is None:
        return None
    total, in_heap = 0, False
    for line in text.splitlines():
        fields = line.split()
        if fields and "-" in fields[0] and ":" not in fields[0]:
            in_heap = line.rstrip().endswith("[heap]")
        elif in_heap and fields[:1] == ["Rss:"]:
            total += int(fields[1])
    return total


def open_files(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return None


def mappings(pid):
    text = _read("/proc/%d/maps" % pid)
    return None if text is None else len(text.splitlines())


def median(values):
    """The median; the lower of the middle two for an even count."""
    return statistics.median_low(values)


def settled_rss_kib(pid):
    """The median of ten samples over one second, taken after another second: what the process holds while
    it draws, neither a moment inside a frame (the driver copies the mesh's arrays, about 1.2 MB, on every
    draw) nor the dip right after a start-up has given its free memory back. None once the process is gone."""
    time.sleep(1)
    samples = []
    for _ in range(10):
        value = rss_kib(pid)
        if value is not None:
            samples.append(value)
        time.sleep(0.1)
    return median(samples) if samples else None


def sample_line(pid):
    """One line of every measure, as the soaks print them."""
    def text(value):
        return "?" if value is None else str(value)
    return "VmRSS %7s KiB  anonymous %7s KiB  heap %7s KiB  fds %3s  mappings %4s" % (
        text(rss_kib(pid)), text(anonymous_kib(pid)), text(heap_kib(pid)), text(open_files(pid)),
        text(mappings(pid)))
