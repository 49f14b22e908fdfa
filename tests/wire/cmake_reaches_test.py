#!/usr/bin/env python3
"""The rules of scripts/cmake-reaches on small trees: which named paths are
reaches of another top folder, which files count, and that --check fails on
a reach only."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scripttree  # noqa: E402

SCRIPT = scripttree.script_path("cmake-reaches")
reaches = scripttree.load_script("cmake-reaches")


class Lines(unittest.TestCase):
    """One line of a CMake file of the folder DA/net."""

    CASES = [
        # (line, the paths it names of other top folders)
        ("target_include_directories(x PRIVATE ${PROJECT_SOURCE_DIR}/libserver/orders/include)",
         ["${PROJECT_SOURCE_DIR}/libserver/orders/include"]),
        ('target_compile_definitions(x PRIVATE F="${CMAKE_SOURCE_DIR}/FI/include/f.h")',
         ["${CMAKE_SOURCE_DIR}/FI/include/f.h"]),
        ("target_include_directories(x PRIVATE ${PROJECT_SOURCE_DIR}/DA/include)", []),
        ("target_include_directories(x PRIVATE ../../LC/src)", ["../../LC/src"]),
        ("target_include_directories(x PRIVATE ../src ../tests)", []),
        ("target_include_directories(x PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../../objserver/include)",
         ["${CMAKE_CURRENT_SOURCE_DIR}/../../objserver/include"]),
        ("target_include_directories(x PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../include)", []),
        ("file(GLOB seeds ${CMAKE_CURRENT_LIST_DIR}/../../tests/golden/*.cif)",
         ["${CMAKE_CURRENT_LIST_DIR}/../../tests/golden/*.cif"]),
        # The root alone is no folder's path; a climb out of the tree is a reach.
        ("cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL f)", []),
        ("add_subdirectory(../../.. up)", ["../../.."]),
        # Comments and targets name nothing.
        ("# see ${PROJECT_SOURCE_DIR}/libserver/orders/include", []),
        ("target_link_libraries(x PRIVATE kqzllls_headers) # not ../../LC/src", []),
        ('message("a # in a string") ../../LC/src', ["../../LC/src"]),
        # Two on one line, and one inside a generator expression.
        ("target_include_directories(x PRIVATE ${PROJECT_SOURCE_DIR}/LC/src ${PROJECT_SOURCE_DIR}/FI/src)",
         ["${PROJECT_SOURCE_DIR}/LC/src", "${PROJECT_SOURCE_DIR}/FI/src"]),
        ("target_include_directories(x PRIVATE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/LC/src>)",
         ["${PROJECT_SOURCE_DIR}/LC/src"]),
    ]

    def test_each_line_names_the_paths_of_other_top_folders(self):
        for line, expected in self.CASES:
            with self.subTest(line=line):
                self.assertEqual(reaches.reaches_of_line("DA/net/CMakeLists.txt", line), expected)


class Tree(scripttree.Tree):
    """A throw-away git tree of the given files ({path: text})."""

    def check(self):
        return subprocess.run(
            [sys.executable, SCRIPT, "--root", self.root, "--check"], capture_output=True, text=True
        )


REACH = "target_include_directories(x PRIVATE ${PROJECT_SOURCE_DIR}/LC/src)\n"


class Files(unittest.TestCase):
    def test_only_the_products_cmake_files_count(self):
        tree = Tree({
            "CMakeLists.txt": "add_subdirectory(${PROJECT_SOURCE_DIR}/LC)\n",
            "DA/CMakeLists.txt": REACH,
            "DA/kqz.cmake": REACH,
            "DA/notes.txt": REACH,
            "DA/tests/CMakeLists.txt": REACH,
            "DA/net/fuzz/CMakeLists.txt": REACH,
            "DA/demo/CMakeLists.txt": REACH,
            "tests/wire/CMakeLists.txt": REACH,
            "bench/CMakeLists.txt": REACH,
            "LC/CMakeLists.txt": "target_include_directories(x PRIVATE src)\n",
        })
        found = reaches.find_reaches(tree.root)
        self.assertEqual(sorted({f for f, _, _ in found}), ["DA/CMakeLists.txt", "DA/kqz.cmake"])
        self.assertEqual(found[0][1], 1)

    def test_check_fails_on_a_reach_and_names_its_file_and_line(self):
        tree = Tree({"DA/CMakeLists.txt": "# the daemon\n" + REACH})
        r = tree.check()
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("DA/CMakeLists.txt:2: names ${PROJECT_SOURCE_DIR}/LC/src", r.stdout)

    def test_check_passes_a_tree_that_reaches_through_targets(self):
        tree = Tree({
            "DA/CMakeLists.txt": "target_link_libraries(x PRIVATE kqzlc_headers)\n",
            "LC/CMakeLists.txt": "kqz_headers(kqzlc_headers DIRS include)\n",
        })
        r = tree.check()
        self.assertEqual(r.returncode, 0, r.stdout)


class Programs(unittest.TestCase):
    CASES = [
        # (line of a product CMakeLists.txt, the program it makes bare)
        ("add_executable(kqzmedia tools/kqzmedia.cpp)", "kqzmedia"),
        ("  add_executable( KQZOIMG src/kqzoimg.cpp)", "KQZOIMG"),
        ("add_executable(client_img_start_test tests/imgstart_test.cpp)", None),
        ("add_executable(kqz_bench_window bench/window_bench.cpp)", None),
        ("kqz_program(KQZOIMG src/kqzoimg.cpp LIBS kqzkernel)", None),
        ("# add_executable(old old.cpp)", None),
    ]

    def test_each_line_names_the_program_it_makes_without_the_functions(self):
        for line, expected in self.CASES:
            with self.subTest(line=line):
                self.assertEqual(reaches.bare_program_of_line(line), expected)

    def test_check_fails_on_a_bare_program_of_the_product_only(self):
        bare = "add_executable(kqzlidemo kqzlidemo.cpp)\n"
        tree = Tree({"LI/CMakeLists.txt": "# the isolator\n" + bare, "LI/tests/CMakeLists.txt": bare,
                     "cmake/kqz.cmake": "function(kqz_program name)\n" + bare})
        r = tree.check()
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("LI/CMakeLists.txt:2: makes the program kqzlidemo", r.stdout)
        self.assertNotIn("LI/tests", r.stdout)
        self.assertNotIn("cmake/kqz.cmake", r.stdout)


if __name__ == "__main__":
    unittest.main()
