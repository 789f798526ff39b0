#!/usr/bin/env python3
"""Writes the seed inputs of the small harnesses (stick_metadata, stick_option, profile,
tty_grammar, header_fields), each encoded as its harness reads its input. Usage: make_small_seeds.py CORPUS"""
import os
import struct
import sys

SHARE_FIRST_SECTOR = 63
V_FROM_SHARE = 0x2987E00
DISK_INFO_MAGIC = 0xAA99CCFF
CONFIG_MAGIC = 0x78443311


def mbr(share_sectors, part_type=6):
    sector = bytearray(512)
    entry = struct.pack("<B3sB3sII", 0, b"\0\0\0", part_type, b"\0\0\0", SHARE_FIRST_SECTOR,
                        share_sectors)
    sector[446:462] = entry
    sector[510:512] = b"\x55\xAA"
    return bytes(sector)


def disk_info(area_start, area_mb, share):
    record = struct.pack("<IIQQQQQQQ", DISK_INFO_MAGIC, 1, area_start, area_mb << 20,
                         area_start + (area_mb << 20) + 0x80000, 0, share + 0x1507E00,
                         share + 0x87E00, 0)
    return record + bytes(512 - len(record))


def settings(hint, length=160):
    plain = struct.pack("<II", CONFIG_MAGIC, length) + bytes(160) + bytes(8)
    plain = bytearray(plain + bytes(512 - len(plain)))
    text = hint.encode("utf-16-le")[:64]
    plain[8 + 72:8 + 72 + len(text)] = text
    return bytes(plain)


def header_plain(version=4, required=0x0600, area=1 << 30):
    """Bytes 64-511 of a decrypted header; the harness sets the checksums when asked."""
    b = bytearray(448)
    b[0:4] = b"TRUH"
    struct.pack_into(">HH", b, 4, version, required)
    struct.pack_into(">QQQQI", b, 92 - 64, 0, area + 2 * 131072, 131072 * 2, area, 0)
    b[256 - 64:] = bytes((i * 37) & 0xFF for i in range(256))
    return bytes(b)


def stick(sectors, flags, head, tail):
    return struct.pack("<IB", sectors - 6, flags) + b"".join(head) + b"".join(tail)


def main():
    corpus = sys.argv[1]
    share = 16 << 20
    area = share + V_FROM_SHARE
    sectors = (area + (8 << 20) + 0x80000) // 512 + 8
    good_head = [mbr(share // 512), disk_info(area, 8, share), settings("hint ✓")]
    seeds = {
        "stick_metadata": {
            "whole": stick(sectors, 3, good_head, [settings("backup"), disk_info(area, 8, share)]),
            "record-only-in-copy": stick(sectors, 2, [good_head[0], bytes(512), bytes(512)],
                                         [settings("backup", 999), disk_info(area, 8, share)]),
            "fixed-disk-no-mbr": stick(64, 4, [bytes(512)] * 3, [bytes(512)] * 2),
            "share-past-the-end": stick(200, 0, [mbr(0xFFFFFF00), bytes(512), bytes(512)], []),
        },
        "stick_option": {
            "plain": b"/tmp/stick.img",
            "relative-with-serial": b"stick.img,serial=0123ABCD",
            "fixed": b"a.img,fixed",
            "both": b"a.img,serial=x y,fixed",
            "empty-image": b",serial=1",
            "repeated": b"a.img,serial=AB,serial=CD",
            "unknown": b"a.img,speed=9",
            "control-in-serial": b"a.img,serial=\x01\x7f",
        },
        "profile": {
            "language": b"\x08Settings\x10Current Language\x041033" +
            b"[Settings]\nCurrent Language=2052\n; note\n[Other]\na = b\n",
            "unstorable": b"\x03a]b\x02=x\x03 v " + b"[Settings\nCurrent Language=1\n=x\n[]\n",
            "crlf": b"\x01S\x01N\x01V" + b"[S]\r\nN=old\r\n[Settings]\r\nCurrent Language = 7 \r\n",
        },
        "header_fields": {
            "opened": b"\x03" + header_plain(),
            "legacy": b"\x03" + header_plain(3, 0x0500),
            "too-new": b"\x03" + header_plain(5),
            "needs-new-program": b"\x03" + header_plain(4, 0x0700),
            "bad-checksums": b"\x00" + header_plain(),
        },
        "tty_grammar": {
            "yes-no": b"\x02\x08Yes (&Y)\x07No (&N)\x01\x01\x02\x03y",
            "command": b"\x01\x02OK\x01\x00\x00\x05:help",
            "escaped-colon": b"\x00\x00\x00\x00\x00::text",
            "choice": b"\x03\x03&&A\x03B&b\x04&\xff1\x00\x00\x00\x09  3  ",
        },
    }
    for harness, inputs in seeds.items():
        folder = os.path.join(corpus, harness)
        os.makedirs(folder, exist_ok=True)
        for name, data in inputs.items():
            with open(os.path.join(folder, "seed-" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
