"""The programs as a user meets them: their names (in the order the build lists them), their window's title,
and the data files each reads from data/ beside it; where a build tree keeps each program's harness; and a
consumer's per-program fact, whose absence for a program says what is missing and where it goes."""

import os
import sys

# The one list of the programs and their window's title, which the build and the shell read too.
PROGRAM_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "programs", "programs.txt")


def _read_program_list(path=PROGRAM_LIST):
    """The "key: value" lines of the list as a dictionary."""
    entries = {}
    with open(path, encoding="utf-8") as stream:
        for line in stream:
            key, colon, value = line.rstrip("\n").partition(": ")
            if colon and not key.startswith("#"):
                entries[key] = value.strip()
    return entries


_ENTRIES = _read_program_list()
PROGRAMS = tuple(_ENTRIES["programs"].split())
WINDOW_TITLE = _ENTRIES["window title"]
DATA_FILES = ("bunny.cnd", "bunny.strip", "floor2.bmp", "keys.bmp")


class MissingProgramFact(Exception):
    """A fact a consumer of the program list needs of each program and lacks for one: the text names the
    fact, the program and where to add it."""


def program_fact(table, program, fact, where):
    """The program's entry of a consumer's table of per-program facts (a tolerance, say); its absence raises
    MissingProgramFact: "no <fact> for program <name>: add it in <where>"."""
    if program not in table:
        raise MissingProgramFact("no %s for program %s: add it in %s" % (fact, program, where))
    return table[program]


def folder_facts(program):
    """The facts of a program that its code cannot give, from programs/<name>/facts.txt ("key: value" lines);
    empty without the file."""
    path = os.path.join(os.path.dirname(PROGRAM_LIST), program, "facts.txt")
    return _read_program_list(path) if os.path.exists(path) else {}


def folder_fact(program, fact):
    """One fact of a program from programs/<name>/facts.txt, as text. Ends the calling script with a message
    naming the fact and the file when the program states none."""
    facts = folder_facts(program)
    if fact not in facts:
        sys.exit(f"no {fact} for program {program}: add it in programs/{program}/facts.txt (\"{fact}: ...\")")
    return facts[fact]


def harness_path(build, program):
    """The program's benchmark and capture harness in a build tree: bench/, or bin/ in older trees. Ends the
    calling script with a message when there is none."""
    for folder in ("bench", "bin"):
        path = os.path.join(build, folder, f"harness_{program}")
        if os.path.exists(path):
            return path
    sys.exit(f"no harness_{program} in {build}")
