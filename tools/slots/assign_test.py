#!/usr/bin/env python3
"""The slot tool on a small tree of its own: which slots it gives, in which
order, that given slots stay where they are, and what it refuses.

    assign_test.py [--cc GCC] [--nm NM] [--ar AR]"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "assign.py")
TOOLS = {"cc": "gcc", "nm": "nm", "ar": "ar"}

HEADER_A = """#ifndef A_H
#define A_H
int alpha(void);
int beta(int x);
static inline int gamma_inline(void) { return 0; }
int delta(void);
#endif
"""
HEADER_B = """#ifndef B_H
#define B_H
long epsilon(const char* p);
#endif
"""
SLOTS = """# test table
0 Obtain fixed
1 Release fixed
2 Expunge fixed
3 Clone fixed
4 Reserved fixed
5 tamzel_task_attach fixed
6 tamzel_task_attach_tags fixed
7 tamzel_task_detach fixed
8 tamzel_task_detach_tags fixed
9-10 - retired
11 alpha implemented
12 - kept
"""
NOT_REACHED = """# test list
gamma_inline  defined in the header
"""


class SlotTool(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        for d in ("include/varnel", "include/internal", "src/frame"):
            os.makedirs(os.path.join(self.top, d))
        self.write("include/varnel/a.h", HEADER_A)
        self.write("include/varnel/b.h", HEADER_B)
        self.write("src/slots.txt", SLOTS)
        self.write("src/slots_not_reached.txt", NOT_REACHED)
        self.write("include/internal/slot_table.h", "")
        self.archive = os.path.join(self.top, "lib.a")

    def tearDown(self):
        shutil.rmtree(self.top)

    def write(self, rel, text):
        with open(os.path.join(self.top, rel), "w", encoding="ascii") as f:
            f.write(text)

    def read(self, rel):
        with open(os.path.join(self.top, rel), encoding="ascii") as f:
            return f.read()

    def build(self, *names):
        """An archive that defines the named functions."""
        src = os.path.join(self.top, "defs.c")
        obj = os.path.join(self.top, "defs.o")
        with open(src, "w", encoding="ascii") as f:
            f.write("".join("void %s(void) {}\n" % n for n in names))
        subprocess.run([TOOLS["cc"], "-c", src, "-o", obj], check=True)
        if os.path.exists(self.archive):
            os.remove(self.archive)
        subprocess.run([TOOLS["ar"], "rcs", self.archive, obj], check=True)

    def run_tool(self, *extra):
        cmd = [sys.executable, TOOL, "--top", self.top, "--cc", TOOLS["cc"], "--nm", TOOLS["nm"]] + list(extra)
        return subprocess.run(cmd, capture_output=True, text=True)

    def rows(self):
        out = {}
        for line in self.read("src/slots.txt").splitlines():
            f = line.split("#", 1)[0].split()
            if len(f) == 3 and f[2] == "given":
                out[f[1]] = int(f[0])
        return out

    def test_gives_free_slots_in_header_order_and_keeps_them(self):
        self.build("alpha", "beta", "epsilon")
        r = self.run_tool("--archive", self.archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        # 9-10 retired, 11 taken, 12 kept: the first free slot is 13.
        self.assertEqual(self.rows(), {"beta": 13, "epsilon": 14})
        listed = [l.split() for l in self.read("src/slots_not_reached.txt").splitlines() if not l.startswith("#")]
        self.assertIn(["delta", "not", "built", "yet"], listed)
        self.assertIn("TAMZEL_SLOT(beta, beta);", self.read("src/frame/slot_records/a.cc"))
        self.assertIn("TAMZEL_SLOT(epsilon, epsilon);", self.read("src/frame/slot_records/b.cc"))
        self.assertIn("inline constexpr unsigned epsilon = 14;", self.read("include/internal/slot_table.h"))
        self.assertEqual(self.run_tool("--check", "--archive", self.archive).returncode, 0)

        # delta is built now: it gets the next free slot and leaves the
        # list; the slots given before stay.
        self.build("alpha", "beta", "delta", "epsilon")
        r = self.run_tool("--check", "--archive", self.archive)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("delta is built now", r.stderr)
        self.assertEqual(self.run_tool("--archive", self.archive).returncode, 0)
        self.assertEqual(self.rows(), {"beta": 13, "epsilon": 14, "delta": 15})
        self.assertNotIn("delta", self.read("src/slots_not_reached.txt"))
        self.assertEqual(self.run_tool("--check", "--archive", self.archive).returncode, 0)

    def test_a_full_interface_lists_the_rest_as_not_reached(self):
        # Every live slot but one is held: beta takes it, epsilon is listed.
        self.write("src/slots.txt", SLOTS.replace("12 - kept", "12 - kept\n14-6419 - retired"))
        self.build("alpha", "beta", "delta", "epsilon")
        r = self.run_tool("--archive", self.archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.rows(), {"beta": 13})
        listed = {l.split()[0]: l for l in self.read("src/slots_not_reached.txt").splitlines() if not l.startswith("#")}
        for name in ("delta", "epsilon"):
            self.assertIn("no free slot", listed[name])
        self.assertEqual(self.run_tool("--check", "--archive", self.archive).returncode, 0)

    def test_check_finds_what_is_missing_or_gone(self):
        r = self.run_tool("--check")
        self.assertNotEqual(r.returncode, 0)
        for name in ("beta", "delta", "epsilon"):
            self.assertIn("%s has no slot" % name, r.stderr)
        self.assertNotIn("alpha has no slot", r.stderr)
        self.assertNotIn("gamma_inline has no slot", r.stderr)

        self.assertEqual(self.run_tool().returncode, 0)  # without an archive: a slot for each
        self.assertEqual(self.rows(), {"beta": 13, "delta": 14, "epsilon": 15})
        self.build("alpha", "beta", "delta")
        r = self.run_tool("--check", "--archive", self.archive)
        self.assertIn("slot 15: the library does not define epsilon", r.stderr)

        self.write("include/varnel/b.h", "int unrelated(void);\n")
        r = self.run_tool("--check")
        self.assertIn("slot 15: epsilon is no longer declared", r.stderr)

        self.write("src/frame/slot_records/a.cc", "// changed by hand\n")
        self.write("include/varnel/b.h", HEADER_B)
        r = self.run_tool("--check")
        self.assertIn("does not match src/slots.txt", r.stderr)

    def test_refuses_a_listed_name_that_is_not_declared(self):
        self.write("src/slots_not_reached.txt", NOT_REACHED + "omega  gone\n")
        r = self.run_tool()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("omega is listed as not reached but no public header declares it", r.stderr)


if __name__ == "__main__":
    args = sys.argv[1:]
    for key in TOOLS:
        if "--" + key in args:
            i = args.index("--" + key)
            TOOLS[key] = args[i + 1]
            del args[i:i + 2]
    unittest.main(argv=[sys.argv[0]] + args)
