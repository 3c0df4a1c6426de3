#!/usr/bin/python3
"""A small GTK window that offers the files named on its command line as a drag of
files (text/uri-list), as a file manager does: the display tests press on it and
carry the drag to Kelvra's window with X input. It prints "READY x y width height"
(its place on the screen) once it is shown, and "DROPPED" whenever a drag from it
ended with a drop somewhere.

    drag_source.py X Y FILE...
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def main():
    x, y, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    win = Gtk.Window(title="Kelvra test drag source")
    win.set_default_size(160, 120)
    win.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="%d files" % len(files)))
    win.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_add_uri_targets()

    def give(_w, _ctx, data, _info, _time):
        data.set_uris([GLib.filename_to_uri(f, None) for f in files])

    def ended(_w, ctx):
        print("ENDED", flush=True)

    box.connect("drag-data-get", give)
    box.connect("drag-end", ended)
    win.connect("destroy", Gtk.main_quit)

    def shown(*_):
        ox, oy = win.get_window().get_origin()[1:]
        a = win.get_allocation()
        print("READY %d %d %d %d" % (ox, oy, a.width, a.height), flush=True)
        return False

    win.connect("map-event", shown)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
