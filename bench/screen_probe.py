"""Key presses and screen pixels on an X display, for figures a person sees.

Keys go in through the XTEST extension (as xdotool sends them); what is on screen is read
back with XGetImage from the root window, so a figure counts only once the pixels are in the
X server, not when a page's DOM changed. Only libX11 and libXtst are needed, through ctypes.
"""

import ctypes
import ctypes.util
import time

Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p),
                # struct funcs: create_image, destroy_image, get_pixel, put_pixel, sub_image, add_pixel
                ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p),
                ("sub_image", ctypes.c_void_p), ("add_pixel", ctypes.c_void_p)]


def _library(name):
    path = ctypes.util.find_library(name)
    if not path:
        raise RuntimeError(f"lib{name} is not installed (bench/run installs it)")
    return ctypes.CDLL(path)


class Image:
    """A rectangle of the screen as 32-bit pixels (blue, green, red, unused), row by row."""

    def __init__(self, x, y, width, height, data, stride):
        self.x, self.y, self.width, self.height, self.data, self.stride = x, y, width, height, data, stride

    def rgb(self, px, py):
        i = py * self.stride + px * 4
        return self.data[i + 2], self.data[i + 1], self.data[i]

    def rows(self):
        for py in range(self.height):
            yield self.data[py * self.stride:py * self.stride + self.width * 4]

    def find_color(self, rgb, tolerance=0):
        """The bounding box (x, y, width, height) in screen coordinates of the pixels of this
        colour, or None."""
        box = None
        exact = bytes((rgb[2], rgb[1], rgb[0]))
        for py, row in enumerate(self.rows()):
            xs = []
            if tolerance == 0:
                at = row.find(exact)
                while at != -1:
                    if at % 4 == 0:
                        xs.append(at // 4)
                    at = row.find(exact, at + 1)
            else:
                for px in range(self.width):
                    b, g, r = row[px * 4], row[px * 4 + 1], row[px * 4 + 2]
                    if abs(r - rgb[0]) <= tolerance and abs(g - rgb[1]) <= tolerance and abs(b - rgb[2]) <= tolerance:
                        xs.append(px)
            if xs:
                left, right = min(xs), max(xs)
                if box is None:
                    box = [left, py, right, py]
                else:
                    box = [min(box[0], left), box[1], max(box[2], right), py]
        if box is None:
            return None
        return (self.x + box[0], self.y + box[1], box[2] - box[0] + 1, box[3] - box[1] + 1)

    def has_color(self, rgb, tolerance=8):
        for row in self.rows():
            for px in range(0, len(row), 4):
                if (abs(row[px + 2] - rgb[0]) <= tolerance and abs(row[px + 1] - rgb[1]) <= tolerance
                        and abs(row[px] - rgb[2]) <= tolerance):
                    return True
        return False

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(f"P6 {self.width} {self.height} 255\n".encode())
            for row in self.rows():
                out = bytearray(self.width * 3)
                out[0::3], out[1::3], out[2::3] = row[2::4], row[1::4], row[0::4]
                f.write(out)


class Screen:
    """One connection to the X display: keys in, pixels out."""

    def __init__(self, display):
        self.x11 = _library("X11")
        self.xtst = _library("Xtst")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open the X display {display}")
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        self._codes = {}

    def close(self):
        if self.dpy:
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def grab(self, x, y, width, height):
        image = self.x11.XGetImage(self.dpy, self.root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise RuntimeError(f"XGetImage failed for {width}x{height}+{x}+{y}")
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                raise RuntimeError(f"the display has {img.bits_per_pixel} bits a pixel; 32 expected")
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            return Image(x, y, width, height, data, img.bytes_per_line)
        finally:
            image.contents.destroy_image(ctypes.cast(image, ctypes.c_void_p))

    def keycode(self, keysym):
        if keysym not in self._codes:
            code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(keysym.encode()))
            if not code:
                raise RuntimeError(f"no key code for {keysym}")
            self._codes[keysym] = code
        return self._codes[keysym]

    def key(self, keysym, modifiers=()):
        """Presses and releases a key (with modifiers held, e.g. ("Shift_L",)); returns the
        monotonic time in seconds just before the press went out."""
        codes = [self.keycode(m) for m in modifiers]
        code = self.keycode(keysym)
        for c in codes:
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        sent = time.monotonic()
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        for c in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.x11.XFlush(self.dpy)
        return sent

    def type(self, text, delay=0.012):
        names = {" ": "space", "\n": "Return", "$": "dollar", "(": "parenleft", ")": "parenright",
                 "*": "asterisk", "+": "plus", "-": "minus", "/": "slash", ".": "period", ";": "semicolon",
                 "|": "bar", ">": "greater", "<": "less", "'": "apostrophe", '"': "quotedbl", "=": "equal",
                 "_": "underscore", "&": "ampersand", ",": "comma", ":": "colon", "~": "asciitilde"}
        shifted = set('$()*+|><"_&:~') | set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
        for ch in text:
            name = names.get(ch, ch)
            self.key(name, ("Shift_L",) if ch in shifted else ())
            time.sleep(delay)

    def wait_change(self, box, before, timeout, interval=0.0005):
        """Polls the rectangle until its pixels differ from `before` (bytes); returns the
        monotonic time the change was first seen, or None."""
        deadline = time.monotonic() + timeout
        while True:
            changed = self.grab(*box).data != before
            now = time.monotonic()  # the pixels were there by the time the grab returned
            if changed:
                return now
            if now > deadline:
                return None
            time.sleep(interval)

    def wait_color(self, box, rgb, timeout, interval=0.02, tolerance=8):
        deadline = time.monotonic() + timeout
        while True:
            found = self.grab(*box).has_color(rgb, tolerance)
            now = time.monotonic()
            if found:
                return now
            if now > deadline:
                return None
            time.sleep(interval)
