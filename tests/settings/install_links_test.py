#!/usr/bin/env python3
"""The installation, run as root, never writes through a link put in the place
of anything it writes in the install folder: the files it creates once
(Korvalinth.conf, the settings database, FirstTimeRun.txt), the files it
replaces at every install, and the folder lib. Each case installs the build
into a fresh DESTDIR with a planted link and checks that the install fails
loudly, names the link, and that nothing was written where the link points.
Every folder of the test lies in the build tree."""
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

    def scratch():
        return tempfile.TemporaryDirectory(dir=args.build, prefix="install-links-")

    # A fresh installation and a reinstall: the three files, and edits kept.
    with scratch() as dest:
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

    def refused(r, link, what):
        check(r.returncode != 0, what + ": the install fails")
        said = " ".join((r.stdout + r.stderr).split())  # CMake wraps its messages
        check("Refusing to install " + link + ": it is a symbolic link" in said, what + ": and names the link")

    # A link in each file's place: dangling (the write would create its target)
    # or to a file outside (the write would replace it).
    files = ("Korvalinth.conf", "Korvalinth.mdb", "FirstTimeRun.txt", "korvalinth", "libOstrivan.so",
             "ostrivan-devices.conf", "70-korvalinth-footpedal.rules", "lib/korvalinth-initdb")
    for name in files:
        for kind in ("dangling", "existing"):
            with scratch() as dest, scratch() as outside:
                home = folder(dest)
                os.makedirs(os.path.dirname(os.path.join(home, name)))
                target = os.path.join(outside, "victim")
                if kind == "existing":
                    with open(target, "w") as f:
                        f.write("precious\n")
                link = os.path.join(home, name)
                os.symlink(target, link)
                r = install(dest)
                what = "%s as a link to %s" % (name, "nothing" if kind == "dangling" else "a file outside")
                refused(r, link, what)
                check(os.path.islink(link) and os.readlink(link) == target, what + ": the link is left as it was")
                if kind == "existing":
                    with open(target) as f:
                        check(f.read() == "precious\n", what + ": the file it points to is untouched")
                else:
                    check(not os.path.exists(target), what + ": nothing is created where it points")
                check(os.listdir(outside) == ([] if kind == "dangling" else ["victim"]),
                      what + ": nothing else appears outside")

    # A link in a folder's place: lib, or the install folder itself, pointing at
    # a folder outside (the install would write into it) or at none (it would make it).
    for name in ("lib", ""):
        for kind in ("dangling", "existing"):
            with scratch() as dest, scratch() as outside:
                home = folder(dest)
                link = os.path.join(home, name) if name else home
                os.makedirs(os.path.dirname(link))
                target = os.path.join(outside, "elsewhere")
                if kind == "existing":
                    os.makedirs(target)
                os.symlink(target, link)
                r = install(dest)
                what = "the folder %s as a link to %s" % (name or "of the installation",
                                                          "nothing" if kind == "dangling" else "a folder outside")
                refused(r, link, what)
                check(os.path.islink(link) and os.readlink(link) == target, what + ": the link is left as it was")
                written = [os.path.join(d, f) for d, _, fs in os.walk(outside) for f in fs]
                check(not written and os.listdir(outside) == ([] if kind == "dangling" else ["elsewhere"]),
                      what + ": nothing is written where it points: %s" % written)
                if name:
                    check(not [n for n in os.listdir(home) if n.startswith(".korvalinth-install-")],
                          what + ": no temporary file is left behind")

    if failures:
        print("%d checks failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
