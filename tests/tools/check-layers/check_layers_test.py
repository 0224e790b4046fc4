#!/usr/bin/env python3
"""Runs the layer check on small trees made here: a clean one passes, and a
cycle, an engine that includes a GUI module or links too much, and a folder
that builds another's file each fail with their own message."""

import pathlib
import subprocess
import sys
import tempfile
import textwrap

CHECK = pathlib.Path(__file__).resolve().parents[3] / "tools" / "check-layers" / "check-layers.py"


def make_tree(root, extra_links="", engine_include="juce_core/juce_core.h", ui_sources="a.cpp"):
    files = {
        "CMakeLists.txt": """
            cmake_minimum_required (VERSION 3.22)
            project (Fixture CXX)
            add_library (ostra_juce_core STATIC juce/core.cpp)
            add_subdirectory (engine)
            add_subdirectory (ui)
            add_subdirectory (app)
        """,
        "juce/core.cpp": "int core() { return 0; }\n",
        "engine/CMakeLists.txt": "add_library (ostra_engine STATIC e.cpp)\ntarget_link_libraries (ostra_engine PUBLIC ostra_juce_core)\n",
        "engine/e.cpp": f"#include <{engine_include}>\n",
        "ui/CMakeLists.txt": f"add_library (ostra_ui STATIC {ui_sources})\ntarget_link_libraries (ostra_ui PUBLIC ostra_engine)\n",
        "ui/a.cpp": "int a() { return 1; }\n",
        "app/CMakeLists.txt": "add_library (ostra_session STATIC s.cpp)\ntarget_link_libraries (ostra_session PUBLIC ostra_ui)\n" + extra_links,
        "app/s.cpp": "int s() { return 2; }\n",
    }
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))


def run_check(**tree):
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        make_tree(root, **tree)
        result = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
        return result.returncode, result.stdout


CASES = [
    ("clean tree", {}, 0, "layers: ok"),
    ("cycle", {"extra_links": "target_link_libraries (ostra_engine PUBLIC ostra_session)\n"}, 1, "has a cycle"),
    ("engine links more", {"extra_links": "target_link_libraries (ostra_engine PUBLIC ostra_ui)\n"}, 1, "ostra_engine links ostra_ui"),
    ("engine includes a GUI module", {"engine_include": "juce_gui_basics/juce_gui_basics.h"}, 1, "includes juce_gui_basics"),
    ("foreign file", {"ui_sources": "a.cpp ../app/s.cpp"}, 1, "builds a file of another folder"),
]


def main():
    failures = 0
    for name, tree, expected_code, expected_text in CASES:
        code, out = run_check(**tree)
        ok = code == expected_code and expected_text in out
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": exit {code}, output:\n{out}"))
        failures += not ok
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
