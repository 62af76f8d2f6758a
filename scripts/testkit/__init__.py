"""What the scripts, the test runners and the benchmark share: the virtual display launcher and the X session
a case drives (the one place X is driven from), one run of a program and the copy of data/ it runs with, the
ways out of full screen, the hostile data variants, a process's memory from outside, the picture checks, the
display fault shim's reports, the programs' names (read from programs/programs.txt) and the lookup of a
Python that has the picture checks' libraries.

The package lies in scripts/, so the scripts there import it as they are; the test runners and the benchmark
get scripts/ on their PYTHONPATH (the build's test entries set it).
"""
