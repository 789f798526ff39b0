#!/usr/bin/env python3
"""Writes the seed inputs of the fat_volume harness: small FAT12, FAT16 and FAT32 volumes
made by the system's mkfs.fat and filled with the FAT file tools, each encoded as the harness
reads its input (sector count, byte patches over zeros, mount mode, operations); with a
second folder, the seed of the share_copy harness too (a stick whose share partition holds a
small FAT12 volume). Usage: make_fat_seeds.py FAT_VOLUME_FOLDER [SHARE_COPY_FOLDER]"""
import os
import struct
import subprocess
import sys
import tempfile

# Indexes into the harness's name table (kNames in fat_volume_fuzz.cpp).
A, B_TXT, LONG, DIR, SUBDIR, LONG_SHORT, UMLAUT, XYZ, E = range(9)
SEEN = 0x80  # a name from an earlier listing


def path(*components):
    return bytes([len(components), *components])


def ops_script():
    """A tour of every call, so the fuzzer starts from volumes that are used."""
    out = b""
    out += bytes([0]) + path()  # list /
    out += bytes([0]) + path(DIR)  # list /dir
    out += bytes([1]) + path(LONG)  # getattr
    out += bytes([2, 1]) + path(LONG) + bytes([2])  # open O_RDWR
    out += bytes([4, 0]) + struct.pack("<IH", 0, 4096)  # read
    out += bytes([5, 0]) + struct.pack("<IH", 1000, 3000) + b"A"  # write
    out += bytes([7, 0]) + struct.pack("<I", 1500)  # truncate handle
    out += bytes([17, 0])  # flush, fsync, handle attributes
    out += bytes([2, 0]) + path(DIR, E) + bytes([2])  # create /dir/e
    out += bytes([5, 1]) + struct.pack("<IH", 0, 9000) + b"B"
    out += bytes([8, 0])  # release
    out += bytes([10]) + path(SUBDIR)  # mkdir
    out += bytes([12]) + path(B_TXT) + path(SUBDIR, B_TXT) + bytes([0])  # rename
    out += bytes([13]) + path(SUBDIR) + struct.pack("<II", 0, 1_000_000_000)  # utimens
    out += bytes([6]) + path(DIR, E) + struct.pack("<I", 100)  # truncate
    out += bytes([9]) + path(A)  # unlink
    out += bytes([11]) + path(SUBDIR)  # rmdir: not empty
    out += bytes([14, 15])  # statfs, sync
    out += bytes([16]) + b"FUZZ LABEL "  # label
    out += bytes([0]) + path(SEEN)  # list what the first listing showed
    return out


def encode(image, sectors, read_only=False):
    """The image as patches of its runs of non-zero bytes (gaps of up to 32 zeros kept)."""
    patches = []
    at = 0
    while at < len(image):
        if image[at] == 0:
            at += 1
            continue
        start = at
        zeros = 0
        while at < len(image) and at - start < 60000 and zeros <= 32:
            zeros = zeros + 1 if image[at] == 0 else 0
            at += 1
        patches.append((start, image[start:at - zeros]))
    out = struct.pack("<IH", sectors, len(patches))
    for offset, data in patches:
        out += struct.pack("<IH", offset, len(data)) + data
    return out + bytes([1 if read_only else 0]) + ops_script()


def make_volume(folder, name, sectors, fat_type, cluster_sectors):
    image = os.path.join(folder, name + ".img")
    with open(image, "wb") as f:
        f.truncate(sectors * 512)
    subprocess.run(["mkfs.fat", "-F", str(fat_type), "-s", str(cluster_sectors), "-n", "SEED",
                    image], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    files = {"a": b"first file\n", "B.TXT": b"short name\n",
             "long file name.txt": bytes(range(256)) * 9}
    for file_name, data in files.items():
        local = os.path.join(folder, "data")
        with open(local, "wb") as f:
            f.write(data)
        subprocess.run(["mcopy", "-i", image, local, "::" + file_name], check=True, env=env)
    subprocess.run(["mmd", "-i", image, "::dir"], check=True, env=env)
    subprocess.run(["mcopy", "-i", image, local, "::dir/inner file.dat"], check=True, env=env)
    with open(image, "rb") as f:
        return bytearray(f.read())


def encode_stick(volume, sectors, first_sector=63):
    """A stick for the share_copy harness: sector count, then patches of the partition table
    (one FAT entry of type 6 from `first_sector`) and of the volume placed there."""
    disk = bytearray(sectors * 512)
    entry = struct.pack("<B3sB3sII", 0, bytes(3), 6, bytes(3), first_sector, len(volume) // 512)
    disk[446:462] = entry
    disk[510:512] = b"\x55\xAA"
    disk[first_sector * 512:first_sector * 512 + len(volume)] = volume
    return encode(bytes(disk), sectors)[:-(1 + len(ops_script()))]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        for name, sectors, fat_type, cluster in (("fat12", 4000, 12, 1), ("fat16", 40000, 16, 1),
                                                 ("fat32", 70000, 32, 1)):
            image = make_volume(folder, name, sectors, fat_type, cluster)
            with open(os.path.join(out, "seed-" + name), "wb") as f:
                f.write(encode(image, sectors))
            if fat_type == 12:
                with open(os.path.join(out, "seed-fat12-read-only"), "wb") as f:
                    f.write(encode(image, sectors, read_only=True))
                # Regression: one entry whose short name holds '/' hid its whole directory.
                at = bytes(image).find(b"B       TXT")
                image[at + 1] = ord("/")
                with open(os.path.join(out, "regression-slash-in-short-name"), "wb") as f:
                    f.write(encode(image, sectors))
        if len(sys.argv) > 2:
            # The share partition: a small FAT12 volume that fills up during the copy.
            os.makedirs(sys.argv[2], exist_ok=True)
            image = make_volume(folder, "share", 2048, 12, 1)
            with open(os.path.join(sys.argv[2], "seed-share-fat12"), "wb") as f:
                f.write(struct.pack("<I", 2200 - 64) + encode_stick(image, 2200)[4:])


if __name__ == "__main__":
    main()
