#!/usr/bin/env python3
"""Makes a 1.44 MB FAT12 disk image that is hostile to a tree reader.

    scripts/make-deep-disk.py OUT [DEPTH]

DEPTH (default 30) folders inside each other, each with a long name of 260 characters, and
in the deepest one as many entries as the rest of the disk holds (44,624 for DEPTH 30): files
named F0000001 ... that claim 1 byte and own no cluster, so that a reader notes each one.
A reader that keeps every entry's whole path, or every note, holds hundreds of megabytes.
mkfs.fat makes the empty file system; the folders and entries are written here.
"""
import subprocess
import sys

NAME_UNITS = 260                     # 20 long-name slots, no terminator
SLOT_UNITS = (1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30)


def le16(b, at):
    return b[at] | (b[at + 1] << 8)


def main():
    out = sys.argv[1]
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    subprocess.run(["mkfs.fat", "--invariant", "-n", "DEEP", "-C", out, "1440"], check=True,
                   stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        disk = bytearray(f.read())
    sector = le16(disk, 11)
    per_cluster = disk[13]
    reserved = le16(disk, 14)
    fats = disk[16]
    root_entries = le16(disk, 17)
    per_fat = le16(disk, 22)
    root = (reserved + fats * per_fat) * sector
    data = root + root_entries * 32
    cluster_bytes = per_cluster * sector
    clusters = (len(disk) - data) // cluster_bytes

    def set_fat(cluster, value):
        for copy in range(fats):
            at = (reserved + copy * per_fat) * sector + cluster + cluster // 2
            pair = le16(disk, at)
            pair = (pair & 0x000F) | (value << 4) if cluster & 1 else (pair & 0xF000) | value
            disk[at], disk[at + 1] = pair & 0xFF, pair >> 8

    def chain(first, count):
        for c in range(first, first + count):
            set_fat(c, c + 1 if c + 1 < first + count else 0xFFF)

    def short_entry(name11, attributes, cluster, size):
        e = bytearray(32)
        e[0:11] = name11.encode("ascii")
        e[11] = attributes
        e[24:26] = (0x21).to_bytes(2, "little")      # 1980-01-01
        e[26:28] = cluster.to_bytes(2, "little")
        e[28:32] = size.to_bytes(4, "little")
        return e

    def long_named_folder(name, name11, cluster):
        checksum = 0
        for byte in name11.encode("ascii"):
            checksum = (((checksum & 1) << 7) + (checksum >> 1) + byte) & 0xFF
        units = [ord(c) for c in name]
        count = len(units) // 13
        out = bytearray()
        for ordinal in range(count, 0, -1):
            s = bytearray(32)
            s[0] = ordinal | (0x40 if ordinal == count else 0)
            s[11] = 0x0F
            s[13] = checksum
            for k, at in enumerate(SLOT_UNITS):
                s[at:at + 2] = units[(ordinal - 1) * 13 + k].to_bytes(2, "little")
            out += s
        return out + short_entry(name11, 0x10, cluster, 0)

    def at_cluster(c):
        return data + (c - 2) * cluster_bytes

    # Folder k (1..depth) is listed in its parent (the root for 1, after the label mkfs.fat
    # wrote there) and owns two clusters, except the deepest, which owns every cluster left.
    parent_at = root
    while disk[parent_at] != 0:
        parent_at += 32
    for k in range(1, depth + 1):
        first = 2 + 2 * (k - 1)
        label = "Folder %02d " % k
        name = (label + "x" * NAME_UNITS)[:NAME_UNITS]
        entries = long_named_folder(name, "FOLDER%02d   " % k, first)
        disk[parent_at:parent_at + len(entries)] = entries
        if k < depth:
            chain(first, 2)
        else:
            chain(first, clusters + 2 - first)
        parent_at = at_cluster(first)
    last_first = 2 + 2 * (depth - 1)
    files = (clusters + 2 - last_first) * cluster_bytes // 32
    for i in range(files):
        e = short_entry("F%07d   " % (i + 1), 0x20, 0, 1)
        disk[parent_at + 32 * i:parent_at + 32 * (i + 1)] = e
    with open(out, "wb") as f:
        f.write(disk)
    print(files)


if __name__ == "__main__":
    main()
