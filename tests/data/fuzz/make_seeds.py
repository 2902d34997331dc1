#!/usr/bin/env python3
"""Writes the seeds of the fuzz targets: tests/data/fuzz/<target>/.

Run after a build: python3 tests/data/fuzz/make_seeds.py build/bin/lmdev
Each target's folder gets the damaged and recoverable fixtures of its reader
(../broken, ../recoverable and the other fixture folders), files written by
the system's own writers through lmdev (images of every coder, slice-table,
rollover, image-map and file-list files, a page) and a few small files made
here (palettes, metafiles, command lines). The folders are rewritten whole.
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)


def folder(target):
    path = os.path.join(HERE, target)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def copy(target, patterns):
    for pattern in patterns:
        for path in sorted(glob.glob(os.path.join(DATA, pattern))):
            shutil.copy(path, os.path.join(HERE, target, os.path.basename(path)))


def write(target, name, data):
    with open(os.path.join(HERE, target, name), "wb") as out:
        out.write(data)


def png(width, height, colour_type=2):
    """A small PNG written here: the source of the coders' outputs."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    channels = {0: 1, 2: 3, 6: 4}[colour_type]
    rows = b"".join(b"\0" + bytes((x * 37 + y * 11 + c * 70) & 0xFF
                                  for x in range(width) for c in range(channels))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8,
                                                              colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    lmdev = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QLM_REGISTRY_DIR=work + "/registry",
               QLM_TEMP_DIR=work + "/temp")

    def lm(*args):
        subprocess.run([lmdev, *args], check=True, env=env, stdout=subprocess.DEVNULL)

    source = os.path.join(work, "source.png")
    with open(source, "wb") as out:
        out.write(png(32, 32))
    alpha = os.path.join(work, "alpha.png")
    with open(alpha, "wb") as out:
        out.write(png(12, 10, 6))

    # Images from the coders.
    coded = {}
    for name, args in [("gif_64.gif", ["--gif", "--colors", "64"]),
                       ("gif_lossy.gif", ["--gif", "--colors", "16", "--loss", "40"]),
                       ("jpeg_q50.jpg", ["--jpeg", "--quality", "50"]),
                       ("jpeg_progressive.jpg", ["--jpeg", "--quality", "80", "--progressive"]),
                       ("png_truecolour.png", ["--png", "--png-kind", "0"]),
                       ("png_indexed_interlaced.png", ["--png", "--png-kind", "1", "--interlace"])]:
        out = os.path.join(work, name)
        lm("code", source, out, *args)
        coded[name] = open(out, "rb").read()
    ani = os.path.join(work, "two_frames.ani")
    lm("fio", "write-ani", os.path.join(work, "gif_64.gif"), ani, "--delay", "10")
    coded["ani_written.ani"] = open(ani, "rb").read()
    coded["png_alpha.png"] = open(alpha, "rb").read()

    for target, prefixes in [("png_fuzz", ["png_"]), ("jpeg_fuzz", ["jpeg_"]),
                             ("gif_fuzz", ["gif_"]), ("ani_fuzz", ["ani_"])]:
        folder(target)
        copy(target, [f"broken/{p}*" for p in prefixes] + [f"recoverable/{p}*" for p in prefixes])
        for name, data in coded.items():
            if any(name.startswith(p) for p in prefixes):
                write(target, name, data)
    others = ["bmp_", "tiff_", "webp_", "ico_", "ppm_", "xpm_", "tga_"]
    folder("q32file_fuzz")
    copy("q32file_fuzz", [f"broken/{p}*" for p in others] + [f"recoverable/{p}*" for p in others])
    for name in ("gif_64.gif", "jpeg_q50.jpg", "png_truecolour.png"):
        write("q32file_fuzz", name, coded[name])
    folder("psd_fuzz")
    copy("psd_fuzz", ["broken/psd_*", "recoverable/psd_*", "psd/*.psd"])
    folder("image_load_fuzz")
    copy("image_load_fuzz", ["psd/*.psd", "recoverable/gif_*", "recoverable/bmp_*",
                             "broken/bmp_*", "broken/tiff_*", "broken/webp_*", "broken/ani_*"])
    for name, data in coded.items():
        write("image_load_fuzz", name, data)

    # The graphic-filter bridge: the first byte picks metafile, CorelDRAW or ini.
    folder("gff_fuzz")
    def meta(records):
        body = b"".join(struct.pack("<IH", 3 + len(p) // 2, f) + p for f, p in records)
        body += struct.pack("<IH", 3, 0)
        words = 9 + len(body) // 2
        return struct.pack("<HHHIHIH", 1, 9, 0x300, words, 0, 6, 0) + body
    write("gff_fuzz", "metafile_rectangle", b"\0" + meta([
        (0x020B, struct.pack("<hh", 0, 0)), (0x020C, struct.pack("<hh", 100, 100)),
        (0x02FC, struct.pack("<HIH", 0, 0x0000FF, 0)), (0x012D, struct.pack("<H", 0)),
        (0x041B, struct.pack("<hhhh", 80, 60, 10, 10)), (0x01F0, struct.pack("<H", 0))]))
    def riff_chunk(kind, body):
        return kind + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")
    dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + b"\x10\x20\x30" * 2 + \
        b"\0\0" + b"\x40\x50\x60" * 2 + b"\0\0"
    write("gff_fuzz", "cdr4_preview", b"\1" + riff_chunk(b"RIFF", b"CDR4" + riff_chunk(
        b"LIST", b"INFO" + riff_chunk(b"IKEY", b"key")) + riff_chunk(b"DISP", b"\0" * 4 + dib)))
    write("gff_fuzz", "cdr_preview", b"\1" + riff_chunk(b"RIFF", b"CDR " + riff_chunk(
        b"LIST", b"page" + riff_chunk(b"imhd", b"\0" * 14 + dib))))
    write("gff_fuzz", "filter_list.ini", b"\2[Graphic Filters]\nWindows Metafile=wmf.flt,WMF,V\n"
          b"CorelDRAW=cdr.flt,CDR,V\nPCX=pcx.flt,PCXR\nbad=nocomma\n")

    # The file-list settings file.
    folder("qvf_fuzz")
    qvf = os.path.join(work, "list.qvf")
    lm("qvf", "write", qvf, "/tmp/a.png", "/tmp/b c.jpg", "/home/me/\u56fe.gif")
    write("qvf_fuzz", "written.qvf", open(qvf, "rb").read())

    # Palettes: the fixture and small ones made here.
    folder("pal_fuzz")
    copy("pal_fuzz", ["palette/*.pal"])
    for count in (1, 256):
        data = struct.pack("<HH", 0x300, count) + b"".join(
            bytes((i & 255, (i * 3) & 255, (i * 7) & 255, 0)) for i in range(count))
        riff = b"PAL " + b"data" + struct.pack("<I", len(data)) + data
        write("pal_fuzz", f"entries_{count}.pal", b"RIFF" + struct.pack("<I", len(riff)) + riff)

    # Slice-table, rollover and image-map files from the writers, over the
    # fuzz documents' 120 x 60 picture.
    picture = os.path.join(work, "picture.png")
    with open(picture, "wb") as out:
        out.write(png(120, 60))
    folder("qvs_fuzz")
    folder("qvj_fuzz")
    folder("lineblock_fuzz")
    for name, lines in [("grid", ["--vline", "40", "--vline", "80", "--hline", "30"]),
                        ("one_line", ["--vline", "60"]), ("none", [])]:
        for extra, suffix in (([], ""), (["--lines-only"], "_lines_only")):
            out = os.path.join(work, f"{name}{suffix}.qvs")
            lm("qvs", "export", out, picture, *lines, *extra)
            data = open(out, "rb").read()
            write("qvs_fuzz", os.path.basename(out), data)
            if extra:
                # The line block alone, as the presets keep it.
                write("lineblock_fuzz", name, data[6:-4])
        out = os.path.join(work, f"{name}.qvj")
        lm("qvj", "export", out, picture, *lines)
        write("qvj_fuzz", os.path.basename(out), open(out, "rb").read())
    folder("qvm_fuzz")
    copy("qvm_fuzz", ["map/*.qvm"])
    out = os.path.join(work, "areas.qvm")
    lm("qvm", "export", out, picture, "--rect", "0,0,50,30", "--url", "http://a/", "--alt", "A",
       "--rect", "60,10,119,59", "--url", "b.htm")
    write("qvm_fuzz", "areas.qvm", open(out, "rb").read())

    # Pages: the first byte picks the plain, rollover or sound block.
    folder("page_update_fuzz")
    page = os.path.join(work, "page.htm")
    lm("page", picture, page, "--vline", "60", "--url", "0=http://a/")
    pages = [("written.htm", open(page, "rb").read())]
    pages += [(os.path.basename(p), open(p, "rb").read())
              for p in sorted(glob.glob(os.path.join(DATA, "pages/*.htm")))]
    for i, (name, data) in enumerate(pages):
        write("page_update_fuzz", name, bytes((i % 3,)) + data)

    # The cell-properties block the document copies (its replay program
    # writes it), and the same block cut short.
    if not os.path.exists(os.path.join(os.path.dirname(lmdev), "fuzz_replay_cellprops_fuzz")):
        sys.exit("build fuzz_replay_cellprops_fuzz first")
    folder("cellprops_fuzz")
    block = os.path.join(HERE, "cellprops_fuzz", "own_copy")
    subprocess.run([os.path.join(os.path.dirname(lmdev), "fuzz_replay_cellprops_fuzz"), work],
                   check=True, env=dict(env, QLM_CELLPROPS_SEED=block), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    data = open(block, "rb").read()
    write("cellprops_fuzz", "own_copy_cut", data[:len(data) // 2])

    # Registry records: a key byte, the value name, a type byte (0 string,
    # 1 binary, 2 number, 3 multi-string), a 16-bit length and the bytes.
    folder("registry_fuzz")
    def record(key, name, kind, data):
        return bytes((key,)) + name.encode() + b"\0" + bytes((kind,)) + struct.pack("<H", len(data)) + data
    prefer = record(1, "Data", 1, bytes(range(120))) + record(1, "Flag", 1, b"\xff\0\0\0") + \
        record(1, "Default Image Dir", 0, b"/tmp/images\0")
    ui = record(2, "Data", 1, bytes((i * 7) & 255 for i in range(136))) + \
        record(2, "Flag", 1, b"\1\0\0\0") + record(2, "Batch Data", 1, bytes(64)) + \
        record(2, "URL Batch Flag", 1, b"\0\0\0\x80")
    favourites = record(3, "Number", 2, struct.pack("<I", 2)) + \
        record(3, "Folder1", 3, b"Pictures\0/home/me/pictures\0\0") + \
        record(3, "Folder2", 3, b"x" * 300 + b"\0/tmp\0\0")
    presets = record(4, "Count", 2, struct.pack("<I", 2)) + \
        record(4, "MRList", 1, struct.pack("<ii", 1, 2)) + record(4, "Name1", 0, b"one\0") + \
        record(4, "Option1", 1, bytes(6)) + record(7, "Count", 2, struct.pack("<I", 1)) + \
        record(7, "MRList", 1, struct.pack("<i", 5)) + record(7, "Name5", 0, b"http://a/\0")
    # The main frame's layout (Qt's marker and our version 1 before the bars'
    # state) and the web-page editor's commands, one of them ours.
    bars = record(25, "Layout", 1, struct.pack(">ii", 0xff, 1) + bytes(40)) + \
        record(25, "Status Bar", 2, struct.pack("<I", 0))
    editor = record(26, "Command1", 0, b"2,,1,Insert,Other,x\0") + \
        record(26, "Command3", 0, b"2,,1,Insert,Insert &Quenra Lumivo Pro 3.0 Image...,"
               b"/opt/qlm/qlmfprun,Video...,0,\"Insert a Quenra Lumivo Pro image at the cursor "
               b"position\",1000\0")
    for name, data in [("prefer", prefer), ("ui", ui), ("favourites", favourites),
                       ("presets", presets), ("all", prefer + ui + favourites + presets),
                       ("bars", bars), ("editor_commands", editor)]:
        write("registry_fuzz", name, data)

    # Hand-over files and records: a selector byte, then an exchange file (0)
    # or a plug-in list (1) from lmdev, a list item (2), or a batch (3), web-page
    # batch (4) or file-list (5) record of items: a name index (see
    # handover_fuzz.cpp), a type (5: stored protected), a 16-bit length, bytes.
    folder("handover_fuzz")
    def handed_over(*args):
        path = subprocess.run([lmdev, "handover", *args], check=True, env=env,
                              capture_output=True, text=True).stdout.strip()
        return open(path, "rb").read()
    mask = os.path.join(work, "mask.png")
    with open(mask, "wb") as out:
        out.write(png(32, 32, 0))
    write("handover_fuzz", "exchange_rgb", b"\0" + handed_over("write-image", source))
    write("handover_fuzz", "exchange_masks",
          b"\0" + handed_over("write-image", source, "--mask", mask + "=Mask", "--mask", mask))
    write("handover_fuzz", "exchange_indexed",
          b"\0" + handed_over("write-image", os.path.join(work, "gif_64.gif")))
    write("handover_fuzz", "plugin_list", b"\1" + handed_over("write-list", source, alpha))
    write("handover_fuzz", "list_item", b"\2\1|/a/b.png|/c/d.png|")
    def item(name, kind, data):
        return bytes((name, kind)) + struct.pack("<H", len(data)) + data
    write("handover_fuzz", "batch", b"\3" + item(0, 1, bytes(32)) +
          item(1, 1, b"\x41\0\0\0") + item(2, 0, b"/tmp/out\0") + item(3, 0, b"/tmp/a.qvs\0"))
    write("handover_fuzz", "url_batch", b"\4" + item(4, 1, bytes(12)) +
          item(5, 1, b"\x08\x01\0\0") + item(7, 0, b"http://127.0.0.1/\0") +
          item(8, 0, b"user\0") + item(9, 5, b"secret"))
    write("handover_fuzz", "file_list", b"\5" + item(10, 0, b"/a/b.png|/c/d.gif|\0"))

    # Command lines, the arguments separated by zero bytes.
    folder("cmdline_fuzz")
    for name, args in [("plain", ["/home/me/a.png"]), ("batch_list", ["-ba", "-fls", "list.txt"]),
                       ("auto_batch", ["-aba", "123456"]), ("url_batch", ["/uba", "000001", "-FLS", "l"]),
                       ("plugin", ["-qpi", "x.exc"]), ("plugin_batch", ["-qpib", "list"]),
                       ("two_modes", ["-cm", "-fs", "a"])]:
        write("cmdline_fuzz", name, b"\0".join(a.encode() for a in args))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
