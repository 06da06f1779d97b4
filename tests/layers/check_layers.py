#!/usr/bin/env python3
"""Checks that every include in the program's folders points down the layers,
and that no folder grows into a drawer.

The build already fails on an include of a layer that a target does not link.
This catches what the compiler cannot: relative paths that climb out of a
folder ("../mainwindow/form1.h") and Qt modules named by path
(<QtWidgets/QWidget>) in a layer that must not use them.
"""
import pathlib
import re
import sys

# The layers each folder may include, itself first; and the Qt modules it may use.
ALLOWED = {
    "chat": ({"chat"}, {"QtCore", "QtNetwork"}),
    "guiutil": ({"guiutil"}, {"QtCore", "QtGui", "QtWidgets"}),
    "transcript": ({"transcript", "guiutil"}, {"QtCore", "QtGui", "QtWidgets"}),
    "widgets": ({"widgets", "guiutil"}, {"QtCore", "QtGui", "QtWidgets"}),
    "lineedit": ({"lineedit", "chat", "guiutil"}, {"QtCore", "QtGui", "QtWidgets"}),
    "hyperlink": ({"hyperlink", "guiutil"}, {"QtCore", "QtGui", "QtWidgets"}),
    "details": ({"details", "transcript", "guiutil", "chat"}, {"QtCore", "QtGui", "QtWidgets"}),
    "mainwindow": ({"mainwindow", "details", "transcript", "widgets", "lineedit", "hyperlink", "guiutil",
                    "chat"},
                   {"QtCore", "QtGui", "QtWidgets", "QtNetwork"}),
    "app": ({"app", "mainwindow", "chat"}, {"QtCore", "QtGui", "QtWidgets"}),
}
# Folders at the top of the tree that hold no product code.
NOT_PRODUCT = {"tests", "bench", "build", "scripts", "docs", "packaging", "cmake"}
# A folder holding more than this share of the product's lines holds too much.
LARGEST_SHARE = 0.40
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems(root: pathlib.Path):
    for folder, (layers, modules) in ALLOWED.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in {".h", ".cpp"}:
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, target = match.groups()
                where = f"{path.relative_to(root)}:{number}: {target}"
                if ".." in pathlib.PurePosixPath(target).parts:
                    yield f"{where}: a relative path out of the folder"
                elif kind == '"' and "/" in target and target.split("/")[0] not in layers:
                    yield f"{where}: {folder}/ may include only {', '.join(sorted(layers))}"
                elif kind == "<" and target.startswith("Qt") and "/" in target \
                        and target.split("/")[0] not in modules:
                    yield f"{where}: {folder}/ does not use {target.split('/')[0]}"


def sources(folder: pathlib.Path):
    return sorted(path for path in folder.rglob("*") if path.suffix in {".h", ".cpp"})


def unknown_folders(root: pathlib.Path):
    for folder in sorted(path for path in root.iterdir() if path.is_dir()):
        name = folder.name
        if name.startswith(".") or name in NOT_PRODUCT or name in ALLOWED:
            continue
        if sources(folder):
            yield f"{name}/: holds code but is no layer this check knows"


def oversized_folders(root: pathlib.Path):
    lines = {folder: sum(len(path.read_text(encoding="utf-8").splitlines())
                         for path in sources(root / folder)) for folder in ALLOWED}
    total = sum(lines.values())
    for folder, count in lines.items():
        if total and count > LARGEST_SHARE * total:
            yield (f"{folder}/: {count} of the product's {total} lines "
                   f"(over {LARGEST_SHARE:.0%}); split it by subject")


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]
    found = list(problems(root)) + list(unknown_folders(root)) + list(oversized_folders(root))
    for problem in found:
        print(problem)
    print(f"{len(found)} problem(s) with the layers" if found
          else "layers: every include points down, every folder is a known layer of fair size")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
