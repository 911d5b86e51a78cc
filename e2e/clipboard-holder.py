#!/usr/bin/python3
# Holds a picture or a text on the desktop clipboard, as another program leaves one there, until
# it is ended: `clipboard-holder.py picture WIDTH HEIGHT` or `clipboard-holder.py text TEXT`
# prints "ready" once the clipboard holds it.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
if sys.argv[1] == "picture":
    picture = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, int(sys.argv[2]), int(sys.argv[3]))
    picture.fill(0x3366CCFF)
    clipboard.set_image(picture)
else:
    clipboard.set_text(sys.argv[2], -1)
print("ready", flush=True)
Gtk.main()
