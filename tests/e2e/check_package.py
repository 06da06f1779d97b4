#!/usr/bin/python3
"""Builds the Debian package with CPack and checks it the way a distribution would.

    check_package.py --build-dir BUILD --work-dir DIR [--source-dir SRC]

Checks the package's metadata and dependencies (dpkg-deb --info), its files,
runs lintian over it (no error, no warning), extracts it with dpkg-deb -x into
a temporary folder and checks what it holds: the program hardened, stripped
and without RUNPATH, every library it links named in Depends, the copyright
file, the changelog and the manual page; the program answers --version and
--help with no display at all, and the start-up scenario runs against it.
Exit status: 0 passed, 1 failed.
"""

import argparse
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BOUND_S = 300
DOC = "usr/share/doc/corvexa"
MANUAL_PAGE = "usr/share/man/man1/corvexa.1.gz"

# Files a desktop and a distribution need, where they look for them.
EXPECTED_FILES = [
    "./usr/bin/corvexa",
    "./usr/share/applications/corvexa.desktop",
    "./usr/share/icons/hicolor/scalable/apps/corvexa.svg",
    "./usr/share/icons/hicolor/32x32/apps/corvexa.png",
    "./" + MANUAL_PAGE,
    f"./{DOC}/copyright",
    f"./{DOC}/changelog.gz",
]

# Beside what the libraries bring: the window's layout is measured in Arial,
# which fontconfig maps to Liberation Sans.
DECLARED_DEPENDS = ["fonts-liberation2"]
# The Debian Qt runtime packages the binary links against.
EXPECTED_DEPENDS = ["libqt6core6", "libqt6gui6", "libqt6network6", "libqt6widgets6"]

# Informational lintian tags this package keeps, with the reason. They are
# reported, never failed on; errors and warnings fail the check.
KNOWN_LINTIAN_INFO = {
    # CPack and `cmake --install --strip` run a plain `strip`, which keeps the
    # compiler's identification in .comment; only Debian's dh_strip removes it.
    "binary-has-unneeded-section",
    # The server's "Message to Send" label keeps its tool tip exactly as the
    # window has always shown it: "Message to send on conenct".
    "spelling-error-in-binary",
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


def quiet(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=BOUND_S, **kwargs)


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


def depends_of(fields):
    """Depends as {package: version constraint or ''}."""
    depends = {}
    for entry in fields.get("Depends", "").split(","):
        match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?:\s*\(([^)]*)\))?\s*", entry)
        check(match, f"Depends entry {entry!r} is not of the form 'package (constraint)'")
        depends[match.group(1)] = match.group(2) or ""
    return depends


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
    arch = quiet(["dpkg", "--print-architecture"], check=True).stdout.strip()
    check(fields.get("Package") == "corvexa", f"Package is {fields.get('Package')!r}")
    check(fields.get("Architecture") == arch, f"Architecture is {fields.get('Architecture')!r}, not {arch}")
    check(re.fullmatch(r"\d+\.\d+\.\d+", fields.get("Version", "")), f"Version is {fields.get('Version')!r}")
    maintainer = fields.get("Maintainer", "")
    check(re.fullmatch(r".+ <[^<>@\s]+@[^<>@\s]+>", maintainer), f"Maintainer is {maintainer!r}")
    check(fields.get("Section") == "net", f"Section is {fields.get('Section')!r}")
    depends = depends_of(fields)
    missing = [p for p in EXPECTED_DEPENDS + DECLARED_DEPENDS if p not in depends]
    check(not missing, f"Depends lacks {missing}: {fields.get('Depends')!r}")
    # dpkg-shlibdeps writes the lowest version each library's symbols need.
    unversioned = [p for p in EXPECTED_DEPENDS if not depends[p].startswith(">= ")]
    check(not unversioned, f"Depends has no version for {unversioned}: not from dpkg-shlibdeps?")
    check(not [d for d in depends if d.endswith("-dev")], f"Depends names development packages: {sorted(depends)}")
    print(f"Depends: {fields['Depends']}")

    result = run(["dpkg-deb", "--contents", deb])
    check(result.returncode == 0, "dpkg-deb --contents failed")
    listed = {line.split()[-1] for line in result.stdout.splitlines() if line.strip()}
    missing = [f for f in EXPECTED_FILES if f not in listed]
    check(not missing, f"the package lacks {missing}")
    return fields


def run_lintian(deb):
    if shutil.which("lintian") is None:
        raise Failure("lintian is not installed (scripts/install-deps.sh test installs it)")
    result = run(
        ["lintian", "--allow-root", "--tag-display-limit", "0", "--display-info", "--fail-on", "error,warning", deb]
    )
    tags = re.findall(r"^([EWIPXO]): corvexa(?: [a-z]+)?: ([a-z0-9][a-z0-9+.-]*)", result.stdout, re.MULTILINE)
    serious = sorted({f"{kind}: {tag}" for kind, tag in tags if kind in "EW"})
    info = sorted({tag for kind, tag in tags if kind == "I"})
    print(f"lintian: {len(tags)} tag(s); errors and warnings: {serious or 'none'}; informational: {info or 'none'}")
    new_info = [tag for tag in info if tag not in KNOWN_LINTIAN_INFO]
    if new_info:
        print(f"lintian: informational tags without a noted reason: {new_info}")
    check(not serious, f"lintian errors or warnings: {serious}")
    check(result.returncode == 0, f"lintian exited with {result.returncode}")


def dynamic_section(binary):
    result = quiet(["readelf", "--dynamic", "--wide", binary])
    check(result.returncode == 0, f"readelf --dynamic failed on {binary}")
    return result.stdout


def check_binary(binary):
    """Hardened as the distributions build, stripped, no RUNPATH."""
    header = quiet(["readelf", "--file-header", binary]).stdout
    check(re.search(r"Type:\s+DYN ", header), "the program is not position independent (Type is not DYN)")
    dynamic = dynamic_section(binary)
    print("\n".join(line for line in dynamic.splitlines() if re.search(r"RUNPATH|RPATH|FLAGS|NEEDED", line)))
    check("PIE" in re.search(r"FLAGS_1\)\s+Flags:(.*)", dynamic).group(1), "FLAGS_1 lacks PIE")
    check(re.search(r"\(FLAGS\)\s+.*BIND_NOW", dynamic), "no BIND_NOW: not linked with -z now")
    check(not re.search(r"\((RUNPATH|RPATH)\)", dynamic), "the program carries a RUNPATH or RPATH")
    segments = quiet(["readelf", "--segments", "--wide", binary]).stdout
    check("GNU_RELRO" in segments, "no GNU_RELRO segment: not linked with -z relro")
    symbols = quiet(["readelf", "--dyn-syms", "--wide", binary]).stdout
    check("__stack_chk_fail" in symbols, "no stack protector (__stack_chk_fail is not used)")
    sections = quiet(["readelf", "--section-headers", "--wide", binary]).stdout
    check(not re.search(r"\.symtab|\.debug_", sections), "the program is not stripped")
    print(f"program: {os.path.getsize(binary)} bytes, PIE, BIND_NOW, RELRO, stack protector, stripped, no RUNPATH")
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def owning_package(soname, multiarch):
    """The installed package that holds the library `soname` in this
    architecture's library folder, from dpkg's database."""
    result = quiet(["dpkg-query", "--search", f"*/{soname}"])
    folder = re.compile(r"^(?:/usr)?/lib/" + re.escape(multiarch) + "/" + re.escape(soname) + "$")
    for line in result.stdout.splitlines():
        packages, _, path = line.partition(": ")
        if folder.match(path):
            return packages.split(",")[0].strip().split(":")[0]
    return None


def check_libraries_in_depends(needed, fields):
    depends = depends_of(fields)
    multiarch = quiet(["dpkg-architecture", "--query", "DEB_HOST_MULTIARCH"], check=True).stdout.strip()
    for soname in needed:
        package = owning_package(soname, multiarch)
        check(package, f"no installed package holds {soname}")
        check(package in depends, f"{soname} comes from {package}, which Depends does not name")
    print(f"every linked library's package is in Depends: {', '.join(needed)}")


def gzip_header(path):
    with open(path, "rb") as f:
        head = f.read(10)
    check(head[:2] == b"\x1f\x8b", f"{path} is not gzip")
    flags, mtime, extra = head[3], struct.unpack("<I", head[4:8])[0], head[8]
    return flags, mtime, extra


def check_compressed(path):
    """gzip -9n: best compression (XFL 2), no file name, no time stamp."""
    flags, mtime, extra = gzip_header(path)
    check(not flags & 0x08 and mtime == 0, f"{path} keeps a name or time stamp (gzip without -n)")
    check(extra == 2, f"{path} is not compressed with gzip -9")


def check_documents(root, fields, source_dir):
    copyright_path = os.path.join(root, DOC, "copyright")
    with open(copyright_path, encoding="utf-8") as f:
        copyright_text = f.read()
    check(
        copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "the copyright file is not in Debian's copyright format 1.0",
    )
    check(re.search(r"^Files: \*\nCopyright: 2026 Corvexa maintainers\nLicense: Expat$", copyright_text, re.M),
          "the copyright file lacks 'Files: *' by Corvexa maintainers under Expat (MIT)")
    # The licence text in it is LICENSE's, folded as the format wants.
    with open(os.path.join(source_dir, "LICENSE"), encoding="utf-8") as f:
        licence = f.read()
    permission = licence[licence.index("Permission is hereby granted"):].rstrip("\n")
    folded = "\n".join(" " + line if line else " ." for line in permission.split("\n"))
    check(("License: Expat\n" + folded + "\n") in copyright_text, "the copyright file's licence text differs from LICENSE")

    changelog_path = os.path.join(root, DOC, "changelog.gz")
    check_compressed(changelog_path)
    with gzip.open(changelog_path, "rt", encoding="utf-8") as f:
        changelog = f.read()
    result = quiet(["dpkg-parsechangelog", "--file", "-", "--show-field", "Version"], input=changelog)
    check(result.returncode == 0, f"dpkg-parsechangelog failed: {result.stderr}")
    check(result.stdout.strip() == fields["Version"],
          f"the changelog's top entry is {result.stdout.strip()!r}, the package {fields['Version']!r}")

    page_path = os.path.join(root, MANUAL_PAGE)
    check_compressed(page_path)
    with gzip.open(page_path, "rt", encoding="utf-8") as f:
        page = f.read()
    check(re.search(r'^\.TH CORVEXA 1 "[^"]+" "Corvexa ' + re.escape(fields["Version"]) + '"', page, re.M),
          "the manual page does not name the package's version")
    if shutil.which("man"):
        result = quiet(["man", "--warnings", "-E", "UTF-8", "-l", page_path],
                       env=dict(os.environ, MANWIDTH="80"))
        check(result.returncode == 0 and not result.stderr.strip(), f"man reports: {result.stderr}")
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXAMPLES"):
            check(re.search(r"^" + heading + "$", result.stdout, re.M), f"the manual page has no {heading}")
    print(f"copyright (Expat), changelog {fields['Version']} and manual page checked")


def check_without_display(binary, version):
    """The packaged program answers with no display at all: creating the
    application there would abort, so an answer means none was created."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "xcb"
    result = quiet([binary, "--version"], env=env)
    check(result.returncode == 0 and result.stdout == f"Corvexa {version}\n" and not result.stderr,
          f"--version without a display: status {result.returncode}, {result.stdout!r}, {result.stderr!r}")
    result = quiet([binary, "--help"], env=env)
    check(result.returncode == 0 and result.stdout.startswith("Usage: corvexa [options]\n") and not result.stderr,
          f"--help without a display: status {result.returncode}, {result.stderr!r}")
    result = quiet([binary, "--no-such-option"], env=env)
    check(result.returncode == 2 and not result.stdout
          and result.stderr.startswith("corvexa: Unknown option 'no-such-option'.\nUsage: corvexa [options]\n"),
          f"a wrong option without a display: status {result.returncode}, {result.stderr!r}")
    print(f"without a display: --version prints 'Corvexa {version}', --help the usage, a wrong option exits 2")


def check_extracted(deb, fields, source_dir):
    with tempfile.TemporaryDirectory(prefix="corvexa-deb-") as root:
        result = run(["dpkg-deb", "-x", deb, root])
        check(result.returncode == 0, "dpkg-deb -x failed")
        binary = os.path.join(root, "usr/bin/corvexa")
        needed = check_binary(binary)
        check_libraries_in_depends(needed, fields)
        check_documents(root, fields, source_dir)
        desktop = os.path.join(root, "usr/share/applications/corvexa.desktop")
        result = run(["desktop-file-validate", desktop])
        check(result.returncode == 0 and not result.stdout.strip(), "desktop-file-validate found problems")
        size = png_size(os.path.join(root, "usr/share/icons/hicolor/32x32/apps/corvexa.png"))
        check(size == (32, 32), f"the 32x32 icon is {size[0]}x{size[1]}")
        check_without_display(binary, fields["Version"])
        result = subprocess.run(
            [sys.executable, os.path.join(HERE, "run_e2e.py"), "--binary", binary, "startup"], timeout=BOUND_S
        )
        check(result.returncode == 0, "the start-up scenario failed against the extracted binary")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(HERE)))
    args = parser.parse_args()
    try:
        deb = build_package(os.path.abspath(args.build_dir), os.path.abspath(args.work_dir))
        fields = check_metadata(deb)
        run_lintian(deb)
        check_extracted(deb, fields, os.path.abspath(args.source_dir))
    except (Failure, subprocess.TimeoutExpired) as error:
        print(f"package check FAILED: {error}", flush=True)
        return 1
    print("package check PASSED", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
