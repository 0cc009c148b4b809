#!/usr/bin/python3
"""Checks the dumped kernel-to-key-code table and a fake pad's button order against
the numbers in /usr/include/linux/input-event-codes.h."""
import re
import sys

HEADER = "/usr/include/linux/input-event-codes.h"

EXTENDED = {
    "KEY_KPENTER": 156, "KEY_RIGHTCTRL": 157, "KEY_KPSLASH": 181, "KEY_SYSRQ": 183, "KEY_RIGHTALT": 184,
    "KEY_HOME": 199, "KEY_UP": 200, "KEY_PAGEUP": 201, "KEY_LEFT": 203, "KEY_RIGHT": 205, "KEY_END": 207,
    "KEY_DOWN": 208, "KEY_PAGEDOWN": 209, "KEY_INSERT": 210, "KEY_DELETE": 211, "KEY_PAUSE": 197,
    "KEY_LEFTMETA": 212, "KEY_RIGHTMETA": 213, "KEY_COMPOSE": 214,
}


def header_numbers():
    names = {}
    with open(HEADER) as f:
        for line in f:
            m = re.match(r"#define\s+((?:KEY|BTN)_\w+)\s+(0x[0-9a-fA-F]+|\d+)\b", line)
            if m:
                names[m.group(1)] = int(m.group(2), 0)
    return names


def main():
    n = header_numbers()
    keys, buttons = {}, []
    with open(sys.argv[1]) as f:
        for line in f:
            kind, a, b = line.split()
            if kind == "key":
                keys[int(a)] = int(b)
            else:
                buttons.append((int(a), int(b)))
    errors = []

    def want(name, code):
        if keys.get(n[name]) != code:
            errors.append("%s (%d) maps to %s, want %d" % (name, n[name], keys.get(n[name]), code))

    for code in range(n["KEY_ESC"], n["KEY_F12"] + 1):
        if keys.get(code) != code:
            errors.append("kernel %d maps to %s" % (code, keys.get(code)))
    assert (n["KEY_KPDOT"], n["KEY_102ND"], n["KEY_F11"], n["KEY_F12"]) == (83, 86, 87, 88)
    want("KEY_RO", 0)
    for name, code in EXTENDED.items():
        want(name, code)
    mapped = {n[name] for name in EXTENDED} | set(range(n["KEY_ESC"], n["KEY_F12"] + 1))
    for kernel, code in keys.items():
        if kernel not in mapped and code != 0:
            errors.append("kernel %d maps to %d, want none" % (kernel, code))
        if code == 89:
            errors.append("kernel %d maps to the unbound code 89" % kernel)
    # The pad has BTN_0..BTN_3 and BTN_SOUTH..BTN_THUMBR.
    pad = sorted(range(n["BTN_SOUTH"], n["BTN_THUMBR"] + 1)) + sorted(range(n["BTN_0"], n["BTN_3"] + 1))
    if [c for _, c in buttons] != pad:
        errors.append("button order %s, want %s" % (buttons, pad))
    if dict(buttons).get(1) != n["BTN_SOUTH"] or dict(buttons).get(16) != n["BTN_0"]:
        errors.append("BTN_SOUTH must be button 1 and BTN_0 button 16")
    for e in errors:
        print(e)
    print(len(keys), "keys,", len(buttons), "buttons,", len(errors), "errors")
    return 1 if errors or len(keys) < 700 else 0


if __name__ == "__main__":
    sys.exit(main())
