#!/usr/bin/env python3
"""Frames a second of a script that moves 1,000 scene nodes
(QV7ObjectSetPosition) and reads their world positions
(QV7ObjectGetGlobalPosition) in every frame of a 320 by 240 render buffer,
and the milliseconds a frame those 2,000 calls take. The VM runs at most
60 frames a second, so 60 is the goal.

    bench/qv7_objects_bench.py KIVO [--emulator 'qemu-aarch64-static -L /'] [--frames N]

KIVO is a kivo built with the engine (build/release/kivo); it runs under
an Xvfb of its own (xvfb-run) in a scratch directory of runner.py's."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from runner import KivoDir  # noqa: E402

MASTER = r"""
typeof nodes = tab QV7_OBJECT;;
var frames = 0;;
var start = 0;;
var busy = 0;;
var height = 0.0;;
fun move(b, u) =
  let _tickcount -> t0 in (
    let 0 -> i in let 0.0 -> x in while i < 1000 do (
      let nodes.i -> n in (
        QV7ObjectSetPosition n [x height 0.0];
        QV7ObjectGetGlobalPosition n
      );
      set x = x +. 1.0;
      set i = i + 1
    );
    set height = height +. 0.01;
    if frames >= WARM then set busy = busy + _tickcount - t0 else nil
  );
  if frames == WARM then set start = _tickcount else nil;
  set frames = frames + 1;
  if frames == WARM + COUNT then (
    _fooS strcat "frames " strcat (itoa COUNT) strcat " ms " strcat (itoa (_tickcount - start))
      strcat " busy " itoa busy;
    _closemachine
  ) else nil;
  0;;
fun main(port) =
  let _CRwindow _channel nil 0 0 320 240 nil "objects" -> w in
  let QV7BufferCreate _channel w 0 0 320 240 -> b in
  let QV7SceneCreate _channel "main" -> s in (
    set nodes = mktab 1000 nil;
    let 0 -> i in while i < 1000 do (
      set nodes.i = QV7SceneNodeCreate s strcat "n" itoa i;
      set i = i + 1
    );
    QV7CbBufferPreRender b @move 0
  );
  0;;
"""

INI_EXTRA = ("plugin libos2d24\nplugin qv7engine\nQV7Renderer OpenGL\n3DFSAA 0\nQuadBuffer no\n"
             "FocalLength 1\nEyeSeparation 0.06\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kivo")
    ap.add_argument("--emulator", default="")
    ap.add_argument("--frames", type=int, default=300)
    ap.add_argument("--warm", type=int, default=30)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kivo-bench-")
    kd = KivoDir(args.kivo, work, INI_EXTRA)
    # The engine's archives beside the executable.
    redist = os.path.join(os.path.dirname(os.path.abspath(args.kivo)), "ogre_redist")
    os.symlink(redist, os.path.join(kd.app, "ogre_redist"))
    kd.master(MASTER.replace("WARM", str(args.warm)).replace("COUNT", str(args.frames)))
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + args.emulator.split() + [os.path.join(kd.app, "kivo")]
    subprocess.run(cmd, cwd=kd.app, env=kd.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=3600)
    for line in kd.printed() or []:
        m = re.match(r"frames (\d+) ms (\d+) busy (\d+)", line)
        if m:
            frames, ms, busy = (int(g) for g in m.groups())
            print("%d frames in %d ms: %.1f frames a second; the 2,000 calls %.2f ms a frame"
                  % (frames, ms, frames * 1000.0 / ms, busy / frames))
            return 0
    print("no result; the log is in", work)
    return 1


if __name__ == "__main__":
    sys.exit(main())
