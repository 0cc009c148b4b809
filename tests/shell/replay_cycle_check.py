"""Lists the replays a folder's Replay launches cycle through, as find(1) selects
them (the folder's own regular files named *.vcr in any case) in the order of
sorted() by (ASCII-lower-cased name, name); one cycle and a few more, a name a line."""
import subprocess
import sys


def main():
    folder = sys.argv[1]
    out = subprocess.run(["find", folder, "-maxdepth", "1", "-type", "f", "-iname", "*.vcr"],
                         check=True, capture_output=True, text=True).stdout
    names = [line.rsplit("/", 1)[1] for line in out.splitlines() if line]
    names = sorted(names, key=lambda n: (n.encode("ascii").lower(), n))
    for i in range(7):
        print(names[i % len(names)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
