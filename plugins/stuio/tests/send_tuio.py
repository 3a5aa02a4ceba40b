# Sends TUIO 1.1 frames as OSC bundles with liblo, as a tracker does:
#   send_tuio.py PORT FRAME...
# each FRAME one bundle, written PROFILE:FSEQ:ALIVE:SETS where ALIVE is
# comma-separated session ids and SETS is ';'-separated comma lists of a
# set message's arguments after "set" (ints first, then floats).
import sys

import liblo

PROFILES = {"cur": ("/tuio/2Dcur", 1), "obj": ("/tuio/2Dobj", 2)}


def frame(text):
    profile, fseq, alive, sets = text.split(":", 3)
    address, ints = PROFILES[profile]
    b = liblo.Bundle()
    b.add(liblo.Message(address, "source", "send_tuio@127.0.0.1"))
    b.add(liblo.Message(address, "alive", *[int(i) for i in alive.split(",") if i]))
    for s in sets.split(";"):
        if not s:
            continue
        values = s.split(",")
        args = [("i", int(v)) for v in values[:ints]] + [("f", float(v)) for v in values[ints:]]
        b.add(liblo.Message(address, "set", *args))
    b.add(liblo.Message(address, "fseq", int(fseq)))
    return b


def main():
    target = liblo.Address("127.0.0.1", int(sys.argv[1]), liblo.UDP)
    for text in sys.argv[2:]:
        liblo.send(target, frame(text))


main()
