#!/usr/bin/env python3
"""Checks that every include in the program's folders points down the layers.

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
    "controls": ({"controls"}, {"QtCore", "QtGui", "QtWidgets"}),
    "mainwindow": ({"mainwindow", "controls", "chat"}, {"QtCore", "QtGui", "QtWidgets", "QtNetwork"}),
    "app": ({"app", "mainwindow"}, {"QtCore", "QtGui", "QtWidgets"}),
}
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


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]
    found = list(problems(root))
    for problem in found:
        print(problem)
    print(f"{len(found)} include(s) against the layers" if found else "layers: every include points down")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
