#!/usr/bin/python3
"""Checks the key-name dump the C++ test wrote against the two name tables typed here
from their published description, and against the kernel's key names.
Dump lines: "name <code> <text>" for codes 0..255 (text may be empty), and
"kernel <kernel code> <key code>" for each kernel key the input layer maps."""
import re
import sys

# Table A, codes 0..89.
A = (["PAUSE", "ESC"] + list("1234567890") + ["-", "=", "BACKSPACE", "TAB"] + list("QWERTYUIOP") +
     ["[", "]", "ENTER", "CTRL"] + list("ASDFGHJKL") + [";", "'", "`", "LEFT SHIFT", "\\"] + list("ZXCVBNM") +
     [",", ".", "/", "RIGHT SHIFT", "KEYPAD *", "LEFT ALT", "SPACE", "CAPSLOCK"] +
     ["F%d" % i for i in range(1, 11)] + ["NUM LOCK", "SCROLL LOCK"] +
     ["KEYPAD " + k for k in "789-456+1230."] + ["N.A.", "N.A.", "OEM_102", "F11", "F12", "N.A."])
assert len(A) == 90, len(A)
# Table B, codes 128..215.
B = {c: "N.A." for c in range(128, 216)}
B.update({156: "KEYPAD ENTER", 157: "CTRL", 181: "KEYPAD /", 183: "PRINT SCREEN", 184: "RIGHT ALT", 185: "SPACE",
          186: "CAPS", 197: "NUM LOCK", 198: "SCROLL LOCK", 199: "HOME", 200: "UP ARROW", 201: "PAGE UP",
          203: "LEFT ARROW", 205: "RIGHT ARROW", 207: "END", 208: "DOWN ARROW", 209: "PAGE DOWN", 210: "INSERT",
          211: "DELETE", 212: "LEFT WIN", 213: "RIGHT WIN", 214: "APPS"})
B.update({187 + i: "F%d" % (i + 1) for i in range(10)})

# Kernel names that do not follow the rules below.
ALIAS = {"KEY_102ND": "OEM_102", "KEY_LEFTCTRL": "CTRL", "KEY_MINUS": "-", "KEY_EQUAL": "=", "KEY_LEFTBRACE": "[",
         "KEY_RIGHTBRACE": "]", "KEY_SEMICOLON": ";", "KEY_APOSTROPHE": "'", "KEY_GRAVE": "`",
         "KEY_LEFTSHIFT": "LEFT SHIFT", "KEY_RIGHTSHIFT": "RIGHT SHIFT", "KEY_BACKSLASH": "\\", "KEY_COMMA": ",",
         "KEY_DOT": ".", "KEY_SLASH": "/", "KEY_KPASTERISK": "KEYPAD *", "KEY_LEFTALT": "LEFT ALT",
         "KEY_NUMLOCK": "NUM LOCK", "KEY_SCROLLLOCK": "SCROLL LOCK", "KEY_KPMINUS": "KEYPAD -",
         "KEY_KPPLUS": "KEYPAD +", "KEY_KPDOT": "KEYPAD .", "KEY_ZENKAKUHANKAKU": "N.A."}
# The extended keys and the names they must show.
EXTENDED = {"KEY_KPENTER": "KEYPAD ENTER", "KEY_RIGHTCTRL": "CTRL", "KEY_KPSLASH": "KEYPAD /",
            "KEY_SYSRQ": "PRINT SCREEN", "KEY_RIGHTALT": "RIGHT ALT", "KEY_HOME": "HOME", "KEY_UP": "UP ARROW",
            "KEY_PAGEUP": "PAGE UP", "KEY_LEFT": "LEFT ARROW", "KEY_RIGHT": "RIGHT ARROW", "KEY_END": "END",
            "KEY_DOWN": "DOWN ARROW", "KEY_PAGEDOWN": "PAGE DOWN", "KEY_INSERT": "INSERT", "KEY_DELETE": "DELETE",
            "KEY_PAUSE": "NUM LOCK", "KEY_LEFTMETA": "LEFT WIN", "KEY_RIGHTMETA": "RIGHT WIN", "KEY_COMPOSE": "APPS"}


def by_rule(kernel_name):
    n = kernel_name[4:]
    m = re.fullmatch(r"KP(\d)", n)
    return "KEYPAD " + m.group(1) if m else n


def main():
    names, mapped = {}, {}
    with open(sys.argv[1], encoding="latin-1") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if parts[0] == "name":
                names[int(parts[1])] = parts[2] if len(parts) > 2 else ""
            elif parts[0] == "kernel":
                mapped[int(parts[1])] = int(parts[2])
    bad = []
    if sorted(names) != list(range(256)):
        bad.append("dump lacks codes")
    for c in range(256):
        want = A[c] if c < 90 else B.get(c, "")
        if names.get(c) != want:
            bad.append("code %d: %r, table %r" % (c, names.get(c), want))

    kernel = {}
    with open("/usr/include/linux/input-event-codes.h") as f:
        for m in re.finditer(r"^#define\s+(KEY_\w+)\s+(0x[0-9a-fA-F]+|\d+)\s*$", f.read(), re.M):
            kernel.setdefault(m.group(1), int(m.group(2), 0))
    first_name = {}
    for n, v in kernel.items():
        first_name.setdefault(v, n)
    for c in range(1, 89):
        if c == 84:
            if c in first_name:
                bad.append("84 has a kernel name %s" % first_name[c])
            continue
        kn = first_name.get(c)
        if kn is None:
            bad.append("kernel has no name for %d" % c)
            continue
        want = ALIAS.get(kn, by_rule(kn))
        if A[c] != want:
            bad.append("%s (%d): table A %r, rule %r" % (kn, c, A[c], want))
    for kn, want in EXTENDED.items():
        code = mapped.get(kernel[kn], 0)
        if names.get(code) != want:
            bad.append("%s -> %d -> %r, want %r" % (kn, code, names.get(code), want))
    for line in bad:
        print(line)
    print("%d key names, %d kernel keys checked" % (len(names), 88 + len(EXTENDED)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
