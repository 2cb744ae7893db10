#!/usr/bin/python3
"""The exploit mitigations of 32-bit Windows images, read from the files as a
security review reads them. For every .exe and .dll (a file, or every one
under a folder):

  DYNAMIC_BASE    the image may load at any address, and it carries the
                  relocation table that makes that possible
  NX_COMPAT       its data is never executable
  no W+X section  no section is both writable and executable
  NO_SEH          the NO_SEH flag, or else a SafeSEH table in the
                  load-configuration directory
  stack guard     functions compare a stack cookie with the process's
                  guard word before they return, and call the guard's
                  failure routine when it differs

and, as information only, whether the image has a load-configuration
directory and an Authenticode signature.

The stack guard is read from the code, since the shipped images carry no
symbols. GCC's 32-bit check of a protected function is, with any registers,

    sub   guard, %reg      2b /r with a 32-bit absolute address
    jne   fail             75 rel8 or 0f 85 rel32
    ...
  fail:
    call  __stack_chk_fail e8 rel32

A check is such a sub whose address lies in the image's writable data,
followed by a jne to a call; the guard is the (address, failure routine)
pair that most checks share, and every protected function also loads that
word (a1, or 8b /r) in its prologue. Code built without the stack protector
has no such checks.

    pe_hardening.py [--table] PATH...

Prints each missing mitigation as "FILE: lacks NAME (why)"; --table prints a
table of every file as well. Exit status: 0 every file has every mitigation,
1 one lacks one or is no 32-bit image, 2 usage.
"""
import argparse
import os
import re
import struct
import sys

IMAGE_FILE_RELOCS_STRIPPED = 0x0001
DLL_DYNAMIC_BASE = 0x0040
DLL_NX_COMPAT = 0x0100
DLL_NO_SEH = 0x0400
SECTION_CODE = 0x00000020
SECTION_EXECUTE = 0x20000000
SECTION_WRITE = 0x80000000
DIRECTORY_SECURITY = 4
DIRECTORY_BASERELOC = 5
DIRECTORY_LOAD_CONFIG = 10
RELOC_HIGHLOW = 3
# IMAGE_LOAD_CONFIG_DIRECTORY32: SEHandlerTable and SEHandlerCount.
LOAD_CONFIG_SE_HANDLER_TABLE = 64
LOAD_CONFIG_SE_HANDLER_END = 72

# The mitigations every image must have, in the order of the table.
REQUIRED = ("DYNAMIC_BASE", "NX_COMPAT", "no W+X section", "NO_SEH", "stack guard")


class NotAnImage(Exception):
    pass


class Section:
    def __init__(self, name, virtual_address, virtual_size, raw_offset, raw_size, characteristics):
        self.name = name
        self.virtual_address = virtual_address
        self.virtual_size = virtual_size
        self.raw_offset = raw_offset
        self.raw_size = raw_size
        self.characteristics = characteristics

    def holds(self, rva):
        return self.virtual_address <= rva < self.virtual_address + max(self.virtual_size, self.raw_size)

    @property
    def executable(self):
        return bool(self.characteristics & (SECTION_EXECUTE | SECTION_CODE))

    @property
    def writable(self):
        return bool(self.characteristics & SECTION_WRITE)


class Image:
    """The headers, sections and data directories of one 32-bit PE file."""

    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise NotAnImage("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise NotAnImage("no PE signature")
        coff = pe + 4
        machine, sections, _, _, _, optional_size, self.file_characteristics = struct.unpack_from(
            "<HHIIIHH", data, coff)
        optional = coff + 20
        if machine != 0x14C or self.u16(optional) != 0x10B:
            raise NotAnImage("not a 32-bit x86 image")
        self.image_base = self.u32(optional + 28)
        self.dll_characteristics = self.u16(optional + 70)
        count = self.u32(optional + 92)
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i) for i in range(min(count, 16))]
        self.directories += [(0, 0)] * (16 - len(self.directories))
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            entry = table + 40 * i
            name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, vaddr, raw_size, raw_offset = struct.unpack_from("<IIII", data, entry + 8)
            characteristics = self.u32(entry + 36)
            self.sections.append(Section(name, vaddr, vsize, raw_offset, raw_size, characteristics))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def section_of(self, rva):
        for section in self.sections:
            if section.holds(rva):
                return section
        return None

    def offset_of(self, rva):
        """The file offset of an RVA, or None where the file holds no byte for it."""
        section = self.section_of(rva)
        if section is None or rva - section.virtual_address >= section.raw_size:
            return None
        offset = section.raw_offset + rva - section.virtual_address
        return offset if offset < len(self.data) else None

    def bytes_at(self, rva, length):
        offset = self.offset_of(rva)
        if offset is None or offset + length > len(self.data):
            return None
        return self.data[offset:offset + length]

    def relocated_slots(self):
        """The RVAs of the 32-bit words that the base relocations adjust."""
        rva, size = self.directories[DIRECTORY_BASERELOC]
        slots = []
        position, end = rva, rva + size
        while position + 8 <= end:
            header = self.bytes_at(position, 8)
            if header is None:
                break
            page, block_size = struct.unpack("<II", header)
            if block_size < 8:
                break
            entries = self.bytes_at(position + 8, block_size - 8) or b""
            for (entry,) in struct.iter_unpack("<H", entries[:len(entries) // 2 * 2]):
                if entry >> 12 == RELOC_HIGHLOW:
                    slots.append(page + (entry & 0xFFF))
            position += block_size
        return slots


# sub guard, %reg (2b /r, 32-bit absolute address), then jne rel8 or rel32.
GUARD_CHECK = re.compile(rb"\x2b[\x05\x0d\x15\x1d\x25\x2d\x35\x3d](.{4})(?:\x75(.)|\x0f\x85(.{4}))", re.S)
# mov guard, %eax (a1) or mov guard, %reg (8b /r); the address follows.
GUARD_LOAD = rb"(?:\xa1|\x8b[\x05\x0d\x15\x1d\x25\x2d\x35\x3d])"


def stack_guard_checks(image):
    """The number of stack-cookie checks of the most used guard, and how many
    loads of that guard word the code makes."""
    checks = {}
    code = [s for s in image.sections if s.executable and s.raw_size]
    for section in code:
        raw = image.data[section.raw_offset:section.raw_offset + section.raw_size]
        for match in GUARD_CHECK.finditer(raw):
            word = struct.unpack("<I", match.group(1))[0] - image.image_base
            target_section = image.section_of(word)
            if target_section is None or not target_section.writable or target_section.executable:
                continue
            after = section.virtual_address + match.end()
            if match.group(2) is not None:
                fail = after + struct.unpack("<b", match.group(2))[0]
            else:
                fail = after + struct.unpack("<i", match.group(3))[0]
            call = image.bytes_at(fail, 5)
            if call is None or call[0] != 0xE8:
                continue
            routine = fail + 5 + struct.unpack_from("<i", call, 1)[0]
            routine_section = image.section_of(routine)
            if routine_section is None or not routine_section.executable:
                continue
            checks[(word, routine)] = checks.get((word, routine), 0) + 1
    if not checks:
        return 0, 0
    (word, _), count = max(checks.items(), key=lambda item: item[1])
    load = re.compile(GUARD_LOAD + re.escape(struct.pack("<I", word + image.image_base)))
    loads = sum(len(load.findall(image.data[s.raw_offset:s.raw_offset + s.raw_size])) for s in code)
    return count, loads


def examine(image):
    """{mitigation: (present, what was seen)} for the required ones, and the
    information columns."""
    result = {}
    relocs = image.directories[DIRECTORY_BASERELOC]
    dynamic = bool(image.dll_characteristics & DLL_DYNAMIC_BASE)
    stripped = bool(image.file_characteristics & IMAGE_FILE_RELOCS_STRIPPED)
    has_relocs = relocs[1] > 0 and not stripped and bool(image.relocated_slots())
    if dynamic and has_relocs:
        result["DYNAMIC_BASE"] = (True, "yes, %d relocations" % len(image.relocated_slots()))
    elif dynamic:
        result["DYNAMIC_BASE"] = (False, "the flag is set but the image has no relocation table")
    else:
        result["DYNAMIC_BASE"] = (False, "the DYNAMIC_BASE flag is clear")
    nx = bool(image.dll_characteristics & DLL_NX_COMPAT)
    result["NX_COMPAT"] = (nx, "yes" if nx else "the NX_COMPAT flag is clear")
    mixed = [s.name for s in image.sections if s.characteristics & SECTION_WRITE and s.characteristics & SECTION_EXECUTE]
    result["no W+X section"] = (not mixed, "none" if not mixed else "writable and executable: " + ", ".join(mixed))

    config_rva, config_size = image.directories[DIRECTORY_LOAD_CONFIG]
    safe_seh = False
    if config_rva and config_size >= LOAD_CONFIG_SE_HANDLER_END:
        fields = image.bytes_at(config_rva + LOAD_CONFIG_SE_HANDLER_TABLE, 8)
        safe_seh = fields is not None and struct.unpack("<II", fields)[0] != 0
    if image.dll_characteristics & DLL_NO_SEH:
        result["NO_SEH"] = (True, "NO_SEH")
    elif safe_seh:
        result["NO_SEH"] = (True, "SafeSEH table")
    else:
        result["NO_SEH"] = (False, "neither the NO_SEH flag nor a SafeSEH table")

    checks, loads = stack_guard_checks(image)
    if checks and loads:
        result["stack guard"] = (True, "%d checks" % checks)
    else:
        result["stack guard"] = (False, "no function checks a stack cookie")

    result["load config"] = (bool(config_rva), "%d bytes" % config_size if config_rva else "none")
    result["signed"] = (bool(image.directories[DIRECTORY_SECURITY][1]),
                        "yes" if image.directories[DIRECTORY_SECURITY][1] else "no")
    return result


def examine_file(path):
    """examine() of one file; raises NotAnImage or OSError."""
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        return examine(Image(data))
    except struct.error:
        raise NotAnImage("truncated headers")


def problems(path):
    """The "lacks NAME (why)" lines of one file; empty when it has every mitigation."""
    try:
        result = examine_file(path)
    except (NotAnImage, OSError) as error:
        return ["is no 32-bit Windows image (%s)" % error]
    return ["lacks %s (%s)" % (name, result[name][1]) for name in REQUIRED if not result[name][0]]


def binaries(paths):
    """Every .exe and .dll of the given files and folders, sorted."""
    found = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                found += [os.path.join(folder, n) for n in names if n.lower().endswith((".exe", ".dll"))]
        else:
            found.append(path)
    return sorted(found)


def table(files, root):
    columns = ("DYNAMIC_BASE", "NX_COMPAT", "no W+X section", "NO_SEH", "stack guard", "load config", "signed")
    lines = ["| file | " + " | ".join(columns) + " |", "|---" * (len(columns) + 1) + "|"]
    for path in files:
        name = os.path.relpath(path, root) if root else path
        try:
            result = examine_file(path)
            cells = [result[c][1] for c in columns]
        except (NotAnImage, OSError) as error:
            cells = [str(error)] + [""] * (len(columns) - 1)
        lines.append("| " + name + " | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description="The exploit mitigations of 32-bit Windows images.",
                                     epilog="example: pe_hardening.py --table build/release/package-check")
    parser.add_argument("--table", action="store_true", help="print a table of every file as well")
    parser.add_argument("paths", nargs="+", help="a .exe or .dll, or a folder to search")
    args = parser.parse_args(argv)
    files = binaries(args.paths)
    if not files:
        print("pe_hardening: no .exe or .dll in " + ", ".join(args.paths), file=sys.stderr)
        return 1
    if args.table:
        root = args.paths[0] if len(args.paths) == 1 and os.path.isdir(args.paths[0]) else None
        print(table(files, root))
    failed = 0
    for path in files:
        for line in problems(path):
            print("%s: %s" % (path, line))
            failed += 1
    print("pe_hardening: %d files, %d missing" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
