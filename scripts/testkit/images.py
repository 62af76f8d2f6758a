"""Pictures as the checks see them: numpy arrays of shape (height, width, 3), uint8 RGB, rows from the top.
Pillow reads the screenshots (PNG) and the build's images (BMP); a file it cannot take yields None with a
reason instead of an exception."""

import numpy
from PIL import Image, UnidentifiedImageError


def read_image(path):
    """Returns (array, None) or (None, reason)."""
    try:
        with Image.open(path) as picture:
            return numpy.asarray(picture.convert("RGB")), None
    except (OSError, UnidentifiedImageError, ValueError, Image.DecompressionBombError) as error:
        return None, "cannot read %s: %s" % (path, error)
