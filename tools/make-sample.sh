#!/usr/bin/env bash
# Lays out the sample data tree: text sources from data/sample, binary files from tools/.
set -euo pipefail
build="$1"; out="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$out"
cp -r "$root/data/sample/." "$out/"
# Each sample event needs its scene file; the track generator writes it when built.
for track in Oval Stellwyn_Road; do
  dir="$out/Season04/Tracks/$track"
  if [ ! -f "$dir/$track.scn" ]; then
    printf '// Scene of %s: written by the track generator when it is built.\n' "$track" > "$dir/$track.scn"
  fi
done
