#!/usr/bin/env python3
"""Writes the damaged animated cursors (ani_*.ani), read through the cursor
plug-in.

Run from anywhere: python3 tests/data/broken/make_ani.py
Each file is a small cursor of 32 x 32 icons with one kind of damage: a
header or table of the wrong size, a chunk reaching past the end, a "seq "
entry naming an icon that does not exist, image rows outside their icon, a
side above 32000. None of them loads.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, data, size=None):
    n = len(data) if size is None else size
    out = cid + struct.pack("<I", n) + data
    return out + (b"\0" if len(data) & 1 else b"")


def icon(width=32, height=32, bits=8, entry_side=32, cut=0):
    entries = 1 << bits
    image_row = (width + 3) // 4 * 4
    mask_row = (width + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    table = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(entries))
    pixels = b"\x01" * (image_row * height) + b"\0" * (mask_row * height)
    image = header + table + pixels
    if cut:
        image = image[:-cut]
    directory = struct.pack("<HHH", 0, 2, 1)
    directory += struct.pack("<BBBBHHII", entry_side, entry_side, 0, 0, 0, 0, len(image), 22)
    return directory + image


def ani(icons, steps=None, seq=None, rate=None, flags=1, anih_size=36, extra=b"",
        before_fram=b""):
    steps = len(icons) if steps is None else steps
    anih = struct.pack("<9I", 36, len(icons), steps, 32, 32, 8, 1, 0, flags)
    body = b"ACON" + chunk(b"anih", (anih + b"\0" * 8)[:anih_size]) + extra
    if rate is not None:
        body += chunk(b"rate", b"".join(struct.pack("<I", r) for r in rate))
    if seq is not None:
        body += chunk(b"seq ", b"".join(struct.pack("<I", s) for s in seq))
    body += before_fram
    body += chunk(b"LIST", b"fram" + b"".join(chunk(b"icon", i) for i in icons))
    return b"RIFF" + struct.pack("<I", len(body)) + body


FILES = {
    "ani_anih_32_bytes.ani": ani([icon()], anih_size=32),
    "ani_rate_past_end.ani": ani([icon()], extra=b"rate" + struct.pack("<I", 0x7FFFFFF0)),
    "ani_rate_wrong_size.ani": ani([icon(), icon()], rate=[1, 2, 3]),
    "ani_seq_past_icons.ani": ani([icon(), icon(), icon()], seq=[3, 0, 1], flags=3),
    "ani_seq_flag_without_seq.ani": ani([icon()], flags=3),
    "ani_icon_before_fram.ani": ani([icon()], before_fram=chunk(b"icon", icon())),
    "ani_rows_outside_icon.ani": ani([icon(cut=600)]),
    "ani_side_32001.ani": ani([icon(width=32001, height=1, entry_side=0, cut=0)[:62 + 1024]]),
    "ani_no_anih.ani": b"RIFF" + struct.pack("<I", 4 + 8 + 4) + b"ACON" +
                       chunk(b"LIST", b"fram"),
}

for name, data in FILES.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
