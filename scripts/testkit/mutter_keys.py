"""Keys on mutter's desktop as a user's keyboard gives them, to whatever surface has the focus, native Wayland
windows included: through mutter's remote desktop interface (org.gnome.Mutter.RemoteDesktop) on its session bus,
the way GNOME's remote desktop service feeds its input. Needs Debian's python3-gi."""

import time

KEYSYMS = {"F8": 0xFFC5, "Escape": 0xFF1B, "Shift_L": 0xFFE1}
SERVICE = "org.gnome.Mutter.RemoteDesktop"
SESSION_INTERFACE = SERVICE + ".Session"
CALL_TIMEOUT_MS = 5000


class MutterKeys:
    def __init__(self, bus_address):
        """Opens a remote desktop session on the bus at bus_address; it lasts while this connection does."""
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio, GLib
        self._glib = GLib
        self._gio = Gio
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self._bus = Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)
        self._session = self._call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession", None, "(o)")[0]
        self._call(self._session, SESSION_INTERFACE, "Start")
        # mutter makes the session's virtual keyboard with its first key, and a program focused before then
        # misses that key: a Shift, which no program acts on, comes first.
        self.press("Shift_L")

    def _call(self, path, interface, method, arguments=None, reply=None):
        result = self._bus.call_sync(SERVICE, path, interface, method, arguments,
                                     self._glib.VariantType(reply) if reply else None,
                                     self._gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
        return result.unpack() if result is not None else None

    def press(self, key, hold=0.2):
        """Presses and releases the key (a name of KEYSYMS), held long enough for a program to see it down."""
        for pressed in (True, False):
            self._call(self._session, SESSION_INTERFACE, "NotifyKeyboardKeysym",
                       self._glib.Variant("(ub)", (KEYSYMS[key], pressed)))
            if pressed:
                time.sleep(hold)

    def close(self):
        try:
            self._call(self._session, SESSION_INTERFACE, "Stop")
        except Exception:  # noqa: BLE001 - mutter may be gone already; the session ends with it
            pass
        self._bus.close_sync(None)
