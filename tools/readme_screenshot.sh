#!/usr/bin/env bash
# Makes the README's screenshot again: docs/screenshot.png, the real window on
# a virtual X display (xvfb-run, imagemagick not needed). Give a folder of at
# least 12 photos to show those; otherwise photo-like landscapes are painted.
#   tools/readme_screenshot.sh [photo folder]
# Set QUILLARY_NO_BUILD=1 to use an already built program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUILLARY_BUILD_DIR:-"$root/build"}

if [ "${QUILLARY_NO_BUILD:-0}" != 1 ]; then
    cmake -S "$root" -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --parallel "$(nproc)" --target quillary_readme_shot
fi
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1400x900x24" \
    "$build_dir/bin/quillary_readme_shot" "$root/docs/screenshot.png" "$@"
