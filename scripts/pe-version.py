#!/usr/bin/env python3
"""Prints the file version of a Windows executable, read from its own version resource
(VS_FIXEDFILEINFO): major.minor.build, and .revision when that is not 0.

    scripts/pe-version.py Mureta.exe

Anything that is not a PE file with exactly one well-formed version block fails with a message."""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class Refused(Exception):
    pass


def unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise Refused("truncated at offset %d" % offset)
    return struct.unpack_from(fmt, data, offset)


def file_version(data):
    if data[:2] != b"MZ":
        raise Refused("not an executable (no MZ header)")
    (pe,) = unpack("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise Refused("no PE header")
    _, sections, _, _, _, optional_size, _ = unpack("<HHIIIHH", data, pe + 4)
    optional = pe + 24
    (magic,) = unpack("<H", data, optional)
    directories = {0x10B: 96, 0x20B: 112}.get(magic)
    if directories is None:
        raise Refused("unknown optional header 0x%x" % magic)
    (count,) = unpack("<I", data, optional + directories - 4)
    if count <= 2:
        raise Refused("no resource directory")
    resource_rva, resource_size = unpack("<II", data, optional + directories + 2 * 8)
    if resource_rva == 0 or resource_size == 0:
        raise Refused("no resources")

    table = optional + optional_size
    mapped = []
    for i in range(sections):
        _, virtual_size, address, raw_size, raw_pointer = unpack("<8sIIII", data, table + 40 * i)
        mapped.append((address, max(virtual_size, raw_size), raw_size, raw_pointer))

    def at(rva, size):
        for address, span, raw_size, raw_pointer in mapped:
            if address <= rva and rva + size <= address + min(span, raw_size):
                return raw_pointer + rva - address
        raise Refused("address 0x%x is outside the file's sections" % rva)

    root = at(resource_rva, 16)

    def entries(directory):
        named, ids = unpack("<HH", data, directory + 12)
        return [unpack("<II", data, directory + 16 + 8 * i) for i in range(named + ids)]

    def subdirectory(entry):
        if not entry[1] & 0x80000000:
            raise Refused("resource tree: a leaf where a directory belongs")
        return root + (entry[1] & 0x7FFFFFFF)

    versions = [e for e in entries(root) if e[0] == RT_VERSION]
    if not versions:
        raise Refused("no version resource")
    names = entries(subdirectory(versions[0]))
    if len(names) != 1:
        raise Refused("%d version resources, not one" % len(names))
    languages = entries(subdirectory(names[0]))
    if len(languages) != 1:
        raise Refused("%d languages of the version resource, not one" % len(languages))
    if languages[0][1] & 0x80000000:
        raise Refused("resource tree: a directory where the data belongs")
    data_rva, data_size, _, _ = unpack("<IIII", data, root + languages[0][1])
    block = data[at(data_rva, data_size):][:data_size]

    length, value_length, _ = unpack("<HHH", block, 0)
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    if length > len(block) or block[6:6 + len(key)] != key:
        raise Refused("the version resource is not a VS_VERSION_INFO block")
    fixed = (6 + len(key) + 3) & ~3
    if value_length < 52:
        raise Refused("the version block has no VS_FIXEDFILEINFO")
    signature, _, ms, ls = unpack("<IIII", block, fixed)
    if signature != FIXED_SIGNATURE:
        raise Refused("bad VS_FIXEDFILEINFO signature 0x%08x" % signature)
    numbers = [ms >> 16, ms & 0xFFFF, ls >> 16]
    if ls & 0xFFFF:
        numbers.append(ls & 0xFFFF)
    return ".".join(str(n) for n in numbers)


def main():
    if len(sys.argv) != 2:
        print("usage: pe-version.py FILE.exe", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        print(file_version(data))
    except Refused as why:
        print("%s: %s" % (sys.argv[1], why), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
