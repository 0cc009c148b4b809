#!/usr/bin/env bash
# Lays out the sample data tree: text sources from data/sample, binary files from tools/.
set -euo pipefail
build="$1"; out="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$out"
cp -r "$root/data/sample/." "$out/"
# Each sample event's scene, archive and meshes come from the track generator.
"$build/tools/trackgen" "$out/Season04/Tracks/Oval" --name Oval \
  --terrain-ini "$out/Season04/Tracks/terrain.ini" >/dev/null
"$build/tools/trackgen" "$out/Season04/Tracks/Stellwyn_Road" --name Stellwyn_Road \
  --length 390 --radius 45 --banking 8 >/dev/null
# The sample cars' physics, engine, damage, model, tyre and setup files come from the car generator.
"$build/tools/cargen" "$out" >/dev/null
