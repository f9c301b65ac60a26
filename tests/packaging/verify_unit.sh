#!/bin/sh
# systemd-analyze verify on a service unit, with ExecStart pointed at TOOL:
# any word from it (an unknown key, a value it cannot parse) fails the test.
# A template (orvanta@.service) is verified as its instance orvanta@demo.service.
# usage: verify_unit.sh UNIT TOOL
set -eu
unit=$1 tool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
grep -q '^ExecStart=/opt/orvanta/orvanta-tool serve ' "$unit"
name=$(basename "$unit")
case $name in *@.service) name=${name%@.service}@demo.service ;; esac
sed "s#^ExecStart=/opt/orvanta/orvanta-tool #ExecStart=$tool #" "$unit" > "$dir/$name"
out=$(systemd-analyze verify "$dir/$name" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then echo "$out"; exit 1; fi
echo "unit verified"
