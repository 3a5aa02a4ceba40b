#!/usr/bin/env python3
"""Runs the benchmark programs of bench/programs in Kivo, Lua 5.4 and OCaml
bytecode and prints median times and ratios.

A program is three files of one name: NAME.pkg (run as the master package
of a real kivo), NAME.lua (lua5.4) and NAME.ml (compiled by ocamlc, run by
ocamlrun). Each prints one result; the three results must agree before a
time is shown. Every run is a whole process; `empty` measures the start of
each system, which is shown apart and taken off the other times. The runs
of a row go in turn (the empty start, the program, then the same for the
next system, round after round), and each time is the median of the
differences within a round, so that a machine whose load drifts moves
both sides of a difference alike.

The load rows time a generated package of five-line functions against
`luac5.4 -p` and `ocamlc -c` on the same shape; the scaling rows load it at
several sizes and show the time per 1,000 lines. The idle row measures the
CPU an idle kivo (its main returned, nothing scheduled) uses over 5 seconds,
read from /proc, and the idle-joypad row the same with the joypad plug-in
loaded and a joypad open without a controller; the latency rows how long the idle main loop takes to
take an SDL event and a main-thread job. The http row gives the requests a
second wrk gets from the HTTP server package and from nginx serving the
same page, each closing every connection, and their ratio. The start row
times the whole start of an empty machine, with no plug-in and with the
2-D plug-in alone, in turn with `lua5.4 -e ''`, and gives each one's peak
resident set; with --instructions it also counts each start's
instructions under callgrind.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
INI = "cache ./\ndisku ./\ndiska ./\nmemorymax 256\nlog yes\nlogsp ./logs\necho 8\n"
# Log mask 0, the default user settings' own: the compiler's lines (mask 8),
# three flushed lines a function, stay out of the log; the script's output
# and the start-up facts stay in it.
QUIET = "echo 0\n"
# The master of the timed load: the load's result (0, or nil when it
# failed), then its milliseconds.
LOAD_INSIDE = ("fun main(port) =\n  let _tickcount -> t0 in let _load \"locked/gen.pkg\" -> r in"
               " let _tickcount -> t1 in (\n    _fooId r; _fooId t1 - t0\n  );\n  _closemachine;;\n")
STAMPED = re.compile(r"^\w{3} \w{3} [ \d]\d \d{2}:\d{2}:\d{2} \d{4} : ")


class KivoDir:
    """A directory of its own for one kivo, laid out as the whole-process
    test fixture lays it: the binary copied into app/ (it finds its
    directory through /proc/self/exe), HOME and TMPDIR inside."""

    def __init__(self, kivo, work, ini_extra=""):
        self.root = tempfile.mkdtemp(prefix="run-", dir=work)
        self.app = os.path.join(self.root, "app")
        os.makedirs(os.path.join(self.app, "locked"))
        os.makedirs(os.path.join(self.root, "home", "Documents"))
        os.makedirs(os.path.join(self.root, "tmp"))
        shutil.copy2(kivo, os.path.join(self.app, "kivo"))
        # The plug-in modules are looked up in plugins/ beside the executable;
        # a build with none there links its plug-ins in.
        modules = glob.glob(os.path.join(os.path.dirname(os.path.abspath(kivo)), "plugins", "libkivo_*.so"))
        if modules:
            os.makedirs(os.path.join(self.app, "plugins"))
            for module in modules:
                os.symlink(module, os.path.join(self.app, "plugins", os.path.basename(module)))
        with open(os.path.join(self.app, "xkm.ini"), "w") as f:
            f.write(INI + ini_extra)
        self.quiet = QUIET in ini_extra

    def master(self, text):
        with open(os.path.join(self.app, "locked", "master.pkg"), "w") as f:
            f.write(text)

    def env(self):
        env = dict(os.environ)
        env["HOME"] = os.path.join(self.root, "home")
        env["TMPDIR"] = os.path.join(self.root, "tmp")
        return env

    def clear_logs(self):
        for log in self.logs():
            os.remove(log)

    def logs(self):
        return glob.glob(os.path.join(self.root, "**", "duraruvi-*.log"), recursive=True)

    def printed(self):
        """What the script printed: the unstamped lines after the master's
        "Loading complete"; in a quiet log (mask 0, which drops the
        compiler's lines and that marker with them), every unstamped line:
        at that mask the script's output is the only text without a stamp."""
        logs = self.logs()
        if len(logs) != 1:
            return None
        with open(logs[0], errors="replace") as f:
            text = f.read()
        at = text.rfind("Loading complete\n")
        if at < 0 and not self.quiet:
            return None
        lines = text[at + len("Loading complete\n"):].splitlines() if at >= 0 else text.splitlines()
        return [l for l in lines if l and not STAMPED.match(l)]

    def popen(self):
        return subprocess.Popen([os.path.join(self.app, "kivo")], cwd=self.app, env=self.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)


def timed(cmd, timeout, **kw):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout, **kw)
    t = time.perf_counter() - t0
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr.strip()))
    return t, p.stdout


def peak_rss(cmd, timeout, **kw):
    """The peak resident set of a run of cmd (its VmHWM), in KB, as GNU time
    reports it from a fork of its own. The runner's wait4 would not do: a
    child's ru_maxrss keeps the peak of the memory it had before its exec,
    the runner's (vfork shares it), so it never reads below the runner's."""
    p = subprocess.run(["/usr/bin/time", "-f", "peak %M"] + cmd, stdin=subprocess.DEVNULL, capture_output=True,
                       text=True, timeout=timeout, **kw)
    m = re.search(r"^peak (\d+)$", p.stderr, re.M)
    if p.returncode != 0 or not m:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(cmd), p.returncode, p.stderr.strip()))
    return int(m.group(1))


def instructions(cmd, timeout, out_dir, **kw):
    """The instructions of a whole run of cmd, counted by callgrind. One
    profile holds all the threads of the process (--separate-threads=no,
    callgrind's default) and a program it executes is not followed
    (--trace-children=no), so the totals line of the process's own profile
    is the count of the whole process."""
    out = os.path.join(out_dir, "callgrind.out.%p")
    p = subprocess.Popen(["valgrind", "--tool=callgrind", "--trace-children=no", "--separate-threads=no",
                          "--callgrind-out-file=" + out] + cmd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **kw)
    _, err = p.communicate(timeout=timeout)
    if p.returncode != 0:
        raise RuntimeError("callgrind of %s failed (%d): %s" % (" ".join(cmd), p.returncode, err.strip()))
    with open(out.replace("%p", str(p.pid))) as f:
        for line in f:
            m = re.match(r"(?:totals|summary): (\d+)", line)
            if m:
                return int(m.group(1))
    raise RuntimeError("no totals in the profile of %s" % " ".join(cmd))


def wait_blocking(p, timeout):
    """Waits for p in one blocking wait: Popen.wait with a timeout polls,
    sleeping up to 50 ms between looks, and the times would carry those
    steps. A timer kills p past the timeout; then the answer is None."""
    expired = threading.Event()

    def expire():
        expired.set()
        p.kill()

    timer = threading.Timer(timeout, expire)
    timer.start()
    try:
        code = p.wait()
    finally:
        timer.cancel()
    return None if expired.is_set() else code


def run_kivo(kd, timeout):
    kd.clear_logs()
    t0 = time.perf_counter()
    p = kd.popen()
    code = wait_blocking(p, timeout)
    t = time.perf_counter() - t0
    if code is None:
        raise RuntimeError("kivo did not end within %d s" % timeout)
    printed = kd.printed()
    if code != 0 or printed is None:
        raise RuntimeError("kivo failed (exit %d); log under %s" % (code, kd.root))
    return t, printed[-1] if printed else ""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, process, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if process.poll() is not None:
            raise RuntimeError("the server ended before listening on port %d" % port)
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d" % port)


def wrk_rate(port, seconds, connections):
    out = subprocess.run(["wrk", "-t", "2", "-c", str(connections), "-d", "%ds" % seconds,
                          "http://127.0.0.1:%d/index.html" % port],
                         capture_output=True, text=True, timeout=seconds + 60, stdin=subprocess.DEVNULL).stdout
    if "Non-2xx" in out or "Socket errors" in out:
        raise RuntimeError("wrk reported failures:\n" + out)
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    if not m:
        raise RuntimeError("no rate in wrk's report:\n" + out)
    return float(m.group(1))


class Runner:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="kivo-bench-")
        self.kd = KivoDir(args.kivo, self.work)
        with open(os.path.join(PROGRAMS, "empty.pkg")) as f:
            empty = f.read()
        self.kd_empty = KivoDir(args.kivo, self.work)
        self.kd_empty.master(empty)
        self.kd_inside = KivoDir(args.kivo, self.work)
        self.kd_quiet = KivoDir(args.kivo, self.work, QUIET)
        self.kd_quiet_empty = KivoDir(args.kivo, self.work, QUIET)
        self.kd_quiet_empty.master(empty)
        self.idle_result = None
        self.ocaml_exes = {}

    def median(self, fn, runs):
        times, result = self.in_turn([("only", fn)], runs)["only"]
        return statistics.median(times), result

    def in_turn(self, steps, runs):
        """Runs the (name, fn) steps one after the other, `runs` rounds of
        them. Each fn answers its seconds and its result, which must be the
        same in every round. Returns name: (times in round order, result)."""
        times = {name: [] for name, _ in steps}
        results = {name: set() for name, _ in steps}
        for _ in range(runs):
            for name, fn in steps:
                t, r = fn()
                times[name].append(t)
                results[name].add(r.strip())
        for name, found in results.items():
            if len(found) != 1:
                raise RuntimeError("%s: runs disagree: %s" % (name, sorted(found)))
        return {name: (times[name], results[name].pop()) for name, _ in steps}

    @staticmethod
    def less(runs, empty, name):
        """The median of a step's times less the empty start of the same
        round, never below 0.1 ms."""
        return max(statistics.median(t - e for t, e in zip(runs[name][0], runs[empty][0])), 1e-4)

    def ocaml_exe(self, path):
        if path not in self.ocaml_exes:
            exe = os.path.join(self.work, os.path.basename(path)[:-3] + ".byte")
            build = os.path.join(self.work, "ocaml")
            os.makedirs(build, exist_ok=True)
            src = os.path.join(build, os.path.basename(path))
            shutil.copy(path, src)
            subprocess.run(["ocamlc", "-o", exe, src], cwd=build, check=True, capture_output=True)
            self.ocaml_exes[path] = exe
        return self.ocaml_exes[path]

    def empty_steps(self):
        """The empty program's run in each system, by system."""
        empty, timeout = os.path.join(PROGRAMS, "empty"), self.args.timeout
        empty_ml = self.ocaml_exe(empty + ".ml")
        return {"kivo": lambda: run_kivo(self.kd_empty, timeout),
                "lua": lambda: timed(["lua5.4", empty + ".lua"], timeout),
                "ocaml": lambda: timed(["ocamlrun", empty_ml], timeout)}

    def systems(self, name):
        """The steps of program `name` in the three systems, each just after
        that system's empty start."""
        base, timeout = os.path.join(PROGRAMS, name), self.args.timeout
        with open(base + ".pkg") as f:
            self.kd.master(f.read())
        ml = self.ocaml_exe(base + ".ml")
        program = {"kivo": lambda: run_kivo(self.kd, timeout),
                   "lua": lambda: timed(["lua5.4", base + ".lua"], timeout),
                   "ocaml": lambda: timed(["ocamlrun", ml], timeout)}
        empty = self.empty_steps()
        return [step for s in ("kivo", "lua", "ocaml") for step in ((s + " empty", empty[s]), (s, program[s]))]

    def program(self, name, runs):
        """Seconds of kivo, lua and ocaml less their empty starts, and the
        result they agree on."""
        r = self.in_turn(self.systems(name), runs)
        results = {s: r[s][1] for s in ("kivo", "lua", "ocaml")}
        if len(set(results.values())) != 1:
            raise RuntimeError("%s: the results differ: %s" % (name, results))
        return (self.less(r, "kivo empty", "kivo"), self.less(r, "lua empty", "lua"),
                self.less(r, "ocaml empty", "ocaml"), results["kivo"])

    def empty_starts(self, runs):
        r = self.in_turn(list(self.empty_steps().items()), runs)
        return {s: statistics.median(times) for s, (times, _) in r.items()}

    def run(self):
        a = self.args
        names = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(PROGRAMS, "*.pkg")))
        names = [n for n in names if n != "empty" and (not a.only or n in a.only)]
        start = self.empty_starts(a.runs)
        print("Median of %d runs, whole processes, in seconds; the systems' runs in turn." % a.runs)
        print("Start of an empty system: kivo %.3f, lua5.4 %.3f, ocamlrun %.3f; each time below is less the"
              " empty start run just before it" % (start["kivo"], start["lua"], start["ocaml"]))
        print()
        print("%-22s %9s %9s %9s %9s %9s  %s" % ("program", "kivo", "lua5.4", "ocamlrun", "k/lua", "k/ocaml",
                                                "result"))
        for name in names:
            k, l, o, r = self.program(name, a.runs)
            print("%-22s %9.3f %9.3f %9.3f %9.2f %9.2f  %s" % (name, k, l, o, k / l, k / o, r), flush=True)
        if not a.only or "start" in a.only:
            self.start(a.runs)
        if not a.only or "load" in a.only:
            self.load(a.load_lines)
        if not a.only or "scaling" in a.only:
            self.scaling()
        if not a.only or "idle" in a.only:
            self.idle()
        if not a.only or "idle-joypad" in a.only:
            self.idle_joypad()
        if a.latency and (not a.only or "latency" in a.only):
            self.latency()
        if not a.only or "http" in a.only:
            self.http()

    # ---- start ------------------------------------------------------------
    def start(self, runs):
        """The whole start of an empty machine (its main only ends it), with
        no plug-in and with the 2-D plug-in alone named in xkm.ini, in turn
        with `lua5.4 -e ''`: median wall times and their ratios to Lua's.
        Then the median peak resident set of each, in rounds of their own
        (GNU time's fork and exec would weigh on the times)."""
        with open(os.path.join(PROGRAMS, "empty.pkg")) as f:
            empty = f.read()
        os2d = KivoDir(self.args.kivo, self.work, "plugin libos2d24\n")
        os2d.master(empty)
        timeout, lua = self.args.timeout, "lua5.4 -e ''"
        kivos = (("kivo, no plug-in", self.kd_empty, "within 4 x lua, at most 16 MB"),
                 ("kivo, libos2d24", os2d, "within 10 x lua"))

        def kivo_rss(kd):
            kd.clear_logs()
            kb = peak_rss([os.path.join(kd.app, "kivo")], timeout, cwd=kd.app, env=kd.env())
            printed = kd.printed()
            if not printed:
                raise RuntimeError("kivo failed; log under %s" % kd.root)
            return kb, printed[-1]

        r = self.in_turn([(name, lambda kd=kd: run_kivo(kd, timeout)) for name, kd, _ in kivos]
                         + [(lua, lambda: timed(["lua5.4", "-e", ""], timeout))], runs)
        t = {name: statistics.median(times) for name, (times, _) in r.items()}
        r = self.in_turn([(name, lambda kd=kd: kivo_rss(kd)) for name, kd, _ in kivos]
                         + [(lua, lambda: (peak_rss(["lua5.4", "-e", ""], timeout), ""))], runs)
        mb = {name: statistics.median(kb) / 1024.0 for name, (kb, _) in r.items()}
        print()
        print("Start of an empty machine, whole process, median of %d runs in turn with lua5.4 -e '';"
              " peak resident set (VmHWM)" % runs)
        print("%-22s %9s %9s %9s  %s" % ("", "ms", "k/lua", "peak MB", "goal"))
        for name, _, goal in kivos:
            print("%-22s %9.2f %9.2f %9.1f  %s" % (name, 1000 * t[name], t[name] / t[lua], mb[name], goal))
        print("%-22s %9.2f %9s %9.1f" % (lua, 1000 * t[lua], "", mb[lua]), flush=True)
        if self.args.instructions:
            self.start_instructions(kivos)

    def start_instructions(self, kivos):
        """The instructions of each start and of Lua's, counted by callgrind
        (see instructions)."""
        out_dir = tempfile.mkdtemp(prefix="callgrind-", dir=self.work)
        counts = []
        for name, kd, _ in kivos:
            kd.clear_logs()
            n = instructions([os.path.join(kd.app, "kivo")], self.args.timeout, out_dir, cwd=kd.app, env=kd.env())
            if kd.printed() != ["0"]:
                raise RuntimeError("kivo under callgrind printed %s; log under %s" % (kd.printed(), kd.root))
            counts.append((name, n))
        lua = instructions(["lua5.4", "-e", ""], self.args.timeout, out_dir)
        print("Instructions of each start (callgrind: the whole process, all its threads)")
        for name, n in counts:
            print("%-22s %15s %9.1f x lua" % (name, "{:,}".format(n), n / lua))
        print("%-22s %15s" % ("lua5.4 -e ''", "{:,}".format(lua)), flush=True)

    # ---- load -------------------------------------------------------------
    def load_sources(self, lines):
        n = lines // 5
        kivo, lua, ml = [], [], []
        for i in range(n):
            kivo.append("fun f%d(n, m) =\n  let 0 -> s in let 1 -> k in (\n"
                        "    while k <= n do (set s = s + k * %d; set k = k + 1);\n"
                        "    if s > 100 then s - m else s + %d\n  );;\n" % (i, i, i))
            lua.append("function f%d(n, m)\n  local s, k = 0, 1\n"
                       "  while k <= n do s = s + k * %d; k = k + 1 end\n"
                       "  if s > 100 then return s - m else return s + %d end\nend\n" % (i, i, i))
            ml.append("let f%d n m =\n  let s = ref 0 in let k = ref 1 in\n"
                      "  while !k <= n do s := !s + !k * %d; k := !k + 1 done;\n"
                      "  if !s > 100 then !s - m else !s + %d\n\n" % (i, i, i))
        functions = "".join(kivo)
        kivo.append("fun main(port) = _fooId f%d 10 3; _closemachine;;\n" % (n - 1))
        return "".join(kivo), "".join(lua), "".join(ml), functions

    def load_whole(self, text, runs, others=()):
        """The whole run of a kivo whose master is `text`, less the empty
        start run just before it, with the (name, fn) steps of `others` in
        the same rounds. Answers the seconds, the result and the rounds."""
        self.kd.master(text)
        r = self.in_turn([("kivo empty", self.empty_steps()["kivo"]),
                          ("kivo", lambda: run_kivo(self.kd, self.args.timeout))] + list(others), runs)
        return self.less(r, "kivo empty", "kivo"), r["kivo"][1], r

    def load_inside(self, functions, runs):
        """The load timed inside one kivo: its main takes the tick count,
        loads the generated functions as a package of their own with `_load`
        (the loader the master package goes through), and prints the load's
        result and the milliseconds it took. The start of the process and
        its noise stay out of the figure. Seconds, the median of `runs`."""
        with open(os.path.join(self.kd_inside.app, "locked", "gen.pkg"), "w") as f:
            f.write(functions)
        self.kd_inside.master(LOAD_INSIDE)

        def once():
            run_kivo(self.kd_inside, self.args.timeout)
            printed = self.kd_inside.printed()
            if len(printed or []) < 2 or printed[-2] != "0":
                raise RuntimeError("the timed load failed (printed %s); log under %s" % (printed, self.kd_inside.root))
            return int(printed[-1]) / 1000.0, printed[-2]

        t, _ = self.median(once, runs)
        return t

    def load(self, lines):
        runs = self.args.load_runs
        kivo_text, lua_text, ml_text, functions = self.load_sources(lines)
        lua_path = os.path.join(self.work, "load.lua")
        ml_dir = os.path.join(self.work, "mlload")
        os.makedirs(ml_dir, exist_ok=True)
        ml_path = os.path.join(ml_dir, "load.ml")
        with open(lua_path, "w") as f:
            f.write(lua_text)
        with open(ml_path, "w") as f:
            f.write(ml_text)
        self.kd_quiet.master(kivo_text)
        t_k, r, rounds = self.load_whole(kivo_text, runs, [
            ("kivo quiet empty", lambda: run_kivo(self.kd_quiet_empty, self.args.timeout)),
            ("kivo quiet", lambda: run_kivo(self.kd_quiet, self.args.timeout)),
            ("luac", lambda: timed(["luac5.4", "-p", lua_path], self.args.timeout)),
            ("ocamlc", lambda: timed(["ocamlc", "-c", ml_path], self.args.timeout, cwd=ml_dir))])
        t_l, t_o = statistics.median(rounds["luac"][0]), statistics.median(rounds["ocamlc"][0])
        t_q = self.less(rounds, "kivo quiet empty", "kivo quiet")
        if rounds["kivo quiet"][1] != r:
            raise RuntimeError("the quiet load printed %s, not %s" % (rounds["kivo quiet"][1], r))
        t_in = self.load_inside(functions, runs)
        print()
        print("Load of a generated package of %d lines (kivo: whole run less the empty start; its main"
              " prints f%d 10 3 = %s)" % (lines, lines // 5 - 1, r))
        print("%-22s %9s %9s %9s %9s %9s" % ("", "kivo", "luac -p", "ocamlc -c", "k/luac", "k/ocamlc"))
        print("%-22s %9.3f %9.3f %9.3f %9.2f %9.2f" % ("seconds", t_k, t_l, t_o, t_k / t_l, t_k / t_o))
        print("%-22s %9.0f %9.0f %9.0f" % ("lines a second", lines / t_k, lines / t_l, lines / t_o))
        print("%-22s %9.3f %9s %9s %9.2f %9.2f" % ("log mask 0", t_q, "", "", t_q / t_l, t_q / t_o))
        print("%-22s %9.0f" % ("lines a second", lines / t_q))
        print("%-22s %9.3f %9s %9s %9.2f %9.2f" % ("timed inside kivo", t_in, "", "", t_in / t_l, t_in / t_o))
        print("%-22s %9.0f" % ("lines a second", lines / t_in), flush=True)

    def scaling(self):
        print()
        print("Load scaling (kivo, median of %d): time per 1,000 lines must stay flat; the whole run less"
              " the empty start, and the load timed inside kivo" % self.args.load_runs)
        print("%-10s %9s %12s %9s %12s" % ("lines", "whole s", "ms/1000", "inside s", "ms/1000"))
        for lines in (10000, 20000, 40000, 80000):
            text, _, _, functions = self.load_sources(lines)
            t, _, _ = self.load_whole(text, self.args.load_runs)
            t_in = self.load_inside(functions, self.args.load_runs)
            print("%-10d %9.3f %12.2f %9.3f %12.2f" % (lines, t, 1000.0 * t / (lines / 1000.0), t_in,
                                                      1000.0 * t_in / (lines / 1000.0)), flush=True)

    # ---- idle -------------------------------------------------------------
    def idle(self, seconds=5.0):
        """An idle machine: main returns without ending the machine. Once its
        result is in the log, the CPU time of the process's threads is read
        from /proc before and after `seconds`."""
        share = self.idle_share(self.kd, "fun main(port) = _fooId 1;;\n", seconds)
        self.idle_result = share
        print()
        print("Idle machine over %.1f s (main loop and VM thread, from /proc): %.2f %% of one core"
              % (seconds, share), flush=True)

    def idle_joypad(self, seconds=5.0):
        """The idle machine with a joypad open and no controller: its reader
        wakes every 16 ms and posts nothing."""
        kd = KivoDir(self.args.kivo, self.work, "plugin joypad\n")
        # The open's log line ends without a newline: the 1 goes on a line of its own.
        share = self.idle_share(kd, "fun got(p, u, l, z, r, rz, h, t, b) = 0;;\n"
                                    "fun main(port) = _OpenJoypad _channel @got 0; _fooS \"\\n1\";;\n", seconds)
        more = "" if self.idle_result is None else ", %.2f %% more than the idle machine" % (share - self.idle_result)
        print("Idle machine with a joypad open, no controller (all threads): %.2f %% of one core%s (the joypad's"
              " goal: well under 1 %%)" % (share, more), flush=True)

    def idle_share(self, kd, master, seconds):
        """The percentage of one core that kivo running master uses over
        `seconds` once master's main has printed 1."""
        kd.master(master)
        kd.clear_logs()
        p = kd.popen()
        def cpu():
            # Run time of every thread in nanoseconds (schedstat), finer than
            # the clock ticks of stat.
            total = 0
            for task in glob.glob("/proc/%d/task/*/schedstat" % p.pid):
                try:
                    with open(task) as f:
                        total += int(f.read().split()[0])
                except OSError:
                    pass  # a thread that just ended
            return total / 1e9

        try:
            deadline = time.monotonic() + self.args.timeout
            while (kd.printed() or []) != ["1"]:
                if p.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("idle kivo did not come up; log under %s" % kd.root)
                time.sleep(0.05)
            time.sleep(0.5)  # let start-up work drain
            c0, t0 = cpu(), time.monotonic()
            time.sleep(seconds)
            c1, t1 = cpu(), time.monotonic()
        finally:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        return 100.0 * (c1 - c0) / (t1 - t0)

    def latency(self):
        out = subprocess.run([self.args.latency], capture_output=True, text=True, timeout=self.args.timeout,
                             check=True, stdin=subprocess.DEVNULL).stdout
        print()
        print("Idle main loop: delay from posting to taking")
        print(out.rstrip(), flush=True)

    # ---- HTTP server ------------------------------------------------------
    def http(self, seconds=5, connections=16):
        """Requests a second that wrk gets from the HTTP server package and
        from nginx serving the same file on the same machine, both closing
        every connection after its response."""
        page = "".join("<p>line %d of the page served by both</p>\n" % i for i in range(24))
        www = os.path.join(self.work, "www")
        os.makedirs(www, exist_ok=True)
        with open(os.path.join(www, "index.html"), "w") as f:
            f.write(page)
        with open(os.path.join(self.kd.app, "index.html"), "w") as f:
            f.write(page)
        print()
        print("HTTP server: wrk, %d connections, %d s, a %d-byte page, a new connection per request"
              % (connections, seconds, len(page)))
        port = free_port()
        self.kd.clear_logs()
        self.kd.master(
            'typeof answer = S;;\n'
            'fun serve(con, u, request) = answer;;\n'
            'fun main(port) = let _getpack _checkpack "index.html" -> page in\n'
            '  set answer = strcat strcat "HTTP/1.0 200 OK\\13\\nContent-Type: text/html\\13\\nContent-Length: "\n'
            '    itoa strlen page strcat "\\13\\n\\13\\n" page;\n'
            '  startHTTPserver _channel %d @serve 0; 0;;\n' % port)
        kivo = self.kd.popen()
        try:
            wait_listening(port, kivo)
            k = wrk_rate(port, seconds, connections)
        finally:
            kivo.send_signal(signal.SIGINT)
            kivo.wait(30)
        port = free_port()
        conf = os.path.join(self.work, "nginx.conf")
        with open(conf, "w") as f:
            f.write("daemon off;\nworker_processes 1;\nuser root;\npid %s/nginx.pid;\nerror_log %s/nginx-error.log;\n"
                    "events { worker_connections 1024; }\n"
                    "http {\n  access_log off;\n  keepalive_timeout 0;\n"
                    "  client_body_temp_path %s/body; proxy_temp_path %s/proxy; fastcgi_temp_path %s/fastcgi;\n"
                    "  uwsgi_temp_path %s/uwsgi; scgi_temp_path %s/scgi;\n"
                    "  server { listen 127.0.0.1:%d; root %s; }\n}\n"
                    % ((self.work,) * 7 + (port, www)))
        nginx = subprocess.Popen(["nginx", "-p", self.work, "-c", conf], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_listening(port, nginx)
            n = wrk_rate(port, seconds, connections)
        finally:
            nginx.terminate()
            nginx.wait(30)
        print("%-22s %12s" % ("server", "requests/s"))
        print("%-22s %12.0f" % ("kivo HTTPserver", k))
        print("%-22s %12.0f" % ("nginx", n))
        print("kivo/nginx %.2f" % (k / n), flush=True)

    def close(self):
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kivo", required=True, help="the release kivo executable")
    ap.add_argument("--runs", type=int, default=5, help="runs of each program (default 5)")
    ap.add_argument("--load-runs", type=int, default=3, help="runs of each load (default 3)")
    ap.add_argument("--load-lines", type=int, default=100000, help="lines of the load package")
    ap.add_argument("--timeout", type=int, default=600, help="seconds allowed for one run")
    ap.add_argument("--latency", help="the main-loop latency program (kivo_main_loop_latency)")
    ap.add_argument("--keep", action="store_true", help="keep the work directory")
    ap.add_argument("--instructions", action="store_true",
                    help="the start row also counts each start's instructions with callgrind")
    ap.add_argument("only", nargs="*", help="rows to run (program names, start, load, scaling, idle, idle-joypad,"
                                            " latency, http); all when none")
    args = ap.parse_args()
    # Started in the background by a shell without job control, the runner
    # ignores SIGINT, and so would every kivo it starts: the http row stops
    # its kivo with SIGINT. Its default comes back for them (and the runner).
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.SIG_DFL)
    r = Runner(args)
    try:
        r.run()
    except RuntimeError as e:
        print("bench: %s" % e, file=sys.stderr)
        sys.exit(1)
    finally:
        r.close()


if __name__ == "__main__":
    main()
