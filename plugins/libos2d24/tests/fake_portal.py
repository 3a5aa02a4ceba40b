#!/usr/bin/env python3
# A scripted stand-in for the desktop's file-chooser portal on a private
# session bus: fake_portal.py ADDRESS SCRIPT RECORD
#
# SCRIPT is a JSON list with one answer per call, in call order:
#   {"response": 0, "uris": ["file:///..."]}  chosen (after "delay" ms, default 20)
#   {"response": 1} cancelled, {"response": 2} failed
#   {"hold": true}  never answers (the client closes the request)
#   {"error": "text"}  the call itself fails
# Each call, and each Close of a request, is appended to RECORD as one JSON line.
import json
import sys

import dbus
import dbus.bus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ADDRESS, SCRIPT, RECORD = sys.argv[1:4]
PATH = "/org/freedesktop/portal/desktop"

with open(SCRIPT) as f:
    answers = json.load(f)


def record(entry):
    with open(RECORD, "a") as f:
        f.write(json.dumps(entry) + "\n")


def plain(value):
    """A D-Bus value as JSON: byte arrays as text without their NUL."""
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).rstrip(b"\0").decode("utf-8", "replace")
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, dbus.Byte)):
        return int(value)
    return str(value)


class Request(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="")
    def Close(self):
        record({"method": "Close", "path": self.path})
        self.remove_from_connection()

    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Chooser(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.calls = 0

    def answer(self, method, parent, title, options, sender):
        entry = {"method": method, "parent": str(parent), "title": str(title), "options": plain(options)}
        record(entry)
        answer = answers[self.calls] if self.calls < len(answers) else {"response": 1}
        self.calls += 1
        if "error" in answer:
            raise dbus.exceptions.DBusException(answer["error"], name="org.freedesktop.DBus.Error.Failed")
        token = str(options.get("handle_token", "t%d" % self.calls))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)
        request.path = path
        if not answer.get("hold"):
            results = {}
            if "uris" in answer:
                results["uris"] = dbus.Array(answer["uris"], signature="s")

            def respond():
                request.Response(dbus.UInt32(answer["response"]), dbus.Dictionary(results, signature="sv"))
                request.remove_from_connection()
                return False

            GLib.timeout_add(answer.get("delay", 20), respond)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.answer("OpenFile", parent, title, options, sender)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.answer("SaveFile", parent, title, options, sender)


DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(ADDRESS)
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
chooser = Chooser(bus)
print("ready", flush=True)
GLib.MainLoop().run()
