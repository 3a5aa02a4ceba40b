#!/usr/bin/env python3
"""Runs a compiler or linker command in one of a fixed number of slots.

The test command builds four targets at once, each ninja with as many jobs
as there are cores. A C++ unit that includes the 3-D engine's headers takes
about a gigabyte to compile, so the four builds together can ask for far
more memory than the machine has, and the kernel then kills a compiler. Every
compile and link of those builds goes through here: it waits for a free slot
(a lock on one of KIVO_BUILD_SLOTS files in KIVO_BUILD_SLOT_DIR), then runs
the command in this same process, so the lock is held until it exits.
Without those variables set (a build run by hand) the command runs at once.
"""
import fcntl
import os
import sys
import time


def take_slot(directory, count):
    while True:
        for i in range(count):
            fd = os.open(os.path.join(directory, str(i)), os.O_RDWR | os.O_CREAT, 0o644)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                os.close(fd)
                continue
            os.set_inheritable(fd, True)
            return
        time.sleep(0.1)


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit("build_slot.py: no command")
    directory = os.environ.get("KIVO_BUILD_SLOT_DIR")
    count = int(os.environ.get("KIVO_BUILD_SLOTS", "0") or 0)
    if directory and count > 0:
        os.makedirs(directory, exist_ok=True)
        take_slot(directory, count)
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
