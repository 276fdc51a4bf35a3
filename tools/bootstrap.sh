#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillary and builds it.
#   tools/bootstrap.sh run     build and start the program
#   tools/bootstrap.sh test    build and run the whole test suite
#   tools/bootstrap.sh bench   build and run the benchmarks (extra arguments go to the benchmark)
# Installs only the Debian packages that are missing, so a second run installs nothing.
set -euo pipefail

mode=${1:-run}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUILLARY_BUILD_DIR:-"$root/build"}

packages=(g++ cmake make pkg-config qt6-base-dev qt6-image-formats-plugins libwebp-dev
          fonts-liberation fonts-noto-color-emoji xdg-utils qt6-qpa-plugins)

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "Installing missing packages: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

case "$mode" in
    run)
        exec "$build_dir/bin/quillary" ;;
    test)
        cd "$build_dir"
        exec ctest --output-on-failure --parallel "$(nproc)" ;;
    bench)
        exec env QT_QPA_PLATFORM=offscreen "$build_dir/bin/quillary_bench" "$@" ;;
    *)
        echo "usage: $0 run|test|bench" >&2
        exit 2 ;;
esac
