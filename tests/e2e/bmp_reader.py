"""Reads the uncompressed 24-bit BMP files the build generates (data/keys.bmp), so that a test can tell where
the key help's text lies. Fields are decoded little-endian byte by byte after their length is checked; any
other variant yields None with a reason.
"""

from png_reader import RgbImage


def _u16(data, offset):
    return data[offset] | data[offset + 1] << 8


def _u32(data, offset):
    return _u16(data, offset) | _u16(data, offset + 2) << 16


def _s32(data, offset):
    value = _u32(data, offset)
    return value - (1 << 32) if value & 0x80000000 else value


def read_bmp(path):
    """Returns (RgbImage with rows from the top, None) or (None, reason)."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as error:
        return None, "cannot read %s: %s" % (path, error)
    if len(data) < 54 or data[:2] != b"BM":
        return None, "not a BMP file"
    pixel_offset = _u32(data, 10)
    if _u32(data, 14) < 40:
        return None, "not a Windows bitmap header"
    width, height = _s32(data, 18), _s32(data, 22)
    bits, compression = _u16(data, 28), _u32(data, 30)
    if bits != 24 or compression != 0:
        return None, "%d bits per pixel, compression %d; only uncompressed 24-bit images are read" % (
            bits, compression)
    rows = abs(height)
    if width <= 0 or rows == 0 or width > 16384 or rows > 16384:
        return None, "absurd size %d x %d" % (width, height)
    stride = (width * 3 + 3) // 4 * 4
    if pixel_offset > len(data) or len(data) - pixel_offset < stride * rows:
        return None, "pixel data shorter than %d x %d" % (width, rows)
    pixels = bytearray(width * rows * 3)
    for row in range(rows):
        stored = rows - 1 - row if height > 0 else row  # positive heights are stored bottom-up
        source = pixel_offset + stored * stride
        line = data[source:source + width * 3]
        target = row * width * 3
        pixels[target + 0:target + width * 3:3] = line[2::3]  # stored as blue, green, red
        pixels[target + 1:target + width * 3:3] = line[1::3]
        pixels[target + 2:target + width * 3:3] = line[0::3]
    return RgbImage(width, rows, bytes(pixels)), None
