# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes indexed PNG pictures by hand (zlib only), and knows the show's 16 default colours."""
import struct
import zlib

# The display colours the 16 attributes show with the default palette, as (r, g, b).
DEFAULT_PALETTE = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]


def ega_rgb(colour):
    def level(high, low):
        return (0xAA if (colour >> high) & 1 else 0) + (0x55 if (colour >> low) & 1 else 0)
    return (level(2, 5), level(1, 4), level(0, 3))


ATTRIBUTE_RGB = [ega_rgb(c) for c in DEFAULT_PALETTE]


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_indexed_png(path, rows, palette=ATTRIBUTE_RGB):
    """rows: equal-length lists of palette indices (0..255)."""
    height = len(rows)
    width = len(rows[0]) if rows else 0
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    png += _chunk(b"PLTE", b"".join(bytes(rgb) for rgb in palette))
    png += _chunk(b"IDAT", zlib.compress(raw, 9))
    png += _chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)
