#!/usr/bin/env python3
"""The Debian packages of a build, made by cpack into a folder of the test's
own: each names the build's architecture and version, the plug-ins' depend
on kivo of that version and every package's Depends names the libraries its
files link; kivo and kivo-plugin-libos2d24, unpacked with dpkg-deb -x into
an empty folder, run there (through the target's emulator on a cross build)
until the bundled application greets, and stop cleanly on SIGINT. With
--lintian, Debian's lintian must report no error.

    packages_test.py --build DIR --arch ARCH [--emulator=CMD] [--lintian]
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

READY = "Kivo is running. Server port:"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def project_version(build):
    with open(os.path.join(build, "CPackConfig.cmake")) as f:
        m = re.search(r'set\(CPACK_PACKAGE_VERSION "([^"]+)"\)', f.read())
    if not m:
        fail("no CPACK_PACKAGE_VERSION in CPackConfig.cmake")
    return m.group(1)


def make_packages(build, out):
    run = subprocess.run(["cpack", "-G", "DEB", "-B", out], cwd=build, capture_output=True, text=True)
    if run.returncode != 0:
        fail("cpack failed:\n" + run.stdout + run.stderr)
    return {os.path.basename(p).split("_")[0]: p for p in glob.glob(os.path.join(out, "*.deb"))}


def check_fields(build, debs, arch, version):
    modules = [os.path.basename(m)[len("libkivo_"):-len(".so")]
               for m in glob.glob(os.path.join(build, "plugins", "libkivo_*.so"))]
    expected = {"kivo"} | {"kivo-plugin-" + m for m in modules if m != "cvio"}
    if set(debs) != expected:
        fail("packages %s, expected %s" % (sorted(debs), sorted(expected)))
    for name, deb in sorted(debs.items()):
        got = {f: field(deb, f) for f in ("Package", "Architecture", "Version", "Depends")}
        print("%s: %s" % (name, got))
        if got["Package"] != name or got["Architecture"] != arch or got["Version"] != version:
            fail("%s: %s" % (name, got))
        depends = got["Depends"]
        if "libc6" not in depends:
            fail("%s: Depends does not name libc6: %s" % (name, depends))
        if name != "kivo" and not depends.startswith("kivo (= %s)" % version):
            fail("%s does not depend on kivo (= %s): %s" % (name, version, depends))
    for name, library in (("kivo", "libzip4"), ("kivo-plugin-libos2d24", "libsdl2-2.0-0"),
                          ("kivo-plugin-qv7engine", "libogre1.12.10"),
                          ("kivo-plugin-bitmaptoolkit", "libopencv-imgcodecs406")):
        if library not in field(debs[name], "Depends"):
            fail("%s: Depends does not name %s" % (name, library))


def run_unpacked(debs, root, emulator, work):
    for name in ("kivo", "kivo-plugin-libos2d24"):
        subprocess.run(["dpkg-deb", "-x", debs[name], root], check=True)
    app = os.path.join(root, "usr", "lib", "kivo")
    with open(os.path.join(app, "xkm.ini"), "a") as f:
        f.write("plugin libos2d24\n")
    env = dict(os.environ, HOME=work, TMPDIR=work, SDL_VIDEODRIVER="dummy")
    env.pop("DISPLAY", None)
    child = subprocess.Popen(emulator + [os.path.join(root, "usr", "bin", "kivo")], cwd=work, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    log = ""
    deadline = time.monotonic() + 120
    try:
        # The log appears beside the executable (or under TMPDIR): polled for
        # the greeting until the deadline.
        while READY not in log:
            if child.poll() is not None:
                fail("kivo ended before its greeting (%s):\n%s%s" % (child.returncode, log, child.stderr.read()))
            if time.monotonic() > deadline:
                fail("no greeting within 120 s:\n" + log)
            logs = glob.glob(os.path.join(app, "logs", "*.log")) + glob.glob(os.path.join(work, "**", "*.log"),
                                                                              recursive=True)
            log = open(logs[0], errors="replace").read() if logs else ""
            time.sleep(0.05)
        child.send_signal(signal.SIGINT)
        code = child.wait(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    log = open(logs[0], errors="replace").read()
    if code != 0:
        fail("kivo exited with %d:\n%s" % (code, log))
    if " > Loading Lib2DOS Support" not in log or "Couldn't load" in log:
        fail("the unpacked plug-in did not load:\n" + log)
    print("unpacked kivo and kivo-plugin-libos2d24 ran and stopped cleanly")


def lintian(debs):
    run = subprocess.run(["lintian"] + sorted(debs.values()), capture_output=True, text=True)
    print(run.stdout + run.stderr)
    errors = [line for line in run.stdout.splitlines() if line.startswith("E:")]
    if errors:
        fail("lintian reports errors:\n" + "\n".join(errors))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--build", required=True)
    a.add_argument("--arch", required=True)
    a.add_argument("--emulator", default="", help="the target's emulator command, words split by spaces")
    a.add_argument("--lintian", action="store_true")
    args = a.parse_args()
    tmp = tempfile.mkdtemp(prefix="kivo-packages-")
    try:
        debs = make_packages(args.build, os.path.join(tmp, "out"))
        check_fields(args.build, debs, args.arch, project_version(args.build))
        root, work = os.path.join(tmp, "root"), os.path.join(tmp, "work")
        os.makedirs(root)
        os.makedirs(work)
        run_unpacked(debs, root, args.emulator.split(), work)
        if args.lintian:
            lintian(debs)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
