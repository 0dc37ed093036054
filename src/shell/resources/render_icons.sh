#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG source.
set -euo pipefail
cd "$(dirname "$0")"
for size in 256 128 96 72 64 48 32 24 16; do
  rsvg-convert -w "$size" -h "$size" mirovex.svg -o "mirovex_${size}.png"
done
