#!/bin/sh
# Runs one test program offscreen with a fresh, empty configuration folder,
# removed afterwards, so that no test reads or writes a real user's settings
# and no run sees what an earlier run left behind.
config_home=$(mktemp -d "${TMPDIR:-/tmp}/quillary-test-config.XXXXXX") || exit 1
trap 'rm -rf "$config_home"' EXIT
XDG_CONFIG_HOME="$config_home" QT_QPA_PLATFORM=offscreen "$@"
