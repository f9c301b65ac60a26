#!/bin/sh
# systemd-analyze verify on the service unit, with ExecStart pointed at TOOL:
# any word from it (an unknown key, a value it cannot parse) fails the test.
# usage: verify_unit.sh UNIT TOOL
set -eu
unit=$1 tool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
grep -q '^ExecStart=/opt/orvanta/orvanta-tool serve ' "$unit"
sed "s#^ExecStart=/opt/orvanta/orvanta-tool #ExecStart=$tool #" "$unit" > "$dir/orvanta.service"
out=$(systemd-analyze verify "$dir/orvanta.service" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then echo "$out"; exit 1; fi
echo "unit verified"
