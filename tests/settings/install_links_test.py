#!/usr/bin/env python3
"""The installation, run as root, never writes through a link put in the place
of the files it creates in the install folder: Korvalinth.conf, the settings
database and FirstTimeRun.txt. Each case installs the build into a fresh
DESTDIR with a planted link and checks that the install fails loudly and that
nothing was written where the link points."""
import argparse
import os
import subprocess
import sys
import tempfile

failures = []


def check(cond, what):
    print(("ok: " if cond else "FAIL: ") + what, flush=True)
    if not cond:
        failures.append(what)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--install-dir", required=True)
    args = ap.parse_args()

    def install(destdir):
        env = dict(os.environ, DESTDIR=destdir)
        return subprocess.run(["cmake", "--install", args.build], env=env, capture_output=True, text=True,
                              timeout=300)

    def folder(destdir):
        return destdir + args.install_dir

    # Every DESTDIR and planted target lives in the build folder, which the test may write.
    scratch = os.path.join(args.build, "install-links-test")
    os.makedirs(scratch, exist_ok=True)
    tempfile.tempdir = scratch

    # A fresh installation and a reinstall: the three files, and edits kept.
    with tempfile.TemporaryDirectory() as dest:
        r = install(dest)
        check(r.returncode == 0, "a fresh install succeeds: " + r.stderr[-500:])
        home = folder(dest)
        for name in ("Korvalinth.conf", "Korvalinth.mdb", "FirstTimeRun.txt"):
            path = os.path.join(home, name)
            check(os.path.isfile(path) and not os.path.islink(path), name + " is a file of its own")
        check(os.path.getsize(os.path.join(home, "FirstTimeRun.txt")) == 14, "the first-run marker is 14 bytes")
        with open(os.path.join(home, "Korvalinth.conf")) as f:
            check("UpdateSiteAddress=https://www.norvex.com" in f.read(), "the settings file names the update site")
        check(not [n for n in os.listdir(home) if n.startswith(".korvalinth-install-")],
              "no temporary file is left behind")
        with open(os.path.join(home, "Korvalinth.conf"), "w") as f:
            f.write("UpdateSiteAddress=https://example.org\n")
        os.remove(os.path.join(home, "FirstTimeRun.txt"))
        r = install(dest)
        check(r.returncode == 0, "a reinstall succeeds")
        with open(os.path.join(home, "Korvalinth.conf")) as f:
            check(f.read() == "UpdateSiteAddress=https://example.org\n", "a reinstall keeps the edited settings file")
        check(not os.path.exists(os.path.join(home, "FirstTimeRun.txt")),
              "a reinstall over a kept database does not greet the user again")

    # A link in each place: dangling (the write would create its target) or to a
    # file outside (the write would replace it).
    for name in ("Korvalinth.conf", "Korvalinth.mdb", "FirstTimeRun.txt"):
        for kind in ("dangling", "existing"):
            with tempfile.TemporaryDirectory() as dest, tempfile.TemporaryDirectory() as outside:
                home = folder(dest)
                os.makedirs(home)
                target = os.path.join(outside, "victim")
                if kind == "existing":
                    with open(target, "w") as f:
                        f.write("precious\n")
                link = os.path.join(home, name)
                os.symlink(target, link)
                r = install(dest)
                what = "%s as a %s link" % (name, kind)
                check(r.returncode != 0, what + ": the install fails")
                said = " ".join((r.stdout + r.stderr).split())  # CMake wraps its messages
                check("Refusing to install " + link + ": it is a symbolic link" in said, what + ": and says why")
                check(os.path.islink(link) and os.readlink(link) == target, what + ": the link is left as it was")
                if kind == "existing":
                    with open(target) as f:
                        check(f.read() == "precious\n", what + ": the file it points to is untouched")
                else:
                    check(not os.path.exists(target), what + ": nothing is created where it points")
                check(os.listdir(outside) == ([] if kind == "dangling" else ["victim"]),
                      what + ": nothing else appears outside")

    if failures:
        print("%d checks failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
