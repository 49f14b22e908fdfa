#!/usr/bin/env python3
"""The include graph's rules on small trees: how an include is placed, which
files count, and that the check fails on a new cycle only."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripttree  # noqa: E402

SCRIPT = scripttree.script_path("include-graph")
graph = scripttree.load_script("include-graph")


class Tree(scripttree.Tree):
    """A throw-away git tree of the given files ({path: text})."""

    def edges(self, everything=False):
        edges, ambiguous, unplaced = graph.build_graph(self.root, everything)
        return set(edges), ambiguous, unplaced

    def check(self, known_lines):
        known = os.path.join(self.root, "known")
        with open(known, "w", encoding="utf-8") as fh:
            fh.write("# known\n" + "".join(l + "\n" for l in known_lines))
        return subprocess.run(
            [sys.executable, SCRIPT, "--root", self.root, "--check", known], capture_output=True, text=True
        )


def inc(name):
    return f'#include "{name}"\n'


class Placing(unittest.TestCase):
    cases = [
        # (what, files, edges expected)
        ("the file beside the includer comes first",
         {"A/src/a.c": inc("h.h"), "A/src/h.h": "", "B/h.h": ""}, set()),
        ("the one file of that name", {"A/src/a.c": inc("b.h"), "B/include/b.h": ""}, {("A", "B")}),
        ("a path matches whole folder names at the end",
         {"A/a.c": inc("kqz/b.h"), "B/include/kqz/b.h": "", "C/notkqz/b.h": "", "D/b.h": ""}, {("A", "B")}),
        ("of several, one in the includer's own folder keeps the include inside",
         {"A/src/a.c": inc("c.h"), "A/include/c.h": "", "B/c.h": ""}, set()),
        ("several in one other folder are that folder",
         {"A/a.c": inc("d.h"), "B/x/d.h": "", "B/y/d.h": ""}, {("A", "B")}),
        ("several in other folders are an edge to each",
         {"A/a.c": inc("e.h"), "B/e.h": "", "C/e.h": ""}, {("A", "B"), ("A", "C")}),
        ("angle includes and names of no file are no edge",
         {"A/a.c": "#include <b.h>\n" + inc("missing.h"), "B/b.h": ""}, set()),
        ("an include in a comment line's text is none; a spaced directive is one",
         {"A/a.c": '// #include "b.h"\n  #  include "c.h"\n', "B/b.h": "", "C/c.h": ""}, {("A", "C")}),
        ("tests, fuzz targets, demos, the test kit and the benchmarks do not count",
         {"A/tests/t.cpp": inc("b.h"), "A/fuzz/f.cpp": inc("b.h"), "A/demo/d.c": inc("b.h"),
          "tests/kit.cpp": inc("b.h"), "bench/b.cpp": inc("b.h"), "B/b.h": ""}, set()),
        ("a product file that includes the test kit is an edge",
         {"A/tools/tool.cpp": inc("kit.h"), "tests/kit/kit.h": ""}, {("A", "tests")}),
    ]

    def test_each_rule(self):
        for what, files, expected in self.cases:
            with self.subTest(what):
                edges, _, _ = Tree(files).edges()
                self.assertEqual(edges, expected)

    def test_ambiguous_and_unplaced_names_are_reported(self):
        _, ambiguous, unplaced = Tree({"A/a.c": inc("e.h") + inc("gone.h"), "B/e.h": "", "C/e.h": ""}).edges()
        self.assertEqual(ambiguous, {"e.h": {"B", "C"}})
        self.assertEqual(unplaced, {"gone.h"})

    def test_a_tree_outside_git_is_read_but_its_build_trees(self):
        files = {"A/a.c": inc("b.h"), "B/b.h": "", "build/gen/x.c": inc("b.h"), "build-san/y.c": inc("b.h")}
        edges, _, _ = Tree(files, git=False).edges()
        self.assertEqual(edges, {("A", "B")})

    def test_git_ignored_files_do_not_count(self):
        files = {"A/a.c": inc("b.h"), "B/b.h": "", "C/c.c": inc("b.h"), ".gitignore": "C/\n"}
        edges, _, _ = Tree(files).edges()
        self.assertEqual(edges, {("A", "B")})

    def test_all_counts_the_tests_too(self):
        edges, _, _ = Tree({"A/tests/t.cpp": inc("b.h"), "B/b.h": ""}).edges(everything=True)
        self.assertEqual(edges, {("A", "B")})


class Cycles(unittest.TestCase):
    # A and B include each other; C includes A (no cycle); D and E form a ring with A.
    files = {
        "A/a.c": inc("b.h"), "A/a.h": "",
        "B/b.c": inc("a.h"), "B/b.h": "",
        "C/c.c": inc("a.h"),
    }

    def test_cycle_edges_are_those_inside_a_group(self):
        edges, _, _ = Tree(self.files).edges()
        _, groups, on_cycle = graph.analyse({e: {"f"} for e in edges})
        self.assertEqual(groups, [["A", "B"]])
        self.assertEqual(on_cycle, [("A", "B"), ("B", "A")])

    def test_a_ring_of_three_is_one_group(self):
        edges = {("A", "B"): {"f"}, ("B", "C"): {"f"}, ("C", "A"): {"f"}, ("C", "D"): {"f"}}
        _, groups, on_cycle = graph.analyse(edges)
        self.assertEqual(groups, [["A", "B", "C"]])
        self.assertEqual(on_cycle, [("A", "B"), ("B", "C"), ("C", "A")])

    def test_check(self):
        cases = [
            ("every edge on a cycle known", ["A -> B", "B -> A"], 0, "no cycle beyond"),
            ("a known edge missing fails, naming the file", ["A -> B"], 1, "new edge on a cycle: B -> A"),
            ("an edge no longer on a cycle is named, the check passes",
             ["A -> B", "B -> A", "C -> A"], 0, "C -> A no longer lies on a cycle"),
        ]
        tree = Tree(self.files)
        for what, known, rc, said in cases:
            with self.subTest(what):
                run = tree.check(known)
                self.assertEqual(run.returncode, rc, run.stdout + run.stderr)
                self.assertIn(said, run.stdout)
        run = tree.check(["A -> B"])
        self.assertIn("B/b.c", run.stdout)

    def test_a_malformed_known_file_is_refused(self):
        run = Tree(self.files).check(["A B"])
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("expected 'FOLDER -> FOLDER'", run.stderr)


class Owners(unittest.TestCase):
    """The fences of the rooms' own headers, on the project's own fences."""

    cases = [
        # (what, files, breaches expected as (includer, name, fence))
        ("a room's test that includes the library server's header breaks its fence",
         {"DA/net/tests/t.cpp": inc("ls.h"), "libserver/orders/include/ls.h": ""},
         {("DA/net/tests/t.cpp", "ls.h", "libserver/orders/include")}),
        ("the same header through the wire's folder is no breach",
         {"objserver/x.cpp": inc("net.h"), "protocol/include/net.h": "", "libserver/orders/include/ls.h": ""}, set()),
        ("the library server's own files and the test kit may include it",
         {"libserver/orders/src/a.cpp": inc("ls.h"), "tests/wire/w.cpp": inc("ls.h"),
          "libserver/orders/include/ls.h": ""}, set()),
        ("another folder of the library server is outside the fence",
         {"FI/f.cpp": inc("db.h"), "libserver/db/include/db.h": ""}, set()),
        ("the request daemon may not include an object server's header, tests too",
         {"DA/a.cpp": inc("os.h"), "DA/tests/b.cpp": inc("os.h"), "objserver/KQZOLBLB/include/os.h": ""},
         {("DA/a.cpp", "os.h", "objserver"), ("DA/tests/b.cpp", "os.h", "objserver")}),
        ("the library client may include an object server's header",
         {"LC/a.cpp": inc("os.h"), "objserver/include/os.h": ""}, set()),
        ("a name both in the fence and elsewhere counts as the fence's",
         {"DA/a.cpp": inc("kit.h"), "objserver/tests/kit.h": "", "protocol/tests/kit.h": ""},
         {("DA/a.cpp", "kit.h", "objserver")}),
        ("a header of the room's own of the same name is its own",
         {"DA/a.cpp": inc("kit.h"), "DA/include/kit.h": "", "objserver/tests/kit.h": ""}, set()),
    ]

    def test_each_fence(self):
        for what, files, expected in self.cases:
            with self.subTest(what):
                tree = Tree(files)
                found = {(f, name, folder) for f, _, name, folder in graph.fence_breaches(tree.root)}
                self.assertEqual(found, expected)

    def test_the_check_fails_naming_the_line(self):
        tree = Tree({"FO/a.cpp": "\n" + inc("ls.h"), "libserver/orders/include/ls.h": ""})
        run = subprocess.run([sys.executable, SCRIPT, "--root", tree.root, "--owners"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("FO/a.cpp:2: includes ls.h of libserver/orders/include/", run.stdout)
        clean = Tree({"FO/a.cpp": inc("net.h"), "protocol/include/net.h": ""})
        run = subprocess.run([sys.executable, SCRIPT, "--root", clean.root, "--owners"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
