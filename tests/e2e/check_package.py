#!/usr/bin/python3
"""Builds the Debian package with CPack and checks it the way a distribution would.

    check_package.py --build-dir BUILD --work-dir DIR

Checks the package's metadata and dependencies (dpkg-deb --info), its files,
runs lintian over it, extracts it with dpkg-deb -x into a temporary folder,
validates the extracted desktop entry and runs the start-up scenario against
the extracted binary. Exit status: 0 passed, 1 failed.
"""

import argparse
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BOUND_S = 300

# Files a desktop needs, where it looks for them.
EXPECTED_FILES = [
    "./usr/bin/corvexa",
    "./usr/share/applications/corvexa.desktop",
    "./usr/share/icons/hicolor/scalable/apps/corvexa.svg",
    "./usr/share/icons/hicolor/32x32/apps/corvexa.png",
]

# The Debian Qt runtime packages the binary links against.
EXPECTED_DEPENDS = ["libqt6core6", "libqt6gui6", "libqt6network6", "libqt6widgets6"]

# Lintian errors this package has on purpose, with the reason; any other
# error fails the check. Warnings and informational tags are only reported.
ACCEPTED_LINTIAN_ERRORS = {
    # No licence has been chosen for Corvexa yet, so there is no copyright
    # file to ship.
    "no-copyright-file",
    # CPack writes no Debian changelog; the project's history is its git log.
    "no-changelog",
}


class Failure(Exception):
    pass


def run(args, **kwargs):
    print("$ " + " ".join(args), flush=True)
    result = subprocess.run(args, capture_output=True, text=True, timeout=BOUND_S, **kwargs)
    if result.stdout.strip():
        print(result.stdout.rstrip(), flush=True)
    if result.stderr.strip():
        print(result.stderr.rstrip(), flush=True)
    return result


def check(condition, message):
    if not condition:
        raise Failure(message)


def control_fields(info):
    fields = {}
    current = None
    for line in info.splitlines():
        match = re.match(r"^ ([A-Za-z][A-Za-z0-9-]*): ?(.*)$", line)
        if match:
            current = match.group(1)
            fields[current] = match.group(2)
        elif current and line.startswith("  "):
            fields[current] += "\n" + line.strip()
    return fields


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    check(header[:8] == b"\x89PNG\r\n\x1a\n" and header[12:16] == b"IHDR", f"{path} is not a PNG")
    return struct.unpack(">II", header[16:24])


def build_package(build_dir, work_dir):
    shutil.rmtree(work_dir, ignore_errors=True)
    os.makedirs(work_dir)
    result = run(["cpack", "-G", "DEB", "-B", work_dir], cwd=build_dir)
    check(result.returncode == 0, "cpack failed")
    debs = glob.glob(os.path.join(work_dir, "corvexa_*.deb"))
    check(len(debs) == 1, f"expected one corvexa_*.deb in {work_dir}, found {debs}")
    return debs[0]


def check_metadata(deb):
    result = run(["dpkg-deb", "--info", deb])
    check(result.returncode == 0, "dpkg-deb --info failed")
    fields = control_fields(result.stdout)
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True)
    arch = arch.stdout.strip()
    check(fields.get("Package") == "corvexa", f"Package is {fields.get('Package')!r}")
    check(fields.get("Architecture") == arch, f"Architecture is {fields.get('Architecture')!r}, not {arch}")
    check(re.fullmatch(r"\d+\.\d+\.\d+", fields.get("Version", "")), f"Version is {fields.get('Version')!r}")
    maintainer = fields.get("Maintainer", "")
    check(re.fullmatch(r".+ <[^<>@\s]+@[^<>@\s]+>", maintainer), f"Maintainer is {maintainer!r}")
    check(fields.get("Section") == "net", f"Section is {fields.get('Section')!r}")
    depends = {re.split(r"[\s(]", d.strip())[0] for d in fields.get("Depends", "").split(",") if d.strip()}
    missing = [p for p in EXPECTED_DEPENDS if p not in depends]
    check(not missing, f"Depends lacks {missing}: {fields.get('Depends')!r}")
    check(not [d for d in depends if d.endswith("-dev")], f"Depends names development packages: {sorted(depends)}")
    print(f"Depends: {fields['Depends']}")

    result = run(["dpkg-deb", "--contents", deb])
    check(result.returncode == 0, "dpkg-deb --contents failed")
    listed = {line.split()[-1] for line in result.stdout.splitlines() if line.strip()}
    missing = [f for f in EXPECTED_FILES if f not in listed]
    check(not missing, f"the package lacks {missing}")


def run_lintian(deb):
    if shutil.which("lintian") is None:
        raise Failure("lintian is not installed (scripts/install-deps.sh installs it)")
    result = run(["lintian", "--allow-root", "--tag-display-limit", "0", "--info", deb])
    tags = re.findall(r"^([EWIPX]): corvexa(?: [a-z]+)?: ([a-z0-9][a-z0-9+.-]*)", result.stdout, re.MULTILINE)
    errors = sorted({tag for kind, tag in tags if kind == "E"})
    print(f"lintian: {len(tags)} tag(s); errors: {errors or 'none'}")
    unexpected = [tag for tag in errors if tag not in ACCEPTED_LINTIAN_ERRORS]
    check(not unexpected, f"lintian errors: {unexpected}")


def check_extracted(deb):
    with tempfile.TemporaryDirectory(prefix="corvexa-deb-") as root:
        result = run(["dpkg-deb", "-x", deb, root])
        check(result.returncode == 0, "dpkg-deb -x failed")
        desktop = os.path.join(root, "usr/share/applications/corvexa.desktop")
        result = run(["desktop-file-validate", desktop])
        check(result.returncode == 0 and not result.stdout.strip(), "desktop-file-validate found problems")
        size = png_size(os.path.join(root, "usr/share/icons/hicolor/32x32/apps/corvexa.png"))
        check(size == (32, 32), f"the 32x32 icon is {size[0]}x{size[1]}")
        binary = os.path.join(root, "usr/bin/corvexa")
        result = subprocess.run(
            [sys.executable, os.path.join(HERE, "run_e2e.py"), "--binary", binary, "startup"], timeout=BOUND_S
        )
        check(result.returncode == 0, "the start-up scenario failed against the extracted binary")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    args = parser.parse_args()
    try:
        deb = build_package(os.path.abspath(args.build_dir), os.path.abspath(args.work_dir))
        check_metadata(deb)
        run_lintian(deb)
        check_extracted(deb)
    except (Failure, subprocess.TimeoutExpired) as error:
        print(f"package check FAILED: {error}", flush=True)
        return 1
    print("package check PASSED", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
