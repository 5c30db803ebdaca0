#!/usr/bin/env python3
"""Checks a plug-in DLL's export and import tables as the player will meet them.

The player finds the plug-in by one plain export name and loads it into its
own process, where only the system's DLLs can be counted on: a plug-in that
needs libstdc++-6.dll or libwinpthread-1.dll does not load on a user's machine.

    check_dll_tables.py --objdump OBJDUMP --machine i386|x86-64 --export NAME [--export NAME ...] DLL
    check_dll_tables.py --self-test

Reads `objdump -p` and fails when the export set differs from the expected
names (a decorated name such as _name or name@0 counts as a difference), or
when an imported DLL is not a system DLL.
"""
import argparse
import re
import subprocess
import sys

# The system DLLs a plug-in may import (lower case). The C runtime comes from
# msvcrt or the UCRT's api sets.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "wininet.dll", "ole32.dll",
    "oleaut32.dll", "comctl32.dll", "shell32.dll", "shlwapi.dll",
    "advapi32.dll", "windowscodecs.dll", "msvcrt.dll", "ucrtbase.dll",
    "msimg32.dll", "xmllite.dll", "ws2_32.dll", "comdlg32.dll", "uxtheme.dll",
    "bcrypt.dll", "ntdll.dll",
}
SYSTEM_PREFIXES = ("api-ms-win-crt-", "api-ms-win-core-")

MACHINE_FORMATS = {"i386": "pei-i386", "x86-64": "pei-x86-64"}


def parse(text):
    """Returns (file format, export names, imported DLL names) of objdump -p output."""
    fmt = None
    m = re.search(r"file format (\S+)", text)
    if m:
        fmt = m.group(1)
    imports = [name for name in re.findall(r"^\s*DLL Name:\s*(\S+)\s*$", text, re.M)]
    exports = []
    # The export table lists "[Ordinal/Name Pointer] Table" rows like
    #   [   0] winampGetMediaLibraryPlugin
    # (older binutils: "\t[   0] +base[   1] 0000 name").
    in_names = False
    for line in text.splitlines():
        if re.match(r"^\[Ordinal/Name Pointer\] Table", line.strip()) or "[Ordinal/Name Pointer] Table" in line:
            in_names = True
            continue
        if in_names:
            m = re.match(r"^\s*\[\s*\d+\]\s+(?:\+base\[\s*\d+\]\s+[0-9a-fA-F]+\s+)?(\S+)\s*$", line)
            if m:
                exports.append(m.group(1))
            elif line.strip() == "" and exports:
                in_names = False
    return fmt, exports, imports


def verdict(text, machine, expected_exports):
    """Returns the list of faults found; empty when the DLL is fit to load."""
    faults = []
    fmt, exports, imports = parse(text)
    want_fmt = MACHINE_FORMATS[machine]
    if fmt != want_fmt:
        faults.append(f"file format {fmt}, expected {want_fmt}")
    if sorted(exports) != sorted(expected_exports):
        faults.append(f"exports {sorted(exports)}, expected exactly {sorted(expected_exports)}")
    if not imports:
        faults.append("no import table found (unreadable objdump output?)")
    for dll in imports:
        low = dll.lower()
        if low not in SYSTEM_DLLS and not low.startswith(SYSTEM_PREFIXES):
            faults.append(f"imports {dll}, which is not a system DLL")
    return faults


def objdump_text(exports, imports, fmt="pei-i386"):
    """A small objdump -p excerpt for the self-test."""
    lines = [f"ml_tapehound.dll:     file format {fmt}", ""]
    for dll in imports:
        lines += ["", f"\tDLL Name: {dll}", "\tvma:  Hint/Ord Member-Name Bound-To", "\t1234\t  12  Foo"]
    lines += ["", "There is an export table in .edata at 0x6ec8d000", "",
              "[Ordinal/Name Pointer] Table"]
    for i, name in enumerate(exports):
        lines.append(f"\t[{i:4d}] {name}")
    lines += ["", "The Function Table (interpreted .pdata section contents)"]
    return "\n".join(lines) + "\n"


def self_test():
    entry = ["winampGetMediaLibraryPlugin"]
    good_imports = ["KERNEL32.dll", "USER32.dll", "msvcrt.dll", "api-ms-win-crt-runtime-l1-1-0.dll"]
    cases = [
        # (what, objdump text, machine, expected to pass)
        ("a fit DLL", objdump_text(entry, good_imports), "i386", True),
        ("a fit 64-bit DLL", objdump_text(entry, good_imports, "pei-x86-64"), "x86-64", True),
        ("the wrong machine", objdump_text(entry, good_imports, "pei-x86-64"), "i386", False),
        ("a leading underscore", objdump_text(["_winampGetMediaLibraryPlugin"], good_imports), "i386", False),
        ("stdcall decoration", objdump_text(["winampGetMediaLibraryPlugin@0"], good_imports), "i386", False),
        ("no export", objdump_text([], good_imports), "i386", False),
        ("an extra export", objdump_text(entry + ["_ZN8nAppMain6OnInitEv"], good_imports), "i386", False),
        ("libstdc++", objdump_text(entry, good_imports + ["libstdc++-6.dll"]), "i386", False),
        ("libgcc", objdump_text(entry, good_imports + ["libgcc_s_dw2-1.dll"]), "i386", False),
        ("winpthread", objdump_text(entry, good_imports + ["libwinpthread-1.dll"]), "i386", False),
        ("no import table", objdump_text(entry, []), "i386", False),
        ("garbage", "not objdump output at all\n", "i386", False),
    ]
    failed = 0
    for what, text, machine, should_pass in cases:
        faults = verdict(text, machine, entry)
        if (not faults) != should_pass:
            failed += 1
            print(f"SELF-TEST FAILED: {what}: expected {'pass' if should_pass else 'fault'}, got {faults}")
    print(f"self-test: {len(cases) - failed} of {len(cases)} cases right")
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("--objdump")
    ap.add_argument("--machine", choices=sorted(MACHINE_FORMATS))
    ap.add_argument("--export", action="append", default=[])
    ap.add_argument("dll", nargs="?")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    if not (args.objdump and args.machine and args.dll and args.export):
        ap.error("--objdump, --machine, --export and the DLL are needed")
    text = subprocess.run([args.objdump, "-p", args.dll], check=True, capture_output=True, text=True).stdout
    faults = verdict(text, args.machine, args.export)
    fmt, exports, imports = parse(text)
    print(f"{args.dll}: {fmt}; exports {exports}; imports {imports}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
