#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, and hostile data files for the programs.

    make_corpus.py <directory>            one sub-directory of seeds per fuzz target
    make_corpus.py --hostile <directory>  named hostile replacements for the four data files

The seeds are small valid files of every kind the readers accept and broken ones of every kind they refuse,
so the fuzzer starts next to each branch. Only the standard library is used.
"""

import math
import os
import struct
import sys

# ---------------------------------------------------------------------------------------------------------------
# BMP


def bmp_file(info_header, palette, pixels, pixel_offset=None):
    """File header + bitmap header + colour table + pixel data."""
    offset = 14 + len(info_header) + len(palette) if pixel_offset is None else pixel_offset
    body = info_header + palette
    gap = max(0, offset - 14 - len(body))
    size = 14 + len(body) + gap + len(pixels)
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + body + b"\0" * gap + pixels


def with_pixel_offset(data, offset):
    """The same file with another pixel offset in its file header."""
    return data[:10] + struct.pack("<I", offset) + data[14:]


def info_header(width, height, bits, compression=0, colours_used=0, size=40, masks=b""):
    header = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0, 2835, 2835,
                         colours_used, 0)
    if size > 40:
        extra = masks.ljust(size - 40, b"\0")
        header += extra[: size - 40]
    return header


def core_header(width, height, bits):
    return struct.pack("<IHHHH", 12, width, height, 1, bits)


def palette_quads(count):
    return b"".join(struct.pack("<BBBB", (i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 0) for i in range(count))


def palette_triples(count):
    return b"".join(struct.pack("<BBB", (i * 37) & 255, (i * 91) & 255, (i * 13) & 255) for i in range(count))


def packed_rows(width, height, bits, value):
    """Uncompressed rows, each padded to four bytes; value(x, y) gives a pixel's index or colour word."""
    rows = []
    for y in range(height):
        if bits == 24:
            row = b"".join(struct.pack("<BBB", value(x, y) & 255, (value(x, y) >> 8) & 255,
                                       (value(x, y) >> 16) & 255) for x in range(width))
        elif bits == 16:
            row = b"".join(struct.pack("<H", value(x, y) & 0xFFFF) for x in range(width))
        elif bits == 32:
            row = b"".join(struct.pack("<I", value(x, y) & 0xFFFFFFFF) for x in range(width))
        else:
            bitstring = 0
            count = 0
            out = bytearray()
            for x in range(width):
                bitstring = (bitstring << bits) | (value(x, y) & ((1 << bits) - 1))
                count += bits
                if count == 8:
                    out.append(bitstring)
                    bitstring = 0
                    count = 0
            if count:
                out.append(bitstring << (8 - count))
            row = bytes(out)
        rows.append(row + b"\0" * ((4 - len(row) % 4) % 4))
    return b"".join(rows)


def valid_bmps():
    w, h = 5, 3  # a width that is not a multiple of four gives padded rows
    files = {}
    for bits in (1, 4, 8):
        n = 1 << bits
        files["win_%dbit.bmp" % bits] = bmp_file(info_header(w, h, bits), palette_quads(n),
                                                 packed_rows(w, h, bits, lambda x, y: (x + y) % n))
        files["os2_%dbit.bmp" % bits] = bmp_file(core_header(w, h, bits), palette_triples(n),
                                                 packed_rows(w, h, bits, lambda x, y: (x * y) % n))
    files["short_palette_8bit.bmp"] = bmp_file(info_header(w, h, 8, colours_used=4), palette_quads(4),
                                               packed_rows(w, h, 8, lambda x, y: (x + y) % 4))
    files["win_24bit.bmp"] = bmp_file(info_header(w, h, 24), b"",
                                      packed_rows(w, h, 24, lambda x, y: x * 0x10203 + y * 0x302010))
    files["os2_24bit.bmp"] = bmp_file(core_header(w, h, 24), b"",
                                      packed_rows(w, h, 24, lambda x, y: x * 0x50505 + y))
    files["top_down_24bit.bmp"] = bmp_file(info_header(w, -h, 24), b"",
                                           packed_rows(w, h, 24, lambda x, y: x * 40 + y * 0x4000))
    files["win_16bit_555.bmp"] = bmp_file(info_header(w, h, 16), b"",
                                          packed_rows(w, h, 16, lambda x, y: x * 0x421 + y * 0x1000))
    masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    files["bitfields_16bit_565.bmp"] = bmp_file(info_header(w, h, 16, compression=3) + masks565, b"",
                                                packed_rows(w, h, 16, lambda x, y: x * 0x841 + y * 0x800))
    files["win_32bit.bmp"] = bmp_file(info_header(w, h, 32), b"",
                                      packed_rows(w, h, 32, lambda x, y: x * 0x10101 + y * 0x400000))
    masks_v4 = struct.pack("<III", 0x000000FF, 0x0000FF00, 0x00FF0000)
    files["v4_bitfields_32bit.bmp"] = bmp_file(info_header(w, h, 32, compression=3, size=108, masks=masks_v4),
                                               b"", packed_rows(w, h, 32, lambda x, y: x * 0x20304 + y))
    files["v5_24bit.bmp"] = bmp_file(info_header(w, h, 24, size=124), b"",
                                     packed_rows(w, h, 24, lambda x, y: x + y * 0x100))
    files["top_down_8bit.bmp"] = bmp_file(info_header(w, -h, 8), palette_quads(256),
                                          packed_rows(w, h, 8, lambda x, y: x * 50 + y))
    # Run-length encoded: a run, a literal group, a jump, line ends and the end mark.
    rle8 = bytes([3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 9, 0, 0, 0, 1])
    files["rle8.bmp"] = bmp_file(info_header(w, h, 8, compression=1), palette_quads(256), rle8)
    rle4 = bytes([5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 4, 0x67, 0, 0, 0, 1])
    files["rle4.bmp"] = bmp_file(info_header(w, h, 4, compression=2), palette_quads(16), rle4)
    files["rle8_top_down.bmp"] = bmp_file(info_header(w, -h, 8, compression=1), palette_quads(256), rle8)
    files["pixel_data_after_gap.bmp"] = bmp_file(info_header(2, 2, 24), b"", b"\x40" * 16, pixel_offset=300)
    files["one_pixel.bmp"] = bmp_file(info_header(1, 1, 24), b"", b"\x10\x20\x30\0")
    return files


def broken_bmps():
    valid = valid_bmps()
    files = {}
    for name in ("win_24bit.bmp", "win_8bit.bmp", "os2_4bit.bmp", "rle8.bmp", "v5_24bit.bmp"):
        data = valid[name]
        files["truncated_half_" + name] = data[: len(data) // 2]
        files["truncated_header_" + name] = data[:20]
        files["truncated_last_byte_" + name] = data[:-1]
    files["empty.bmp"] = b""
    files["signature_only.bmp"] = b"BM"
    files["not_bmp.bmp"] = b"GIF89a" + b"\0" * 60
    files["unknown_header_size.bmp"] = bmp_file(struct.pack("<I", 64) + info_header(2, 2, 24)[4:] + b"\0" * 24,
                                                b"", b"\0" * 16)
    files["huge_dimensions.bmp"] = bmp_file(info_header(0x7FFFFFFF, 0x7FFFFFFF, 24), b"", b"\0" * 16)
    files["most_negative_height.bmp"] = bmp_file(info_header(4, -0x80000000, 24), b"", b"\0" * 16)
    files["zero_width.bmp"] = bmp_file(info_header(0, 4, 24), b"", b"")
    files["negative_width.bmp"] = bmp_file(info_header(-4, 4, 24), b"", b"\0" * 48)
    files["palette_index_past_table.bmp"] = bmp_file(info_header(4, 2, 8, colours_used=2), palette_quads(2),
                                                     bytes([0, 1, 200, 255]) * 2)
    files["rle8_index_past_table.bmp"] = bmp_file(info_header(4, 2, 8, compression=1, colours_used=2),
                                                  palette_quads(2), bytes([4, 250, 0, 0, 0, 1]))
    files["rle8_without_end.bmp"] = bmp_file(info_header(8, 8, 8, compression=1), palette_quads(256),
                                             bytes([255, 1]))
    files["rle8_jump_past_picture.bmp"] = bmp_file(info_header(4, 4, 8, compression=1), palette_quads(256),
                                                   bytes([0, 2, 255, 255, 2, 1, 0, 1]))
    files["rle4_literal_past_data.bmp"] = bmp_file(info_header(4, 4, 4, compression=2), palette_quads(16),
                                                   bytes([0, 200, 0x12]))
    files["rle_on_24bit.bmp"] = bmp_file(info_header(2, 2, 24, compression=1), b"", b"\0" * 16)
    files["pixel_offset_past_end.bmp"] = with_pixel_offset(bmp_file(info_header(2, 2, 24), b"", b"\0" * 16), 5000)
    files["pixel_offset_inside_header.bmp"] = with_pixel_offset(bmp_file(info_header(2, 2, 24), b"", b"\0" * 16), 20)
    files["bitfields_overlapping.bmp"] = bmp_file(
        info_header(2, 2, 16, compression=3) + struct.pack("<III", 0xF0F0, 0x0F00, 0x1), b"", b"\0" * 8)
    files["bitfields_past_pixel.bmp"] = bmp_file(
        info_header(2, 2, 16, compression=3) + struct.pack("<III", 0xF0000, 0xFF, 0xF00), b"", b"\0" * 8)
    files["bits_per_pixel_7.bmp"] = bmp_file(info_header(2, 2, 7), palette_quads(128), b"\0" * 8)
    files["os2_16bit.bmp"] = bmp_file(core_header(2, 2, 16), b"", b"\0" * 8)
    files["no_room_for_palette.bmp"] = bmp_file(info_header(2, 2, 8), b"", b"\0" * 8)
    return files


def hostile_bmps():
    """Replacements for keys.bmp and floor2.bmp that a user might drop into data/."""
    return {
        # Asks for 8 GB of pixels: refused before any allocation.
        "huge_dimensions.bmp": bmp_file(info_header(50000, 50000, 24), b"", b"\0" * 64),
        # Two palette entries, pixels that index entry 200.
        "palette_past_table.bmp": bmp_file(info_header(64, 64, 8, colours_used=2), palette_quads(2),
                                           bytes([200]) * 64 * 64),
        # A 9000 x 9000 picture in 60 bytes: run-length data that ends at once.
        "rle_huge_tiny_file.bmp": bmp_file(info_header(9000, 9000, 8, compression=1), palette_quads(4),
                                           bytes([0, 1])),
    }


# ---------------------------------------------------------------------------------------------------------------
# Mesh files


def geometry_file(positions, triangles, vertex_count=None, triangle_count=None):
    v = len(positions) if vertex_count is None else vertex_count
    t = len(triangles) if triangle_count is None else triangle_count
    out = struct.pack("<II", v, t)
    out += b"".join(struct.pack("<fff", *p) for p in positions)
    out += b"".join(struct.pack("<III", *tri) for tri in triangles)
    return out


def strip_file(indices, count=None):
    n = len(indices) if count is None else count
    return struct.pack("<I", n) + b"".join(struct.pack("<H", i) for i in indices)


TETRAHEDRON = ([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])
SQUARE = ([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (5, 5, 5)], [(0, 1, 2), (0, 2, 3)])


def valid_geometries():
    ring = [(math.cos(a / 8.0 * math.pi), math.sin(a / 8.0 * math.pi), a * 0.1) for a in range(16)]
    return {
        "tetrahedron.cnd": geometry_file(*TETRAHEDRON),
        "square_with_unused_vertex.cnd": geometry_file(*SQUARE),
        "zero_area_triangle.cnd": geometry_file([(0, 0, 0), (1, 1, 1), (2, 2, 2)], [(0, 1, 2)]),
        "coincident_positions.cnd": geometry_file([(3, 3, 3)] * 3, [(0, 1, 2)]),
        "empty_mesh.cnd": geometry_file([], []),
        "vertices_only.cnd": geometry_file([(1, 2, 3), (4, 5, 6)], []),
        "ring.cnd": geometry_file(ring, [(i, (i + 1) % 16, (i + 5) % 16) for i in range(16)]),
        "trailing_bytes.cnd": geometry_file(*TETRAHEDRON) + b"\xff" * 7,
        "large_coordinates.cnd": geometry_file([(1e30, 0, 0), (0, 1e30, 0), (0, 0, 1e30)], [(0, 1, 2)]),
    }


def broken_geometries():
    tetra = geometry_file(*TETRAHEDRON)
    nan = float("nan")
    return {
        "empty.cnd": b"",
        "counts_only_half.cnd": tetra[:5],
        "truncated_half.cnd": tetra[: len(tetra) // 2],
        "truncated_last_byte.cnd": tetra[:-1],
        "index_equal_to_vertex_count.cnd": geometry_file(TETRAHEDRON[0], [(0, 1, 4)]),
        "index_far_past_vertices.cnd": geometry_file(TETRAHEDRON[0], [(0xFFFFFFFF, 1, 2)]),
        "absurd_vertex_count.cnd": geometry_file(TETRAHEDRON[0], TETRAHEDRON[1], vertex_count=0xFFFFFFFF),
        "absurd_triangle_count.cnd": geometry_file(TETRAHEDRON[0], TETRAHEDRON[1], triangle_count=0xFFFFFFFF),
        "counts_that_wrap_32_bits.cnd": geometry_file(TETRAHEDRON[0], TETRAHEDRON[1], vertex_count=0x15555556),
        "nan_coordinate.cnd": geometry_file([(0, 0, 0), (nan, 0, 0), (0, 1, 0)], [(0, 1, 2)]),
        "infinite_coordinate.cnd": geometry_file([(0, 0, 0), (float("inf"), 0, 0), (0, 1, 0)], [(0, 1, 2)]),
        "coordinate_past_limit.cnd": geometry_file([(0, 0, 0), (3e38, 0, 0), (0, 1, 0)], [(0, 1, 2)]),
        "normal_square_overflows.cnd": geometry_file([(0, 0, 0), (3e10, 0, 0), (0, 3e10, 0)], [(0, 1, 2)]),
        "normals_overflow.cnd": geometry_file([(-1e37, -1e37, 0), (1e37, -1e37, 0), (0, 1e37, 0)], [(0, 1, 2)]),
    }


def valid_strips():
    return {
        "tetrahedron.strip": strip_file([0, 1, 2, 3, 0, 1]),
        "empty.strip": strip_file([]),
        "single_index.strip": strip_file([3]),
        "trailing_bytes.strip": strip_file([0, 1, 2]) + b"\x01\x02\x03",
    }


def broken_strips():
    good = strip_file([0, 1, 2, 3, 0, 1])
    return {
        "nothing.strip": b"",
        "count_only_half.strip": good[:3],
        "truncated_half.strip": good[: len(good) // 2],
        "truncated_last_byte.strip": good[:-1],
        "index_equal_to_vertex_count.strip": strip_file([0, 1, 4]),
        "index_ffff.strip": strip_file([0, 0xFFFF, 1]),
        "absurd_count.strip": strip_file([0, 1, 2], count=0xFFFFFFFF),
        "count_that_doubles_past_32_bits.strip": strip_file([0, 1, 2], count=0x80000001),
    }


def hostile_meshes():
    """Replacements for bunny.cnd and bunny.strip."""
    return {
        "absurd_counts.cnd": geometry_file(TETRAHEDRON[0], TETRAHEDRON[1], vertex_count=0xFFFFFFF0,
                                           triangle_count=0xFFFFFFF0),
        "index_past_vertices.cnd": geometry_file(TETRAHEDRON[0], [(0, 1, 2), (1, 2, 40000)]),
        "nan_coordinates.cnd": geometry_file([(float("nan"), 0, 0)] + TETRAHEDRON[0][1:], TETRAHEDRON[1]),
        "absurd_count.strip": strip_file([0, 1, 2], count=0xFFFFFFFF),
        # The bunny has 34,835 vertices; 65535 is past them.
        "index_past_vertices.strip": strip_file([0, 1, 2, 65535, 3]),
    }


# ---------------------------------------------------------------------------------------------------------------


def combined_input(geometry, strip):
    """mesh_files_fuzzer's layout: length word (top bit: no strip file), geometry, strip."""
    word = len(geometry) if strip is not None else len(geometry) | 0x80000000
    return struct.pack("<I", word) + geometry + (strip or b"")


def write_set(directory, files):
    os.makedirs(directory, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
    return len(files)


def write_corpora(root):
    bmps = dict(valid_bmps(), **broken_bmps())
    geometries = dict(valid_geometries(), **broken_geometries())
    strips = dict(valid_strips(), **broken_strips())
    # The strip fuzzer's input begins with the vertex count the strip is checked against.
    counted_strips = {}
    for name, data in strips.items():
        for vertex_count in (0, 4, 65536):
            counted_strips["v%d_%s" % (vertex_count, name)] = struct.pack("<I", vertex_count) + data
    combined = {}
    tetra = geometry_file(*TETRAHEDRON)
    for name, data in geometries.items():
        combined["no_strip_" + name] = combined_input(data, None)
        combined["with_strip_" + name] = combined_input(data, valid_strips()["tetrahedron.strip"])
    for name, data in strips.items():
        combined["tetrahedron_" + name] = combined_input(tetra, data)
    counts = {
        "bmp_decoder_fuzzer": write_set(os.path.join(root, "bmp_decoder_fuzzer"), bmps),
        "geometry_fuzzer": write_set(os.path.join(root, "geometry_fuzzer"), geometries),
        "mesh_preparation_fuzzer": write_set(os.path.join(root, "mesh_preparation_fuzzer"), geometries),
        "strip_fuzzer": write_set(os.path.join(root, "strip_fuzzer"), counted_strips),
        "mesh_files_fuzzer": write_set(os.path.join(root, "mesh_files_fuzzer"), combined),
    }
    for target, count in counts.items():
        print("%s: %d seeds" % (target, count))


def main(arguments):
    if len(arguments) == 2 and arguments[0] == "--hostile":
        count = write_set(arguments[1], dict(hostile_bmps(), **hostile_meshes()))
        print("%d hostile data files in %s" % (count, arguments[1]))
        return 0
    if len(arguments) == 1 and not arguments[0].startswith("-"):
        write_corpora(arguments[0])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
