#!/usr/bin/env bash
# Builds tolbrix and turns the shipped NOTICE.TXT into a packet message file, the way a sysop
# posts a bulletin to a public conference: /R:OURBBS /L:NOTICE.TXT /S:New files /C:2
# (conference 0, the default, is the e-mail area on most boards).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/install-packages build
cmake --preset release --log-level=WARNING
cmake --build --preset release --target tolbrix tolbrix-check
mkdir -p build/example
cp examples/NOTICE.TXT build/example/
rm -f build/example/OURBBS.MSG
cd build/example
../release/src/tolbrix /R:OURBBS /L:NOTICE.TXT /S:New files /C:2
printf '\n\nChecking it with tolbrix-check:\n'
../release/src/tolbrix-check OURBBS.MSG
printf '\nThe packet message file is build/example/OURBBS.MSG (%s bytes).\n' "$(wc -c < OURBBS.MSG)"
