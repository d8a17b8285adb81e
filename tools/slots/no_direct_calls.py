#!/usr/bin/env python3
"""Fails when an object file calls a public function of the library directly.

    no_direct_calls.py --nm NM [--cc GCC] OBJECT...

An application reaches the library only through the slots of interface
"main": none of the objects may refer to a function that include/varnel/
declares (decltype and the slot constants make no reference). The
demonstration's objects are checked so (the demo_by_slots test)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import assign  # noqa: E402


def main():
    args = sys.argv[1:]
    nm, cc = None, "gcc"
    while args and args[0].startswith("--"):
        opt, value, args = args[0], args[1], args[2:]
        if opt == "--nm":
            nm = value
        elif opt == "--cc":
            cc = value
        else:
            sys.exit("unknown option " + opt)
    if not nm or not args:
        sys.exit(__doc__)
    public = {name for _, _, name, _ in assign.declared(cc)}
    found = []
    for obj in args:
        run = subprocess.run([nm, "--undefined-only", obj], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(run.stderr)
        for line in run.stdout.splitlines():
            sym = line.split()[-1]
            if sym in public:
                found.append("%s calls %s directly" % (os.path.basename(obj), sym))
    if found:
        sys.exit("\n".join(found))


if __name__ == "__main__":
    main()
