#!/usr/bin/env python3
"""The whole test suite of a build whose install folder lies outside that build
leaves the installation as it was: the user's settings, their own files, every
byte and every time stamp.

A nested build of the same sources is configured like the outer one (compilers,
build type, fuzz targets) with its install folder elsewhere in the outer build
folder. It is built and installed there, as scripts/run would, the user changes
a memory and keeps a notes file beside the program; then the nested build's
whole CTest suite runs, and the installation is compared with what it was.
The nested build is kept between runs, so a later run builds only what changed.
"""
import argparse
import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from korvalinth_e2e import check, finish  # noqa: E402


def run(cmd, **kw):
    print("+ " + " ".join(cmd), flush=True)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def tail(text, n=60):
    return "\n".join(text.splitlines()[-n:])


def snapshot(folder):
    """Every entry below folder: kind, mode, size, modification time and content."""
    seen = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            entry = [st.st_mode, st.st_size, st.st_mtime_ns]
            if os.path.islink(path):
                entry.append(os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    entry.append(hashlib.sha256(f.read()).hexdigest())
            seen[os.path.relpath(path, folder)] = entry
    return seen


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cmake", default="cmake")
    ap.add_argument("--ctest", default="ctest")
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True, help="a folder of the outer build for the nested build")
    ap.add_argument("--generator", required=True)
    ap.add_argument("--c-compiler", required=True)
    ap.add_argument("--cxx-compiler", required=True)
    ap.add_argument("--build-type", default="")
    ap.add_argument("--fuzz", default="OFF")
    args = ap.parse_args()

    build = os.path.join(args.work, "build")
    user = os.path.join(args.work, "user")
    home = os.path.join(user, "opt", "Norvex", "Korvalinth")
    shutil.rmtree(user, ignore_errors=True)
    os.makedirs(build, exist_ok=True)
    jobs = str(os.cpu_count() or 2)

    r = run([args.cmake, "-S", args.source, "-B", build, "-G", args.generator,
             "-DCMAKE_C_COMPILER=" + args.c_compiler, "-DCMAKE_CXX_COMPILER=" + args.cxx_compiler,
             "-DCMAKE_BUILD_TYPE=" + args.build_type, "-DKORVALINTH_FUZZ=" + args.fuzz,
             "-DKORVALINTH_BENCH=OFF", "-DKORVALINTH_TESTS=ON", "-DKORVALINTH_ISOLATION_TEST=OFF",
             "-DKORVALINTH_INSTALL_DIR=" + home])
    if not check(r.returncode == 0, "the nested build configures"):
        print(tail(r.stdout))
        return finish()
    said = " ".join(r.stdout.split())
    check("The end-to-end tests are not registered: they install the program" in said
          and home in said, "its configuration says why the end-to-end tests are not registered")

    r = run([args.cmake, "--build", build, "-j", jobs])
    if not check(r.returncode == 0, "the nested build builds"):
        print(tail(r.stdout))
        return finish()

    # The user's installation: installed from that build, then used.
    r = run([args.cmake, "--install", build])
    if not check(r.returncode == 0, "the nested build installs into the user's folder"):
        print(tail(r.stdout))
        return finish()
    db = sqlite3.connect(os.path.join(home, "Korvalinth.mdb"))
    db.execute("UPDATE GeneralSettings SET Memory1Name = 'Court hearings', LeftPedalMemory1 = '{F7}'")
    db.commit()
    db.close()
    os.remove(os.path.join(home, "FirstTimeRun.txt"))  # greeted once already
    with open(os.path.join(home, "notes.txt"), "w") as f:
        f.write("Dictation folder: /srv/dictation\n")
    before = snapshot(home)

    r = run([args.ctest, "--test-dir", build, "-j", jobs, "--timeout", "600", "--output-on-failure"])
    check(r.returncode == 0, "the nested build's whole suite passes")
    if r.returncode != 0:
        print(tail(r.stdout, 200))
    else:
        print(tail(r.stdout, 12))

    after = snapshot(home)
    for path in sorted(set(before) | set(after)):
        if before.get(path) != after.get(path):
            print("  changed: %s %s -> %s" % (path, before.get(path), after.get(path)))
    check(after == before, "the installation is as it was: settings, notes file and every other file")
    db = sqlite3.connect(os.path.join(home, "Korvalinth.mdb"))
    row = db.execute("SELECT Memory1Name, LeftPedalMemory1 FROM GeneralSettings").fetchone()
    db.close()
    check(row == ("Court hearings", "{F7}"), "the user's memory 1 is still theirs: %s" % (row,))
    with open(os.path.join(home, "notes.txt")) as f:
        check(f.read() == "Dictation folder: /srv/dictation\n", "the user's notes file is untouched")

    return finish()


if __name__ == "__main__":
    sys.exit(main())
