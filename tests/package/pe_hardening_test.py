#!/usr/bin/python3
"""The hardening check (pe_hardening.py) is red where a mitigation is missing:
copies of the package's binaries with one flag cleared each, a program built
outside the project's rules, and files that are no image at all.

    pe_hardening_test.py --package P --plain F [unittest args]

P is the installed package, F the program built without the hardening
(fixtures/plain_program.cpp).
"""
import argparse
import contextlib
import io
import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_hardening  # noqa: E402

ARGS = None


class Patch:
    """Offsets of one image's header fields, to change a copy in place."""

    def __init__(self, data):
        self.data = bytearray(data)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        self.coff = pe + 4
        self.optional = self.coff + 20
        optional_size = struct.unpack_from("<H", data, self.coff + 16)[0]
        self.sections = self.optional + optional_size
        self.image = pe_hardening.Image(bytes(data))

    def flags(self, clear=0, set_=0):
        offset = self.optional + 70
        value = struct.unpack_from("<H", self.data, offset)[0]
        struct.pack_into("<H", self.data, offset, (value & ~clear) | set_)

    def directory(self, index, rva, size):
        struct.pack_into("<II", self.data, self.optional + 96 + 8 * index, rva, size)

    def section_characteristics(self, name, set_):
        for i, section in enumerate(self.image.sections):
            if section.name == name:
                offset = self.sections + 40 * i + 36
                value = struct.unpack_from("<I", self.data, offset)[0]
                struct.pack_into("<I", self.data, offset, value | set_)
                return
        raise KeyError(name)

    def load_config(self, handler_table):
        """A load-configuration record over the start of .rdata (only read
        here, never loaded), with the SE handler table and count given."""
        rdata = next(s for s in self.image.sections if s.name == ".rdata")
        record = bytearray(pe_hardening.LOAD_CONFIG_SE_HANDLER_END)
        struct.pack_into("<I", record, 0, len(record))
        struct.pack_into("<II", record, pe_hardening.LOAD_CONFIG_SE_HANDLER_TABLE,
                         handler_table, 1 if handler_table else 0)
        self.data[rdata.raw_offset:rdata.raw_offset + len(record)] = record
        self.directory(pe_hardening.DIRECTORY_LOAD_CONFIG, rdata.virtual_address, len(record))


def clear_dynamic_base(patch):
    patch.flags(clear=pe_hardening.DLL_DYNAMIC_BASE)


def drop_relocations(patch):
    patch.directory(pe_hardening.DIRECTORY_BASERELOC, 0, 0)


def clear_nx(patch):
    patch.flags(clear=pe_hardening.DLL_NX_COMPAT)


def writable_code(patch):
    patch.section_characteristics(".text", pe_hardening.SECTION_WRITE)


def clear_no_seh(patch):
    patch.flags(clear=pe_hardening.DLL_NO_SEH)


def load_config_without_handler_table(patch):
    patch.flags(clear=pe_hardening.DLL_NO_SEH)
    patch.load_config(0)


def safe_seh_table_instead(patch):
    patch.flags(clear=pe_hardening.DLL_NO_SEH)
    patch.load_config(patch.image.image_base + patch.image.sections[0].virtual_address)


# (what is changed, the change, the mitigation then missing, a part of the reason; None: nothing missing)
CASES = [
    ("DYNAMIC_BASE cleared", clear_dynamic_base, "DYNAMIC_BASE", "flag is clear"),
    ("relocation table dropped", drop_relocations, "DYNAMIC_BASE", "no relocation table"),
    ("NX_COMPAT cleared", clear_nx, "NX_COMPAT", "flag is clear"),
    ("code made writable", writable_code, "no W+X section", ".text"),
    ("NO_SEH cleared", clear_no_seh, "NO_SEH", "neither"),
    ("load config without handler table", load_config_without_handler_table, "NO_SEH", "neither"),
    ("SafeSEH table instead of NO_SEH", safe_seh_table_instead, None, None),
]


class Scratch(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kovrane-hardening-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def copy(self, relative, change=None, name=None):
        with open(os.path.join(ARGS.package, relative), "rb") as handle:
            data = handle.read()
        if change is not None:
            patch = Patch(data)
            change(patch)
            data = bytes(patch.data)
        path = os.path.join(self.folder, name or os.path.basename(relative))
        with open(path, "wb") as handle:
            handle.write(data)
        return path


class ClearedFlags(Scratch):
    def test_each_cleared_flag_is_named_alone(self):
        for binary in ("bin/KOVRANE.dll", "bin/kovrane-host.exe"):
            self.assertEqual(pe_hardening.problems(self.copy(binary)), [], binary)
            for what, change, missing, reason in CASES:
                with self.subTest(binary=binary, change=what):
                    found = pe_hardening.problems(self.copy(binary, change))
                    if missing is None:
                        self.assertEqual(found, [])
                    else:
                        self.assertEqual(len(found), 1, found)
                        self.assertTrue(found[0].startswith("lacks %s (" % missing), found)
                        self.assertIn(reason, found[0])

    def test_the_safe_seh_table_is_what_stands_in_for_no_seh(self):
        result = pe_hardening.examine_file(self.copy("bin/KOVRANE.dll", safe_seh_table_instead))
        self.assertEqual(result["NO_SEH"], (True, "SafeSEH table"))
        self.assertEqual(result["load config"], (True, "72 bytes"))

    def test_a_folder_run_names_the_file_and_the_flag_and_fails(self):
        good = self.copy("bin/KOVRANE.dll")
        bad = self.copy("sim/simhub.dll", clear_nx)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = pe_hardening.main([self.folder])
        lines = output.getvalue().splitlines()
        self.assertEqual(status, 1)
        self.assertIn("%s: lacks NX_COMPAT (the NX_COMPAT flag is clear)" % bad, lines)
        self.assertFalse([line for line in lines if line.startswith(good)], lines)
        self.assertEqual(lines[-1], "pe_hardening: 2 files, 1 missing")


class OutsideTheRules(Scratch):
    def test_a_program_built_without_the_rules_lacks_the_guard_and_no_seh(self):
        found = pe_hardening.problems(ARGS.plain)
        self.assertEqual([line.split(" (")[0] for line in found], ["lacks NO_SEH", "lacks stack guard"])

    def test_what_is_no_image_is_named_so(self):
        with open(os.path.join(ARGS.package, "bin", "KOVRANE.dll"), "rb") as handle:
            driver = handle.read()
        cases = {
            "text.dll": b"not an image\n",
            "empty.dll": b"",
            "truncated.dll": driver[:0x90],
            "no-pe-signature.exe": driver[:0x3C] + struct.pack("<I", 0x40) + b"NE\0\0" + driver[0x44:],
        }
        for name, data in cases.items():
            with self.subTest(file=name):
                path = os.path.join(self.folder, name)
                with open(path, "wb") as handle:
                    handle.write(data)
                found = pe_hardening.problems(path)
                self.assertEqual(len(found), 1)
                self.assertTrue(found[0].startswith("is no 32-bit Windows image"), found)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--package", required=True)
    parser.add_argument("--plain", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
