#!/usr/bin/env python3
"""Gives every public function a slot of interface "main".

    python3 tools/slots/assign.py            # after adding public functions
    python3 tools/slots/assign.py --check    # what the slot_coverage test runs

The functions are those the C compiler sees declared in include/varnel/*.h
(gcc -aux-info over every header; --cc names another gcc). Each must be
either the name of a row of src/slots.txt or listed, with its reason, in
src/slots_not_reached.txt. For a declared function with neither, the tool
appends a row "number name given", taking the lowest slot that no row holds
(fixed, retired, implemented, given or kept rows all hold theirs), in the
order of the headers' names and then of the declarations. Rows once written
never move, so a slot keeps its function from build to build; new functions
only add rows.

A given row's record is generated: src/frame/slot_records/<header>.cc holds
TAMZEL_SLOT(name, name) for every given function declared in <header>.h. The
tool rewrites those files and include/internal/slot_table.h (through
gen_slots.py). With --check it changes nothing and fails when a declared
function has no row, a given row or a listed name is no longer declared, a
name is both listed and a row, or a generated file differs from what the
data gives.

A function that a header declares before the library defines it cannot
have a record yet (the record would not link). With --archive LIB (the
built libtamzel.a; --nm names the nm to read it with) the tool lists such a
function in src/slots_not_reached.txt as "not built yet" instead of giving
it a slot, and gives a listed one its slot once the archive defines it.
With --check and --archive it also fails when a "not built yet" function is
defined by now or a given slot's function is not.

Rows of kind implemented are placed by a TAMZEL_SLOT record in the
implementing file (a function with a slot number of its own, an entry
written by hand); given rows are for everything else."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_slots  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HEADERS = os.path.join(TOP, "include", "varnel")
DATA = gen_slots.DATA
NOT_REACHED = os.path.join(TOP, "src", "slots_not_reached.txt")
RECORDS = os.path.join(TOP, "src", "frame", "slot_records")
FIRST_FREE = 9
NOT_BUILT = "not built yet"
# Interface "main" has a fixed number of slots: once every live one is held,
# a new function is listed as unreachable instead of taking a retired one.
FULL = "no free slot: every live slot of interface \"main\" is held"


def use_top(top):
    """Works on the tree at top instead of this one (the tool's own test)."""
    global TOP, HEADERS, DATA, NOT_REACHED, RECORDS
    TOP = os.path.abspath(top)
    HEADERS = os.path.join(TOP, "include", "varnel")
    DATA = gen_slots.DATA = os.path.join(TOP, "src", "slots.txt")
    gen_slots.OUT = os.path.join(TOP, "include", "internal", "slot_table.h")
    NOT_REACHED = os.path.join(TOP, "src", "slots_not_reached.txt")
    RECORDS = os.path.join(TOP, "src", "frame", "slot_records")


AUX = re.compile(r"^/\* (.*?):(\d+):\w+ \*/ (.*);")
# The name: the first word before a parenthesis, or the one after "(*" in
# a function that returns a function pointer.
FN_POINTER = re.compile(r"^[^(]*\(\*(\w+) \(")
FUNCTION = re.compile(r"^[^(]*?(\w+) \(")
BY_TYPE = re.compile(r"^[^(]* \**(\w+)$")  # declared with a function type


def declared(cc):
    """[(header, line, name, static)] in header order, each name once."""
    headers = sorted(h for h in os.listdir(HEADERS) if h.endswith(".h"))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "all.c")
        aux = os.path.join(tmp, "aux.txt")
        with open(src, "w", encoding="ascii") as f:
            for h in headers:
                f.write('#include "varnel/%s"\n' % h)
        run = subprocess.run([cc, "-x", "c", "-std=c11", "-fsyntax-only", "-I", os.path.join(TOP, "include"),
                              "-aux-info", aux, src], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("the public headers do not compile as C:\n" + run.stderr)
        with open(aux, encoding="utf-8") as f:
            lines = f.read().splitlines()
    seen, out = set(), []
    for line in lines:
        m = AUX.match(line)
        if not m:
            continue
        path, number, text = m.group(1), int(m.group(2)), m.group(3)
        name = FN_POINTER.match(text) or FUNCTION.match(text) or BY_TYPE.match(text)
        if not name:
            sys.exit("cannot read the declaration " + line)
        name = name.group(1)
        if os.path.dirname(os.path.abspath(path)) != HEADERS or name in seen:
            continue
        seen.add(name)
        out.append((os.path.basename(path), number, name, text.startswith("static")))
    order = {h: i for i, h in enumerate(headers)}
    out.sort(key=lambda d: (order[d[0]], d[1]))
    return out


def read_not_reached():
    """{name: reason} of src/slots_not_reached.txt ("name  reason", # comments)."""
    listed = {}
    with open(NOT_REACHED, encoding="ascii") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, reason = line.partition(" ")
            if not gen_slots.NAME.match(name) or not reason.strip():
                sys.exit("src/slots_not_reached.txt:%d: want a name and its reason" % n)
            if name in listed:
                sys.exit("src/slots_not_reached.txt:%d: %s listed twice" % (n, name))
            listed[name] = reason.strip()
    return listed


def defined_in(archive, nm):
    """The functions the archive defines."""
    run = subprocess.run([nm, "--defined-only", archive], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(run.stderr)
    out = set()
    for line in run.stdout.splitlines():
        f = line.split()
        if len(f) == 3 and f[1] in "TW":
            out.add(f[2])
    return out


def rewrite_not_reached(drop, add):
    """Drops the lines of the names in drop and appends "name  not built yet" lines."""
    with open(NOT_REACHED, encoding="ascii") as f:
        lines = f.read().splitlines()
    out = [l for l in lines if l.split("#", 1)[0].split()[:1] not in ([n] for n in drop)]
    out += ["%-15s %s" % (name, NOT_BUILT) for name in add]
    write_file(NOT_REACHED, "\n".join(out) + "\n")


def append_not_reached(names, reason):
    """Appends "name  reason" lines for names that get no slot."""
    with open(NOT_REACHED, encoding="ascii") as f:
        text = f.read()
    text += "".join("%-15s %s\n" % (name, reason) for name in names)
    write_file(NOT_REACHED, text)


def read_table():
    rows = list(gen_slots.read_rows())
    held = set()
    for _, first, last, _, _ in rows:
        held.update(range(first, last + 1))
    return rows, held


def append_rows(new):
    """Inserts the rows (slot, name) into src/slots.txt in number order."""
    with open(DATA, encoding="ascii") as f:
        lines = f.read().splitlines()
    new = sorted(new)
    out, i = [], 0

    def number_of(line):
        f = line.split("#", 1)[0].split()
        return int(f[0].split("-")[0]) if len(f) == 3 else None

    for line in lines:
        at = number_of(line)
        while at is not None and i < len(new) and new[i][0] < at:
            out.append(row_text(*new[i]))
            i += 1
        out.append(line)
    out += [row_text(*r) for r in new[i:]]
    write_file(DATA, "\n".join(out) + "\n")


def write_file(path, text):
    """Replaces the file at once, so a build running meanwhile never reads half of it."""
    tmp = path + ".new"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, path)


def row_text(slot, name):
    return "%-10d %-44s given" % (slot, name)


def records(rows, decl):
    """{file name: text} of the generated record files."""
    header_of = {name: h for h, _, name, _ in decl}
    by_header = {}
    for _, first, _, name, kind in rows:
        if kind == "given" and name in header_of:
            by_header.setdefault(header_of[name], []).append((first, name))
    files = {}
    for h, entries in sorted(by_header.items()):
        text = [
            "// Generated by tools/slots/assign.py from src/slots.txt; do not edit.",
            "// The records of the given slots whose functions varnel/%s declares." % h,
            '#include "varnel/%s"' % h,
            '#include "internal/slots.h"',
            "",
        ]
        text += ["TAMZEL_SLOT(%s, %s);" % (name, name) for _, name in sorted(entries)]
        files[h[:-2] + ".cc"] = "\n".join(text) + "\n"
    return files


def main():
    args = sys.argv[1:]
    check = "--check" in args

    def option(name, default=None):
        return args[args.index(name) + 1] if name in args else default

    cc, nm, archive = option("--cc", "gcc"), option("--nm", "nm"), option("--archive")
    if "--top" in args:
        use_top(option("--top"))
    if not shutil.which(cc):
        sys.exit("no C compiler %s (give one with --cc)" % cc)

    decl = declared(cc)
    names = {name for _, _, name, _ in decl}
    listed = read_not_reached()
    rows, held = read_table()
    row_names = {name for _, _, _, name, _ in rows if name}
    defined = defined_in(archive, nm) if archive else None
    not_built = {n for n, reason in listed.items() if reason.startswith(NOT_BUILT)}

    problems = []
    for name in sorted(set(listed) - names):
        problems.append("%s is listed as not reached but no public header declares it" % name)
    for name in sorted(set(listed) & row_names):
        problems.append("%s is listed as not reached and has a row" % name)
    for _, first, _, name, kind in rows:
        if kind == "given" and name not in names:
            problems.append("slot %d: %s is no longer declared (retire the slot: make the row retired)" % (first, name))
    missing = [d for d in decl if d[2] not in row_names and d[2] not in listed]

    if check:
        for h, line, name, _ in missing:
            problems.append("%s:%d: %s has no slot (run tools/slots/assign.py)" % (h, line, name))
        if defined is not None:
            for name in sorted(not_built & defined):
                problems.append("%s is built now: run tools/slots/assign.py --archive <libtamzel.a>" % name)
            for _, first, _, name, kind in rows:
                if kind == "given" and name in names and name not in defined:
                    problems.append("slot %d: the library does not define %s" % (first, name))
        want = records(rows, decl)
        have = {}
        if os.path.isdir(RECORDS):
            for f in os.listdir(RECORDS):
                with open(os.path.join(RECORDS, f), encoding="ascii") as fh:
                    have[f] = fh.read()
        if want != have:
            problems.append("src/frame/slot_records/ does not match src/slots.txt (run tools/slots/assign.py)")
        if problems:
            sys.exit("\n".join(problems))
        return

    if problems:
        sys.exit("\n".join(problems))
    built_now, wait = [], []
    if defined is not None:
        built_now = sorted(not_built & defined)
        missing = [d for d in decl if d[2] not in row_names and (d[2] not in listed or d[2] in built_now)]
        wait = [d[2] for d in missing if d[2] not in defined and not d[3]]
        missing = [d for d in missing if d[2] not in wait]
        if built_now or wait:
            rewrite_not_reached(built_now, wait)
    new, full, slot = [], [], FIRST_FREE
    for h, line, name, static in missing:
        if static:
            sys.exit("%s:%d: %s is defined in the header: list it in src/slots_not_reached.txt" % (h, line, name))
        while slot in held:
            slot += 1
        if slot >= gen_slots.SLOTS:
            full.append(name)
            continue
        held.add(slot)
        new.append((slot, name))
    if full:
        append_not_reached(full, FULL)
    if new:
        append_rows(new)
        rows, _ = read_table()
    os.makedirs(RECORDS, exist_ok=True)
    want = records(rows, decl)
    for f in os.listdir(RECORDS):
        if f not in want:
            os.remove(os.path.join(RECORDS, f))
    for f, text in want.items():
        path = os.path.join(RECORDS, f)
        old = None
        if os.path.exists(path):
            with open(path, encoding="ascii") as fh:
                old = fh.read()
        if old != text:
            write_file(path, text)
    table = gen_slots.render()
    with open(gen_slots.OUT, encoding="ascii") as f:
        if f.read() != table:
            write_file(gen_slots.OUT, table)
    for s, name in new:
        print("%d %s" % (s, name))
    for name in wait:
        print("%s: not built yet, listed in src/slots_not_reached.txt" % name)
    for name in full:
        print("%s: no free slot left, listed in src/slots_not_reached.txt" % name)
    print("%d slots given" % len(new), file=sys.stderr)


if __name__ == "__main__":
    main()
