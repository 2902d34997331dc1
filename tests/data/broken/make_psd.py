#!/usr/bin/env python3
"""Writes the damaged layered files (psd_*.psd).

Run from anywhere: python3 tests/data/broken/make_psd.py
Each file is a small RGB document of 8 x 6 pixels with two layers of 4 x 3
and one kind of damage. A file cut inside a section before the merged image,
a merged image whose PackBits runs overflow a row, a document of 0 x 0 or
40000 pixels wide, version 2 and CMYK load nothing; damage inside the layer
data only (30000 layers announced in a file of a few hundred bytes, a channel
longer than the file, a PackBits run overflowing a layer's row) leaves the
merged image, so those files go to ../recoverable.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RECOVERABLE = {"psd_30000_layers.psd", "psd_channel_past_end.psd",
               "psd_layer_run_overflows_row.psd"}
WIDTH, HEIGHT = 8, 6


def packbits_rows(rows):
    """PackBits rows as the format stores them: row byte counts, then data."""
    data = [bytes([257 - len(r), r[0]]) if len(set(r)) == 1 else bytes([len(r) - 1]) + r
            for r in rows]
    return b"".join(struct.pack(">H", len(d)) for d in data) + b"".join(data)


def layer_channel(rle, overflow=False):
    rows = [bytes([9] * 4)] * 3
    if not rle:
        return struct.pack(">H", 0) + b"".join(rows)
    data = packbits_rows(rows)
    if overflow:  # the first row's run of 4 becomes a run of 100
        data = data[:6] + bytes([257 - 100]) + data[7:]
    return struct.pack(">H", 1) + data


def psd(version=1, mode=3, width=WIDTH, height=HEIGHT, count=None, channel_length=None,
        layer_rle=False, layer_overflow=False, merged_overflow=False):
    head = b"8BPS" + struct.pack(">H", version) + b"\0" * 6
    head += struct.pack(">HIIHH", 3, height, width, 8, mode)
    head += struct.pack(">I", 0) + struct.pack(">I", 4) + b"\xee" * 4
    records, channels = b"", b""
    for n in range(2):
        data = layer_channel(layer_rle, layer_overflow and n == 0)
        records += struct.pack(">iiiiH", 0, 0, 3, 4, 3)
        for c in range(3):
            length = channel_length if channel_length is not None and n == 0 and c == 0 else len(data)
            records += struct.pack(">hI", c, length)
            channels += data
        name = b"\x01" + bytes([ord("a") + n]) + b"\0\0"
        extra = struct.pack(">II", 0, 0) + name
        records += b"8BIMmron" + bytes([255, 0, 0, 0]) + struct.pack(">I", len(extra)) + extra
    info = struct.pack(">H", 2 if count is None else count) + records + channels
    if len(info) % 2:
        info += b"\0"
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    # A document past the limits is refused from its header: no pixels follow.
    merged_rows = [bytes([77] * width)] * height * 3 if width <= 32000 else []
    if merged_overflow:
        data = packbits_rows(merged_rows)
        counts = 2 * len(merged_rows)
        merged = struct.pack(">H", 1) + data[:counts] + bytes([257 - 100]) + data[counts + 1:]
    else:
        merged = struct.pack(">H", 0) + b"".join(merged_rows)
    return head + struct.pack(">I", len(section)) + section + merged


GOOD = psd()
LAYER_SECTION = 26 + 4 + 8
FILES = {
    "psd_cut_in_header.psd": GOOD[:20],
    "psd_cut_in_resources.psd": GOOD[:33],
    "psd_cut_in_layer_records.psd": GOOD[:LAYER_SECTION + 30],
    "psd_cut_in_merged_image.psd": GOOD[:-5],
    "psd_merged_run_overflows_row.psd": psd(merged_overflow=True),
    "psd_zero_by_zero.psd": psd(width=0, height=0),
    "psd_width_40000.psd": psd(width=40000, height=1),
    "psd_version_2.psd": psd(version=2),
    "psd_cmyk.psd": psd(mode=4),
    "psd_30000_layers.psd": psd(count=30000),
    "psd_channel_past_end.psd": psd(channel_length=0x7FFFFFF0),
    "psd_layer_run_overflows_row.psd": psd(layer_rle=True, layer_overflow=True),
}

for name, data in FILES.items():
    folder = os.path.join(HERE, "..", "recoverable") if name in RECOVERABLE else HERE
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
