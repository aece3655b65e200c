"""The test's display as the X server sees it, for checks of the real program
under a window manager: openbox started on the display, and a watch of the
root window's children (the manager's frames) that records where each was
when the server mapped it, as read from the server's own notifications."""
import ctypes
import ctypes.util
import os
import subprocess
import threading
import time

_X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_X.XOpenDisplay.restype = ctypes.c_void_p
_X.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X.XDefaultRootWindow.restype = ctypes.c_ulong
_X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_X.XPending.argtypes = [ctypes.c_void_p]
_X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_X.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                          ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                          ctypes.POINTER(ctypes.c_uint)]
_X.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
_X.XFree.argtypes = [ctypes.c_void_p]
_X.XCloseDisplay.argtypes = [ctypes.c_void_p]
_X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

# Window ids that vanish while they are looked at are no error of the check.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_X.XSetErrorHandler(_ERROR_HANDLER)

_CREATE, _DESTROY, _MAP, _CONFIGURE = 16, 17, 19, 22
_SUBSTRUCTURE_NOTIFY = 1 << 19


def _ints(buffer, offset, count):
    return list(ctypes.cast(ctypes.byref(buffer, offset), ctypes.POINTER(ctypes.c_int))[:count])


def _window(buffer, offset):
    return ctypes.cast(ctypes.byref(buffer, offset), ctypes.POINTER(ctypes.c_ulong))[0]


def _name_under(display, window, depth=0):
    """The first WM_NAME in the tree under window (the client a frame holds)."""
    name = ctypes.c_char_p()
    if _X.XFetchName(display, window, ctypes.byref(name)) and name.value is not None:
        text = name.value.decode("utf-8", "replace")
        _X.XFree(name)
        return text
    if depth > 4:
        return None
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not _X.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                         ctypes.byref(count)):
        return None
    found = None
    kids = [children[i] for i in range(count.value)]
    if children:
        _X.XFree(children)
    for kid in kids:
        found = _name_under(display, kid, depth + 1)
        if found:
            break
    return found


class MapWatch:
    """Records, for each child of the root window the server maps, the name
    of the client inside it and its rectangle (x, y, width, height) at that
    moment, as the server's create and configure notifications gave it;
    `current` holds each child's rectangle as it now stands."""

    def __init__(self):
        self.maps = []  # (name, rectangle)
        self.current = {}
        self._names = {}
        self._lock = threading.Lock()
        self._stop = False
        self._display = _X.XOpenDisplay(None)
        if not self._display:
            raise AssertionError("the display cannot be opened")
        self._root = _X.XDefaultRootWindow(self._display)
        _X.XSelectInput(self._display, self._root, _SUBSTRUCTURE_NOTIFY)
        _X.XSync(self._display, 0)
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        event = ctypes.create_string_buffer(192)
        while not self._stop:
            if not _X.XPending(self._display):
                time.sleep(0.001)
                continue
            _X.XNextEvent(self._display, event)
            kind = _ints(event, 0, 1)[0]
            if kind == _CREATE and _window(event, 32) == self._root:
                with self._lock:
                    self.current[_window(event, 40)] = tuple(_ints(event, 48, 4))
            elif kind == _CONFIGURE and _window(event, 32) == self._root:
                with self._lock:
                    self.current[_window(event, 40)] = tuple(_ints(event, 48, 4))
            elif kind == _MAP and _window(event, 32) == self._root:
                window = _window(event, 40)
                name = _name_under(self._display, window)
                with self._lock:
                    self._names[window] = name
                    self.maps.append((name, self.current.get(window)))
            elif kind == _DESTROY and _window(event, 32) == self._root:
                with self._lock:
                    self.current.pop(_window(event, 40), None)

    def first_map(self, name):
        """The rectangle of the first window of that name mapped, or None."""
        with self._lock:
            for shown, rect in self.maps:
                if shown == name:
                    return rect
        return None

    def now(self, prefix):
        """The rectangle of a mapped window whose name begins with prefix, as
        it now stands, or None."""
        with self._lock:
            for window, name in self._names.items():
                if name and name.startswith(prefix) and window in self.current:
                    return self.current[window]
        return None

    def stop(self):
        self._stop = True
        self._thread.join()
        _X.XCloseDisplay(self._display)


class Openbox:
    """openbox on the display, running once it has announced itself on the
    root window."""

    def __init__(self, wait_for):
        with open(os.devnull, "w") as null:
            self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=null, stderr=null)

        def announced():
            if self.proc.poll() is not None:
                raise AssertionError("openbox ended with status %d" % self.proc.returncode)
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                 text=True).stdout
            return "window id" in out
        wait_for("openbox on the display", announced)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
