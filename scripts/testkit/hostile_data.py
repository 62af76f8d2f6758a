"""Broken and hostile variants of the programs' data files, as the hostile-data checks give them to the
programs: a variant of one file is "missing", "empty", "half" (its first half), "hostile:<name>" (that file of
fuzz/make_corpus.py --hostile), "zero_counts" (a header whose counts are all zero) or "huge_zeros" (two
gibibytes of zeros, a sparse file).
"""

import os
import subprocess
import sys

from testkit.program_run import copy_data

MAKE_CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "make_corpus.py")
HUGE_SIZE = 2 << 30
# The header of a file whose counts are all zero: the mesh's vertex and triangle counts, the strip's index count.
ZERO_COUNT_BYTES = {"bunny.cnd": 8, "bunny.strip": 4}

# The variants each kind of data file meets.
VARIANTS = {
    ".bmp": ("missing", "empty", "half", "hostile:huge_dimensions.bmp", "hostile:palette_past_table.bmp",
             "hostile:rle_huge_tiny_file.bmp", "huge_zeros"),
    ".cnd": ("missing", "empty", "half", "hostile:absurd_counts.cnd", "hostile:index_past_vertices.cnd",
             "hostile:nan_coordinates.cnd", "zero_counts"),
    ".strip": ("missing", "empty", "half", "hostile:absurd_count.strip", "hostile:index_past_vertices.strip",
               "zero_counts", "huge_zeros"),
}


def variants_for(file_name):
    return VARIANTS[os.path.splitext(file_name)[1]]


def make_hostile_files(directory):
    """Writes fuzz/make_corpus.py's named hostile files into directory."""
    subprocess.run([sys.executable, MAKE_CORPUS, "--hostile", directory], check=True, stdout=subprocess.DEVNULL)


def write_variant(data_dir, hostile_dir, file_name, variant, path):
    """Puts the variant of data_dir's file_name at path (for "missing": takes away what is there)."""
    if variant == "missing":
        if os.path.lexists(path):
            os.remove(path)
        return
    if variant == "huge_zeros":
        with open(path, "wb") as out:
            out.truncate(HUGE_SIZE)
        return
    if variant == "empty":
        contents = b""
    elif variant == "half":
        with open(os.path.join(data_dir, file_name), "rb") as source:
            contents = source.read()
        contents = contents[:len(contents) // 2]
    elif variant == "zero_counts":
        contents = bytes(ZERO_COUNT_BYTES[file_name])
    elif variant.startswith("hostile:"):
        with open(os.path.join(hostile_dir, variant[len("hostile:"):]), "rb") as source:
            contents = source.read()
    else:
        raise ValueError("no such variant: %r" % variant)
    with open(path, "wb") as out:
        out.write(contents)


def make_case_directory(directory, data_dir, hostile_dir, file_name, variant):
    """A working directory with data/ copied from data_dir and file_name in the variant. The file
    "extension.txt" has the one variant "directory": a directory of that name, which no program can write."""
    os.makedirs(directory, exist_ok=True)
    copy_data(data_dir, directory)
    if file_name == "extension.txt":
        if variant != "directory":
            raise ValueError("extension.txt has only the variant 'directory', not %r" % variant)
        os.makedirs(os.path.join(directory, file_name))
        return directory
    write_variant(data_dir, hostile_dir, file_name, variant, os.path.join(directory, "data", file_name))
    return directory
