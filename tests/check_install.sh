#!/bin/sh
# Installs the build into a temporary folder and checks what a desktop needs:
# executable, resources, desktop entry, hicolor icons, AppStream metainfo and
# licence, with the desktop entry and metainfo validated by the standard tools.
#   check_install.sh <build folder> <application id>
set -eu
build=$1
app_id=$2
for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing (Debian packages desktop-file-utils, appstream)"
        exit 1
    fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/quillary-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root/usr" >/dev/null

status=0
expect() {
    if [ -f "$root/usr/$1" ]; then echo "ok   $1"; else echo "FAIL missing $1"; status=1; fi
}
expect bin/quillary
expect share/quillary/icon.png
expect share/quillary/icon.ico
expect "share/applications/$app_id.desktop"
expect "share/metainfo/$app_id.metainfo.xml"
expect share/doc/quillary/copyright
for size in 16 22 24 32 48 64 128 256 512; do
    expect "share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done

desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || status=1
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml" || status=1
exit $status
