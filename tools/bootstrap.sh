#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillary and builds it.
#   tools/bootstrap.sh run     build and start the program
#   tools/bootstrap.sh test    build and run the whole test suite
#   tools/bootstrap.sh bench   build and run the benchmarks (extra arguments go to the benchmark)
#   tools/bootstrap.sh package build and make the Debian package build/quillary_<version>_amd64.deb
#   tools/bootstrap.sh sanitize build with Clang, AddressSanitizer, UndefinedBehaviorSanitizer
#                              and libFuzzer into build-sanitize/ and run the whole test suite there
# Installs only the Debian packages that are missing, so a second run installs nothing.
set -euo pipefail

mode=${1:-run}
shift || true
case "$mode" in
    run|test|bench|package|sanitize) ;;
    *)
        echo "usage: $0 run|test|bench|package|sanitize" >&2
        exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUILLARY_BUILD_DIR:-"$root/build"}

packages=(g++ cmake make pkg-config qt6-base-dev qt6-image-formats-plugins libwebp-dev
          fonts-liberation fonts-noto-color-emoji fonts-droid-fallback xdg-utils qt6-qpa-plugins
          desktop-file-utils appstream)
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$mode" in
    package)
        # dpkg-shlibdeps (dpkg-dev) derives the package's dependencies; cpack
        # runs it only when the `file` command is there to find the executables.
        packages+=(dpkg-dev file) ;;
    sanitize)
        packages+=(clang-14 libclang-rt-14-dev)
        build_dir=${QUILLARY_BUILD_DIR:-"$root/build-sanitize"}
        export CXX=clang++-14
        cmake_args+=(-DQUILLARY_SANITIZE=ON -DQUILLARY_FUZZ=ON -DQUILLARY_BENCHMARKS=OFF)
        # Leaks that the system libraries below Qt keep for the process's life are not ours.
        export LSAN_OPTIONS="suppressions=$root/tools/sanitizer/lsan.supp:print_suppressions=0:use_tls=0"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" ;;
esac
# CI holds the build to zero warnings on both compilers.
if [ "${QUILLARY_WARNINGS_AS_ERRORS:-0}" = 1 ]; then
    cmake_args+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
fi
if command -v ccache >/dev/null; then
    cmake_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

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

cmake -S "$root" -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"

case "$mode" in
    run)
        exec "$build_dir/bin/quillary" ;;
    test|sanitize)
        cd "$build_dir"
        exec ctest --output-on-failure --parallel "$(nproc)" ;;
    package)
        cd "$build_dir"
        exec cpack -G DEB ;;
    bench)
        exec env QT_QPA_PLATFORM=offscreen "$build_dir/bin/quillary_bench" "$@" ;;
esac
