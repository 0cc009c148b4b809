#!/usr/bin/python3
# Stands in for the program when a test relaunches it: writes the password
# variable, then each argument after the path, one a line, to relaunch_args.txt
# in the folder it was started in (renamed into place once whole).
import os
import sys

with open("relaunch_args.tmp", "w") as f:
    f.write(os.environ.get("STELLWYN_SESSION_PASSWORD", "(unset)") + "\n")
    for arg in sys.argv[1:]:
        f.write(arg + "\n")
os.replace("relaunch_args.tmp", "relaunch_args.txt")
