#!/usr/bin/env python3
"""The installed program holds none of the test backends: every class the
stand-in headers declare is looked for in the symbols of every program and
library that `cmake --install` puts into a DESTDIR of the build tree."""
import argparse
import os
import re
import shutil
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--destdir", required=True)
    ap.add_argument("--nm", required=True)
    ap.add_argument("--standins", required=True, help="the stand-ins' header folder")
    args = ap.parse_args()

    build = os.path.realpath(args.build)
    dest = os.path.realpath(args.destdir)
    if os.path.commonpath([build, dest]) != build or dest == build:
        sys.exit("the DESTDIR must be a folder inside the build tree: " + dest)

    names = set()
    for folder, _, files in os.walk(args.standins):
        for f in files:
            if f.endswith(".h"):
                with open(os.path.join(folder, f)) as h:
                    names.update(re.findall(r"^class (\w+)", h.read(), re.M))
    if not names:
        sys.exit("no stand-in class found under " + args.standins)

    shutil.rmtree(dest, ignore_errors=True)
    r = subprocess.run(["cmake", "--install", build], env=dict(os.environ, DESTDIR=dest),
                       capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        sys.exit("cmake --install failed:\n" + r.stdout + r.stderr)

    binaries = []
    for folder, _, files in os.walk(dest):
        for f in files:
            path = os.path.join(folder, f)
            if not os.path.islink(path):
                with open(path, "rb") as b:
                    if b.read(4) == b"\x7fELF":
                        binaries.append(path)
    if not any(os.path.basename(b) == "korvalinth" for b in binaries):
        sys.exit("the installation holds no korvalinth program")

    pattern = re.compile(r"\b(%s)\b" % "|".join(sorted(names)))
    found = []
    for b in sorted(binaries):
        r = subprocess.run([args.nm, "-C", b], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("nm failed on %s: %s" % (b, r.stderr))
        hits = sorted({m.group(1) for m in map(pattern.search, r.stdout.splitlines()) if m})
        print("%s: %s" % (os.path.relpath(b, dest), ", ".join(hits) if hits else "no stand-in"))
        found += hits
    print("stand-ins looked for: " + ", ".join(sorted(names)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
