"""Plain readers of a car's text files (.hdv, .pm, .tbc, .svm) for the scripts that check
the game's readings of them."""
import re

_KEY = re.compile(r"([A-Za-z0-9_]+)\s*=\s*(\([^)]*\)|\"[^\"]*\"|[^\s]+)")


def keys(path):
    """key -> list of raw values (every occurrence), sections ignored."""
    out = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.split("//")[0]
            for m in _KEY.finditer(line):
                out.setdefault(m.group(1).lower(), []).append(m.group(2).strip('"'))
    return out


def sections(path):
    """[(section, {key: value})] in file order."""
    out = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.split("//")[0].strip()
            if line.startswith("["):
                out.append((line.strip("[]").upper(), {}))
            elif out:
                for m in _KEY.finditer(line):
                    out[-1][1][m.group(1).lower()] = m.group(2).strip('"')
    return out


def nums(text):
    return [float(x) for x in text.strip("()").split(",")]


def gear_file(path):
    """A gear file's tooth-count pairs: (gear ratios, final drives, bevel), both lists
    largest ratio first (index 0 the shortest gear), as the game sorts them."""
    section, gears, finals, bevel = None, [], [], (1, 1)
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.split("//")[0].strip()
            if line.startswith("["):
                section = line.upper()
                continue
            m = re.match(r"(\w+)\s*=\s*\((\d+)\s*,\s*(\d+)\)", line)
            if not m:
                continue
            pair = (int(m.group(2)), int(m.group(3)))
            if m.group(1).lower() == "bevel":
                bevel = pair
            elif section == "[GEAR_RATIOS]":
                gears.append(pair)
            elif section == "[FINAL_DRIVE]":
                finals.append(pair)
    gears.sort(key=lambda p: -p[1] / p[0])
    finals.sort(key=lambda p: -p[1] / p[0])
    return gears, finals, bevel
