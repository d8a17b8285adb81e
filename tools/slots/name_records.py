#!/usr/bin/env python3
"""Turns slot records that still carry a bare number into named ones.

    TAMZEL_SLOT(4156, VARNEL_shutdown);  ->  TAMZEL_SLOT(VARNEL_shutdown, VARNEL_shutdown);

For each such record in src/, crypto/, ssl/ and providers/ it adds the row
"number function implemented" to src/slots.txt (the function's name with _2,
_3, ... when the name is taken, the name of the row when the slot already has
one, if it is the function's), rewrites the record and regenerates
include/internal/slot_table.h. A number on a fixed or retired slot, or on a
slot whose row names another function, is refused. Check the names it chose
against the functions the slots export before committing."""
import os
import re
import subprocess
import sys

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DATA = os.path.join(TOP, "src", "slots.txt")
RECORD = re.compile(r"^(TAMZEL_SLOT(?:_PLAIN)?)\((\d+), ([A-Za-z_][A-Za-z0-9_:]*)\);$", re.M)


def main():
    with open(DATA, encoding="ascii") as f:
        lines = f.read().splitlines()
    by_slot, names, blocked = {}, set(), set()
    for line in lines:
        f = line.split("#", 1)[0].split()
        if len(f) != 3:
            continue
        first, _, last = f[0].partition("-")
        for s in range(int(first), int(last or first) + 1):
            if f[2] == "implemented":
                by_slot[s] = f[1]
            else:
                blocked.add(s)
        names.add(f[1])

    added, rewritten = {}, {}
    for folder in ("src", "crypto", "ssl", "providers"):
        for root, _, files in os.walk(os.path.join(TOP, folder)):
            for name in sorted(files):
                if not name.endswith((".cc", ".h")):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, TOP)
                with open(path, encoding="utf-8") as f:
                    text = f.read()

                def named(m):
                    slot, fn = int(m.group(2)), m.group(3).split("::")[-1]
                    if slot in blocked:
                        sys.exit("%s: slot %d is fixed or retired; nothing changed" % (rel, slot))
                    if slot in by_slot:
                        row = by_slot[slot]
                        if row != fn and not re.fullmatch(re.escape(fn) + r"_\d+", row):
                            sys.exit("%s: slot %d is already %s, not %s; nothing changed" % (rel, slot, row, fn))
                    else:
                        cand, k = fn, 1
                        while cand in names:
                            k += 1
                            cand = "%s_%d" % (fn, k)
                        by_slot[slot] = added[slot] = cand
                        names.add(cand)
                    return "%s(%s, %s);" % (m.group(1), by_slot[slot], m.group(3))

                new = RECORD.sub(named, text)
                if new != text:
                    rewritten[path] = new

    for path, text in rewritten.items():
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        print("named the records of", os.path.relpath(path, TOP))
    if added:
        rows = [(int(l.split()[0].partition("-")[0]), l) if l.split() and not l.startswith("#") else (None, l)
                for l in lines]
        out, pending = [], sorted(added.items())
        for key, line in rows:
            while pending and key is not None and pending[0][0] < key:
                s, n = pending.pop(0)
                out.append("%-10s %-44s %s" % (s, n, "implemented"))
            out.append(line)
        out += ["%-10s %-44s %s" % (s, n, "implemented") for s, n in pending]
        with open(DATA, "w", encoding="ascii") as f:
            f.write("\n".join(out) + "\n")
        for s, n in sorted(added.items()):
            print("added row %d %s" % (s, n))
    subprocess.check_call([sys.executable, os.path.join(TOP, "tools", "slots", "gen_slots.py")])


if __name__ == "__main__":
    main()
