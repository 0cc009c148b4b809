#!/usr/bin/env bash
# Lays out the sample data tree: text sources from data/sample, binary files from tools/.
set -euo pipefail
build="$1"; out="$2"
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$out"
cp -r "$root/data/sample/." "$out/"
