#!/usr/bin/env python3
"""Checks that the build's layers stay what the top CMakeLists.txt says.

- The graph of our libraries (from `cmake --graphviz` on a scratch configure)
  has no cycle.
- The engine links nothing of JUCE but ostra_juce_core, and its sources
  include no JUCE module but juce_core and juce_audio_basics.
- Every CMakeLists.txt builds only files of its own folder.

Prints what is wrong and exits 1; exits 0 when all holds.
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ENGINE_MODULES = {"juce_core", "juce_audio_basics"}
ENGINE_LINKS = {"ostra_juce_core", "ostra_engine_assets", "ostra_flags"}
SOURCE_FOLDERS = ("app", "engine", "outputs", "ui", "update", "tools", "assets", "juce", "bench", "tests")


def read_graph(dot_file):
    """Returns {target: set(targets it links)} from a graphviz file."""
    names = {}
    edges = {}
    node = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"')
    edge = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')

    for line in dot_file.read_text().splitlines():
        if m := node.match(line):
            names[m.group(1)] = m.group(2).replace("\\n", "")
        elif m := edge.match(line):
            edges.setdefault(m.group(1), set()).add(m.group(2))

    graph = {name: set() for name in names.values()}
    for source, targets in edges.items():
        graph[names[source]].update(names[t] for t in targets)
    return graph


def find_cycle(graph):
    """Returns one cycle as a list of names, or None."""
    state = {}
    stack = []

    def visit(n):
        state[n] = "open"
        stack.append(n)
        for m in sorted(graph.get(n, ())):
            if state.get(m) == "open":
                return stack[stack.index(m):] + [m]
            if m not in state:
                if found := visit(m):
                    return found
        stack.pop()
        state[n] = "done"
        return None

    for n in sorted(graph):
        if n not in state:
            if found := visit(n):
                return found
    return None


def check_graph(source, problems):
    with tempfile.TemporaryDirectory() as scratch:
        dot = pathlib.Path(scratch) / "graph.dot"
        result = subprocess.run(
            ["cmake", "-S", str(source), "-B", scratch, "-G", "Ninja",
             "-DOSTRA_BUILD_TESTS=OFF", f"--graphviz={dot}"],
            capture_output=True, text=True)
        if result.returncode != 0:
            problems.append("cmake could not configure the tree:\n" + result.stderr)
            return
        graph = read_graph(dot)

    ours = {n: {m for m in deps if m.startswith("ostra")} for n, deps in graph.items() if n.startswith("ostra")}
    if cycle := find_cycle(ours):
        problems.append("the library graph has a cycle: " + " -> ".join(cycle))

    if "ostra_engine" not in ours:
        problems.append("no ostra_engine target in the graph")
    elif extra := ours["ostra_engine"] - ENGINE_LINKS:
        problems.append("ostra_engine links " + ", ".join(sorted(extra)))


def check_engine_includes(source, problems):
    include = re.compile(r'^\s*#\s*include\s*[<"](juce_\w+)/')
    for path in sorted((source / "engine").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if (m := include.match(line)) and m.group(1) not in ENGINE_MODULES:
                problems.append(f"{path.relative_to(source)}:{number} includes {m.group(1)}")


def check_own_files(source, problems):
    # A path that climbs out of the folder, or names another top folder from
    # the project root, builds someone else's file.
    foreign = re.compile(r'(\.\./|\$\{PROJECT_SOURCE_DIR\}/(%s)/)[^\s)]*\.(cpp|c|h)\b' % "|".join(SOURCE_FOLDERS))
    for path in sorted(source.rglob("CMakeLists.txt")):
        relative = path.relative_to(source)
        if relative.parts[0] == "build" or relative.parts[0].startswith("build"):
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if foreign.search(line.split("#", 1)[0]):
                problems.append(f"{relative}:{number} builds a file of another folder")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", type=pathlib.Path, help="the source tree")
    args = parser.parse_args()
    source = args.source.resolve()

    problems = []
    check_engine_includes(source, problems)
    check_own_files(source, problems)
    check_graph(source, problems)

    for problem in problems:
        print(problem)
    print("layers: " + ("ok" if not problems else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
