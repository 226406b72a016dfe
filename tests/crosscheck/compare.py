#!/usr/bin/env python3
"""Compares what the driver observed on Linux with what it observed on Windows.

    compare.py <catalog.txt> <Linux output> <Windows output>

Both outputs must hold the observations of JNI_OnLoad and of every wrapper of
the catalog at levels 5 and 6, report no broken JNI rule, and agree line for
line. The one thing
normalised is how the C run times print "%p" in the library's log lines:
glibc writes 0x8000b0, mingw-w64's 00000000008000b0 (and (nil) against
0000000000000000); the Windows form is rewritten to the Linux one.
The references printed are the fake JVM's handles, the same on both.

Prints "ok   ..." or "FAIL ..." per check (the differing lines of the first
wrappers that differ come before the FAIL line that names them all); exits 1
when a check fails.
"""
import difflib
import re
import sys

# A "%p" of the Windows run time: 16 hexadecimal digits, alone (nothing else
# the library logs is that long).
WINDOWS_POINTER = re.compile(rb"(?<![0-9A-Za-z])[0-9A-Fa-f]{16}(?![0-9A-Za-z])")
LOG = b": log "
SHOWN = 3  # wrappers whose differing lines are printed,
LINES = 6  # and how many of each


def linux_pointer(match):
    value = int(match.group(0), 16)
    return b"(nil)" if value == 0 else b"0x%x" % value


def normalised(line):
    at = line.find(LOG)
    if at < 0:
        return line, 0
    head, tail = line[:at + len(LOG)], line[at + len(LOG):]
    tail, count = WINDOWS_POINTER.subn(linux_pointer, tail)
    return head + tail, count


def owner(line):
    """The wrapper a line belongs to: the first word of its scope."""
    return line.split(b" ", 1)[0].split(b":", 1)[0].decode("latin-1")


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def by_owner(lines):
    groups = {}
    for line in lines:
        groups.setdefault(owner(line), []).append(line)
    return groups


def coverage(name, lines, wrappers):
    """Problems with what one output covers."""
    problems = []
    levels = {}
    for line in lines:
        words = line.split(b" ", 2)
        if len(words) > 1 and words[1] in (b"L5", b"L6"):
            levels.setdefault(words[0].decode("latin-1"), set()).add(words[1])
    missing = [w for w in wrappers if levels.get(w) != {b"L5", b"L6"}]
    if missing:
        problems.append(f"{name}: {len(missing)} wrappers not observed at both levels, first {missing[0]}")
    extra = sorted(set(levels) - set(wrappers))
    if extra:
        problems.append(f"{name}: wrappers not in the catalog: {', '.join(extra[:5])}")
    if not any(line.startswith(b"JNI_OnLoad ") for line in lines):
        problems.append(f"{name}: no observation of JNI_OnLoad")
    if not lines or not lines[-1].startswith(b"summary: "):
        problems.append(f"{name}: the output does not end with the driver's summary (it stopped early?)")
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    catalog, linux_path, windows_path = argv
    with open(catalog) as f:
        wrappers = [l.split("|", 1)[0] for l in f if l.strip() and not l.startswith("#")]
    linux = read(linux_path)
    windows = []
    renderings = 0
    for line in read(windows_path):
        line, n = normalised(line)
        windows.append(line)
        renderings += n

    failed = False
    problems = coverage("Linux", linux, wrappers) + coverage("Windows", windows, wrappers)
    if problems:
        failed = True
        print("FAIL the outputs cover every wrapper of the catalog and JNI_OnLoad")
        for p in problems:
            print("     " + p)
    else:
        print(f"ok   both outputs cover JNI_OnLoad and all {len(wrappers)} wrappers of the catalog at levels 5 and 6")

    # The proxy's rule checks and the fake JVM's record of misuse, on either side.
    broken = [l for l in linux + windows if b": jni rule broken: " in l or b": jni misuse: " in l]
    if broken:
        failed = True
        for l in broken[:5]:
            print("     " + l.decode("latin-1")[:240])
        print(f"FAIL the calls keep the JNI rules: {len(broken)} lines report a broken rule or a misuse")
    else:
        print("ok   no call broke a JNI rule or misused the fake JVM, on either side")

    if linux == windows:
        print(f"ok   Linux and Windows agree on all {len(linux)} observation lines "
              f"({renderings} %p renderings normalised)")
    else:
        failed = True
        left, right = by_owner(linux), by_owner(windows)
        order = list(left) + [o for o in right if o not in left]
        differing = [o for o in order if left.get(o) != right.get(o)]
        named = [o for o in differing if o != "summary"]
        # the first differences, then the verdict, which stays the last line
        for o in named[:SHOWN]:
            diff = difflib.unified_diff([l.decode("latin-1") for l in left.get(o, [])],
                                        [l.decode("latin-1") for l in right.get(o, [])],
                                        "linux", "windows", n=0, lineterm="")
            shown = [d for d in diff if not d.startswith(("---", "+++", "@@"))]
            for d in shown[:LINES]:
                print("     " + d[:240])
            if len(shown) > LINES:
                print(f"     ... {len(shown) - LINES} more differing lines for {o}")
        print(f"FAIL Linux and Windows differ for {len(named)} of {len(wrappers) + 1} "
              f"(the {len(wrappers)} wrappers and JNI_OnLoad): "
              + ", ".join(named[:20]) + (" ..." if len(named) > 20 else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
