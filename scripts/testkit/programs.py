"""The programs as a user meets them: their names (in the order the build lists them), their window's title,
and the data files each reads from data/ beside it."""

PROGRAMS = ("dither", "glow", "edges")
WINDOW_TITLE = "Vantry Post-Processing Effects"
DATA_FILES = ("bunny.cnd", "bunny.strip", "floor2.bmp", "keys.bmp")
