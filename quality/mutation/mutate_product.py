#!/usr/bin/env python3
"""The mutation run: how many small faults in the driver's code its tests catch.

Copies the tracked files of the tree into a scratch folder, builds it there
once, and then, one mutant at a time, changes one place of the product's code
(an operator, a constant, a call or a return taken away), rebuilds KOVRANE.dll
alone, and runs the driver's tests (CTest product.*) under wine in the scratch
build's own prefix. A mutant that a test catches is killed; one that every test
passes survives and is listed. The working tree is never touched.

  quality/mutation/mutate_product.py                      every mutant (long)
  quality/mutation/mutate_product.py --sample 40 --seed 7 40 of them, drawn by seed 7
  quality/mutation/mutate_product.py --files product/backends/board_backend.cpp --list
  quality/mutation/mutate_product.py --keep /tmp/mut      reuse a scratch copy built before

Exit status: 0 when the run was made (survivors are a result, not an error),
1 when it could not be made (the scratch build or the unmutated tests fail),
2 for a bad argument.
"""

import argparse
import fnmatch
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_FILES = ["product/*/*.cpp", "product/*/*.h"]
TESTS = r"^product\."
NOT_TESTS = r"^product\.layers\."  # the layer check compiles probes; it does not run the DLL


class Mutant:
    def __init__(self, path, line, kind, before, after):
        self.path, self.line, self.kind, self.before, self.after = path, line, kind, before, after

    def title(self):
        return f"{self.path}:{self.line} {self.kind}: {self.before.strip()}  =>  {self.after.strip()}"


# Operator swaps, each a regular expression of one occurrence and its stand-in.
# Spaces around the comparison operators keep template brackets and shifts out.
OPERATORS = [
    ("==", r" == ", " != "),
    ("!=", r" != ", " == "),
    ("<=", r" <= ", " < "),
    (">=", r" >= ", " > "),
    ("<", r" < ", " <= "),
    (">", r" > ", " >= "),
    ("&&", r" && ", " || "),
    ("||", r" \|\| ", " && "),
    ("!", r"(?<![\w)\]])!(?=[\w(])", ""),
    ("+", r" \+ ", " - "),
    ("-", r" - ", " + "),
]
CONSTANT = re.compile(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d+)(u|U|ul|UL)?(?![\w.])")
RETURN_BOOL = re.compile(r"\breturn (true|false);")
CALL_STATEMENT = re.compile(r"^\s*(?!return\b|if\b|while\b|for\b|switch\b|case\b|else\b|delete\b)"
                            r"[A-Za-z_][\w:.>\-]*(\.|->)?[\w:]*\(.*\);\s*$")
RETURN_STATEMENT = re.compile(r"^\s*return\b[^;]*;\s*$")
SKIPPED_LINE = re.compile(r"^\s*(#|//|static_assert|\*|/\*)|\bstatic_assert\b|\btemplate\b|\boperator\b")


def code_part(line):
    """The line without its comment and string literals' insides (positions kept)."""
    out, quote, i = [], None, 0
    while i < len(line):
        c = line[i]
        if quote:
            out.append(c if c == quote else " ")
            if c == "\\":
                out.append(" ")
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


def mutants_of(path, text):
    lines = text.split("\n")
    found = []
    in_block_comment = False
    for number, line in enumerate(lines, start=1):
        stripped = line.strip()
        if in_block_comment:
            in_block_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_block_comment = "*/" not in stripped
            continue
        if not stripped or SKIPPED_LINE.search(line):
            continue
        code = code_part(line)
        for kind, pattern, replacement in OPERATORS:
            for match in re.finditer(pattern, code):
                after = line[:match.start()] + replacement + line[match.end():]
                found.append(Mutant(path, number, kind, line, after))
        for match in CONSTANT.finditer(code):
            literal = match.group(1)
            value = int(literal, 0)
            bumped = (hex(value + 1) if literal.lower().startswith("0x") else str(value + 1))
            after = line[:match.start(1)] + bumped + line[match.end(1):]
            found.append(Mutant(path, number, "constant", line, after))
        for match in RETURN_BOOL.finditer(code):
            flipped = "false" if match.group(1) == "true" else "true"
            after = line[:match.start(1)] + flipped + line[match.end(1):]
            found.append(Mutant(path, number, "return value", line, after))
        if CALL_STATEMENT.match(code) and "=" not in code.split("(")[0]:
            found.append(Mutant(path, number, "call removed", line, re.sub(r"\S.*", ";", line, count=1)))
        if RETURN_STATEMENT.match(code):
            found.append(Mutant(path, number, "return removed", line, re.sub(r"\S.*", ";", line, count=1)))
    return found


def tracked_files(source):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], check=True, capture_output=True).stdout
    return [name for name in listed.decode().split("\0") if name]


def copy_tree(source, target):
    for name in tracked_files(source):
        origin = os.path.join(source, name)
        if not os.path.isfile(origin):
            continue  # a file deleted but not yet committed
        os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
        shutil.copy2(origin, os.path.join(target, name))


def run(command, cwd, env=None, timeout=None, quiet=True):
    """Runs a command in a process group of its own; (exit status, output), None on timeout."""
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, text=True, errors="replace")
    try:
        output, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return None, ""
    if not quiet:
        sys.stdout.write(output)
    return process.returncode, output


class Scratch:
    def __init__(self, folder, jobs):
        self.src = os.path.join(folder, "src")
        self.prefix = os.path.join(self.src, "build", "release", "wineprefix")
        self.jobs = jobs
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")

    def wine(self, action):
        run(["scripts/wine-prefix.sh", action, self.prefix], self.src, self.env)

    def build(self, target=None):
        command = ["cmake", "--build", "--preset", "release"]
        if target:
            command += ["--target", target]
        return run(command, self.src, self.env)[0] == 0

    def test(self, timeout):
        command = ["ctest", "--preset", "release", "-j", str(self.jobs), "-R", TESTS, "-E", NOT_TESTS,
                   "--stop-on-failure", "--output-on-failure"]
        status, output = run(command, self.src, self.env, timeout)
        if status is None:
            return "timeout", ""
        failed = (re.findall(r"Test\s+#\d+: (\S+) \.*\s*\*+(?:Failed|Exception|Timeout)", output)
                  or re.findall(r"\d+ - (\S+) \(", output))
        return ("passed" if status == 0 else "failed"), (failed[0] if failed else "")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="examples:\n  %(prog)s --sample 40 --seed 7\n  %(prog)s --files 'product/backends/*' --list",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--files", nargs="+", default=DEFAULT_FILES, metavar="GLOB",
                        help="the product files to mutate, as globs from the top of the tree")
    parser.add_argument("--sample", type=int, metavar="N", help="test N mutants drawn at random, not all")
    parser.add_argument("--seed", type=int, default=1, help="the seed of the draw (default 1)")
    parser.add_argument("--jobs", type=int, default=8, help="tests run side by side (default 8)")
    parser.add_argument("--keep", metavar="FOLDER",
                        help="the scratch folder, kept after the run and reused (built once) by the next")
    parser.add_argument("--list", action="store_true", help="only list the mutants, build and run nothing")
    args = parser.parse_args()
    if args.sample is not None and args.sample <= 0:
        parser.error("--sample takes a count above 0")

    sources = sorted({name for name in tracked_files(ROOT) if name.startswith("product/")
                      and any(fnmatch.fnmatch(name, pattern) for pattern in args.files)})
    if not sources:
        parser.error("no product file matches --files")
    mutants = []
    for name in sources:
        with open(os.path.join(ROOT, name)) as source:
            mutants += mutants_of(name, source.read())
    chosen = mutants
    if args.sample is not None and args.sample < len(mutants):
        chosen = sorted(random.Random(args.seed).sample(mutants, args.sample),
                        key=lambda m: (m.path, m.line, m.kind))
    print(f"{len(mutants)} mutants in {len(sources)} files; testing {len(chosen)}")
    if args.list:
        for mutant in chosen:
            print("  " + mutant.title())
        return 0

    folder = args.keep or tempfile.mkdtemp(prefix="kovrane-mutation-")
    scratch = Scratch(folder, args.jobs)
    fresh = not os.path.isdir(os.path.join(scratch.src, "build", "release"))
    if os.path.isdir(scratch.src):
        shutil.rmtree(os.path.join(scratch.src, "product"))  # a kept copy takes the product as it is now
    copy_tree(ROOT, scratch.src)
    print(f"scratch copy: {scratch.src}" + (" (building it once)" if fresh else ""))
    if run(["cmake", "--preset", "release"], scratch.src, scratch.env)[0] != 0 or not scratch.build():
        print("the scratch copy does not build", file=sys.stderr)
        return 1
    scratch.wine("start")
    try:
        started = time.monotonic()
        verdict, failed = scratch.test(None)
        baseline = time.monotonic() - started
        if verdict != "passed":
            print(f"the driver's tests fail without a mutant ({failed})", file=sys.stderr)
            return 1
        limit = max(60.0, 4 * baseline)
        print(f"unmutated tests pass in {baseline:.0f} s; a mutant's run is ended after {limit:.0f} s")
        results = {"killed": [], "survived": [], "timeout": [], "stillborn": []}
        for index, mutant in enumerate(chosen, start=1):
            path = os.path.join(scratch.src, mutant.path)
            with open(path) as source:
                original = source.read()
            lines = original.split("\n")
            lines[mutant.line - 1] = mutant.after
            try:
                with open(path, "w") as target:
                    target.write("\n".join(lines))
                if not scratch.build("kovrane"):
                    outcome, detail = "stillborn", "does not build"
                else:
                    verdict, failed = scratch.test(limit)
                    outcome = {"passed": "survived", "failed": "killed", "timeout": "timeout"}[verdict]
                    detail = failed
            finally:
                with open(path, "w") as target:
                    target.write(original)
            if outcome == "timeout":
                scratch.wine("stop")  # a hung test may hold the prefix
                scratch.wine("start")
            results[outcome].append(mutant)
            print(f"[{index}/{len(chosen)}] {outcome:9} {mutant.title()}" + (f"  ({detail})" if detail else ""),
                  flush=True)
        scratch.build("kovrane")
    finally:
        scratch.wine("stop")
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)

    tested = len(chosen) - len(results["stillborn"])
    caught = len(results["killed"]) + len(results["timeout"])
    print(f"\nmutants {len(chosen)}: built {tested}, killed {len(results['killed'])}, "
          f"timed out {len(results['timeout'])}, survived {len(results['survived'])}, "
          f"did not build {len(results['stillborn'])}")
    if tested:
        print(f"mutation score {100.0 * caught / tested:.1f} % of the mutants that built")
    if results["survived"]:
        print("survivors:")
        for mutant in results["survived"]:
            print("  " + mutant.title())
    return 0


if __name__ == "__main__":
    sys.exit(main())
