"""Reads the PNG files the screenshot tool writes: 8-bit RGB or RGBA, not interlaced.

Only the standard library is used (zlib for the image data). Every length is checked before it is read, and a
file this reader cannot take yields None with a reason instead of an exception.
"""

import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS_BY_COLOUR_TYPE = {2: 3, 6: 4}


class RgbImage:
    """Width, height and the pixels as one bytes object of RGB triples, rows from the top."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return self.pixels[offset], self.pixels[offset + 1], self.pixels[offset + 2]


def _paeth(left, up, up_left):
    estimate = left + up - up_left
    to_left, to_up, to_up_left = abs(estimate - left), abs(estimate - up), abs(estimate - up_left)
    if to_left <= to_up and to_left <= to_up_left:
        return left
    if to_up <= to_up_left:
        return up
    return up_left


def _unfilter(data, width, height, channels):
    """Undoes the per-row filters; returns the raw rows joined, or None when the data is malformed."""
    stride = width * channels
    if len(data) != height * (stride + 1):
        return None
    rows = bytearray(height * stride)
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = data[start]
        row = bytearray(data[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                row[i] = (row[i] + row[i - channels]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - channels] if i >= channels else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = row[i - channels] if i >= channels else 0
                up_left = previous[i - channels] if i >= channels else 0
                row[i] = (row[i] + _paeth(left, previous[i], up_left)) & 0xFF
        elif kind != 0:
            return None
        rows[y * stride:(y + 1) * stride] = row
        previous = row
    return bytes(rows)


def read_png(path):
    """Returns (RgbImage, None) or (None, reason)."""
    try:
        with open(path, "rb") as stream:
            contents = stream.read()
    except OSError as error:
        return None, "cannot read %s: %s" % (path, error)
    if contents[:8] != PNG_SIGNATURE:
        return None, "not a PNG file"

    header = None
    compressed = bytearray()
    position = 8
    while True:
        if position + 8 > len(contents):
            return None, "truncated before IEND"
        length, kind = struct.unpack(">I4s", contents[position:position + 8])
        if position + 12 + length > len(contents):
            return None, "chunk %r runs past the end of the file" % kind
        body = contents[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            if length != 13:
                return None, "IHDR of %d bytes" % length
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break

    if header is None:
        return None, "no IHDR chunk"
    width, height, depth, colour_type, compression, filtering, interlace = header
    channels = CHANNELS_BY_COLOUR_TYPE.get(colour_type)
    if depth != 8 or channels is None or compression != 0 or filtering != 0 or interlace != 0:
        return None, "unsupported PNG variant (depth %d, colour type %d, interlace %d)" % (
            depth, colour_type, interlace)
    if width == 0 or height == 0 or width > 16384 or height > 16384:
        return None, "absurd size %d x %d" % (width, height)
    try:
        data = zlib.decompress(bytes(compressed))
    except zlib.error as error:
        return None, "image data does not inflate: %s" % error
    rows = _unfilter(data, width, height, channels)
    if rows is None:
        return None, "image data does not match %d x %d" % (width, height)
    if channels == 4:
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[0::4], rows[1::4], rows[2::4]
        rows = bytes(rgb)
    return RgbImage(width, height, rows), None
