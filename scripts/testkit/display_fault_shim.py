"""What the display fault shim (display_fault_shim.cpp) writes, read back: its call counts and the message
boxes it saw. Shared by the e2e cases and the scripts that start programs with the shim preloaded."""


def read_counts(path):
    """{function name: calls so far} from the shim's VANTRY_SHIM_COUNTS file; empty while there is none."""
    counts = {}
    try:
        with open(path) as lines:
            for line in lines:
                name, _, value = line.partition(" ")
                if value.strip().isdigit():
                    counts[name] = int(value)
    except OSError:
        pass
    return counts


def presented_frames(path):
    """The program's presented frames (SDL_GL_SwapWindow calls) so far."""
    return read_counts(path).get("SDL_GL_SwapWindow", 0)


def read_boxes(path):
    """The message boxes shown so far, as (caption, text) pairs, from the VANTRY_SHIM_BOXES file."""
    try:
        with open(path, encoding="utf-8", errors="replace") as lines:
            return [tuple(line.rstrip("\n").split("\t", 1)) for line in lines if line.strip()]
    except OSError:
        return []
