#!/usr/bin/env python3
"""Fails when an #include "..." under src/ or tools/ runs against the folder table (layers.txt
beside this script), when a core file includes Qt or a ui/ header, or when folders include each
other in a circle. Each finding names the file and the line."""

import argparse
import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inc")
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z]|q[a-z0-9_]*\.h>)")
# What every window may use besides its own subsystem.
SHARED_BY_WINDOWS = ("htmlview/ui", "platform")


class Table:
    def __init__(self, path):
        self.below = {}  # folder -> folders right below it
        self.qt = set()
        self.windows = {}  # (file, header) -> table line
        self.errors = []
        with open(path, encoding="utf-8") as table:
            for number, line in enumerate(table, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                where = f"{path}:{number}"
                if words[0] == "qt":
                    self.qt.update(words[1:])
                elif words[0] == "window":
                    if len(words) != 3:
                        self.errors.append(f"{where}: a window line names a file and a header")
                    else:
                        self.windows[(words[1], words[2])] = where
                else:
                    self.below[words[0]] = words[1:]

    def knows(self, folder):
        return folder in self.below or (folder.endswith("/ui") and folder[:-3] in self.below)

    def is_core(self, folder):
        return not folder.endswith("/ui") and folder not in self.qt

    def right_below(self, folder):
        if folder in self.below:
            return self.below[folder]
        core = folder[:-3]
        return [core] + [shared for shared in SHARED_BY_WINDOWS if shared != folder]

    def reach(self, folder):
        """Every folder below folder; a table whose lines lead back to folder itself is reported."""
        seen, todo = set(), list(self.right_below(folder))
        while todo:
            current = todo.pop()
            if current in seen or not self.knows(current):
                continue
            seen.add(current)
            todo.extend(self.right_below(current))
        return seen


def folder_of(path):
    """src/session/ui/mainfrm.cpp -> session/ui; tools/qvbase.cpp -> tools."""
    parts = path.split("/")
    if parts[0] == "src":
        return "/".join(parts[1:-1])
    return parts[0]


def source_files(root):
    for top in ("src", "tools"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, including, header):
    """The included file relative to root, or None."""
    for candidate in (f"src/{header}", os.path.join(os.path.dirname(including), header)):
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def subsystem(folder):
    return folder[:-3] if folder.endswith("/ui") else folder


def find_cycles(arrows):
    """Groups of subsystems that include each other in a circle (Tarjan's strongly connected
    components), each with its arrows."""
    graph = defaultdict(set)
    for source, target in arrows:
        graph[source].add(target)
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(group)

    for node in sorted(list(graph)):
        if node not in index:
            visit(node)
    return [
        sorted((s, t) for (s, t) in arrows if s in group and t in group) for group in groups
    ]


def check(root, table_path, arrows=None):
    """The findings; arrows, when given, receives every arrow between subsystems the includes draw
    (with the first file and line that draws it)."""
    table = Table(table_path)
    table_name = os.path.relpath(table_path, root)
    if table_name.startswith(".."):
        table_name = table_path
    findings = list(table.errors)
    for folder in sorted(table.below):
        if folder in table.reach(folder):
            findings.append(f"{table_path}: the lines below {folder} lead back to it")
    used_windows = set()
    arrows = {} if arrows is None else arrows  # (subsystem, subsystem) -> first "file:line"
    for path in source_files(root):
        folder = folder_of(path)
        if not table.knows(folder):
            findings.append(f"{path}:1: the folder {folder} is not in {table_name}")
            continue
        allowed = table.reach(folder) | {folder}
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                where = f"{path}:{number}"
                if table.is_core(folder) and QT_INCLUDE.match(line):
                    findings.append(f"{where}: the core folder {folder} includes Qt")
                match = LOCAL_INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                target = resolve(root, path, header)
                if target is None:
                    findings.append(f'{where}: "{header}" is no file of src/')
                    continue
                target_folder = folder_of(target)
                # The platform layer stands between every core and every window by design; the
                # table keeps it from reaching a window, so it can close no circle of its own.
                if subsystem(folder) != subsystem(target_folder) and "platform" not in (
                    folder,
                    target_folder,
                ):
                    arrows.setdefault((subsystem(folder), subsystem(target_folder)), where)
                window = (path.removeprefix("src/"), target.removeprefix("src/"))
                if window in table.windows:
                    used_windows.add(window)
                    continue
                if table.is_core(folder) and target_folder.endswith("/ui"):
                    findings.append(f'{where}: the core folder {folder} includes "{header}"')
                elif target_folder not in allowed:
                    findings.append(
                        f'{where}: {folder} may not include "{header}" '
                        f"({folder} -> {target_folder} is no arrow of {table_name})"
                    )
    for window, where in sorted(table.windows.items(), key=lambda item: item[1]):
        if window not in used_windows:
            findings.append(f"{where}: {window[0]} no longer includes {window[1]}")
    for cycle in find_cycles(arrows):
        names = ", ".join(f"{s} -> {t} ({arrows[(s, t)]})" for s, t in cycle)
        findings.append(f"folders in a circle: {names}")
    return findings


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=os.path.dirname(here), help="the project folder")
    parser.add_argument("--table", default=os.path.join(here, "layers.txt"))
    parser.add_argument(
        "--arrows",
        action="store_true",
        help="also print the arrows between folders that the includes draw",
    )
    args = parser.parse_args()
    arrows = {}
    findings = check(args.root, args.table, arrows)
    if args.arrows:
        for (source, target), where in sorted(arrows.items()):
            print(f"{source} -> {target}  ({where})")
    for finding in findings:
        print(finding, file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
