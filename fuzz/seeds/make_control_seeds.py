#!/usr/bin/env python3
"""Writes the seed inputs of the control_requests harness: one connection's byte stream of
framed requests for every request code. Usage: make_control_seeds.py OUTPUT_FOLDER"""
import os
import struct
import sys

GET_VERSION, MOUNT, UNMOUNT, UNMOUNT_ALL, LIST = 0x222004, 0x22200C, 0x222010, 0x222014, 0x222018
REFCOUNT, UNLOAD_BLOCKED, ANY_MOUNTED = 0x222020, 0x222024, 0x222028
PARTITION_INFO, RESOLVE_LINK, SET_LABEL = 0x222038, 0x222044, 0x222080
OLD_GET_VERSION = 0x72018


def frame(code, record):
    return struct.pack("<II", code, len(record)) + record


def path(text, units=260):
    data = text.encode("utf-16-le") + b"\0\0"
    return data + bytes(units * 2 - len(data))


def mount(device, drive, header_offset, read_only=0, exclusive=1):
    record = struct.pack("<IIII", 0, 0, 0, 0) + path(device)
    record += struct.pack("<I", 8) + b"password" + bytes(68 - 8)  # VolumePassword: 72 bytes
    record += struct.pack("<IIIIIIIIIIII", 0, drive, 0, read_only, 1, exclusive, 0, 0, 0, 0, 0, 0)
    record += bytes(72) + bytes(8) + struct.pack("<Q", header_offset)
    assert len(record) == 744, len(record)
    return record


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "queries": frame(GET_VERSION, bytes(4)) + frame(REFCOUNT, bytes(4)) +
        frame(UNLOAD_BLOCKED, bytes(4)) + frame(ANY_MOUNTED, bytes(4)) + frame(LIST, bytes(13940)),
        "mounts": frame(MOUNT, mount(r"\Device\Harddisk1\Partition0", 18, 0)) +
        frame(MOUNT, mount(r"\\.\PhysicalDrive1", 3, 512, read_only=1, exclusive=0)) +
        frame(MOUNT, mount(r"\\.\zorcrypt1", 4, 1 << 40)) +
        frame(MOUNT, mount(r"\Device\Harddisk2\Partition0", 5, 0)) +
        frame(MOUNT, mount(r"\Device\Harddisk3\Partition0", 26, 0)),
        "unmounts": frame(UNMOUNT, struct.pack("<IIII", 18, 0, 0, 0)) +
        frame(UNMOUNT, struct.pack("<IIII", 30, 1, 0, 0)) +
        frame(UNMOUNT_ALL, struct.pack("<IIII", 0, 1, 0, 0)),
        "partition-and-links": frame(PARTITION_INFO, path(r"\\.\D:") + bytes(40)) +
        frame(PARTITION_INFO, path(r"\Device\Harddisk1\Partition0") + bytes(40)) +
        frame(RESOLVE_LINK, path(r"\??\D:") + path("")) +
        frame(RESOLVE_LINK, path(r"\DosDevices\PhysicalDrive1") + path("")),
        "labels": frame(SET_LABEL, struct.pack("<II", 18, 1252) + path("NEW LABEL", 32)) +
        frame(SET_LABEL, struct.pack("<II", 40, 0) + path("", 32)),
        "framing": frame(OLD_GET_VERSION, bytes(4)) + frame(GET_VERSION, bytes(7)) +
        frame(0x12345, b"") + struct.pack("<II", GET_VERSION, 100000),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, "seed-" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
