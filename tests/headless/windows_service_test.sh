#!/bin/sh
# orvanta-tool serve under Wine's service manager, as the installer registers
# it, in a prefix of its own: the instance Orvanta@klant1 reports running once
# started and at the manager's stop ends as stopped with exit code 0; with
# "refusal", also the service Orvanta, whose settings file has AutoIn off,
# refuses and ends as stopped with its exit code 2. (A service's PATH is the
# system's: the installed program, with its DLLs beside it, is what runs.)
# usage: windows_service_test.sh WINE-RUN SETUP.exe DIR [refusal]
set -eu
run=$1 setup=$2 dir=$3 refusal=${4:-}
[ -f "$setup" ] || { echo "no installer at $setup (the windows_installer target)"; exit 1; }
rm -rf "$dir"
mkdir -p "$dir"
export ORVANTA_WINEPREFIX="$dir/prefix"
name=
fail() { echo "FAIL: $*"; [ -z "$name" ] || "$run" sc query "$name" || true; exit 1; }

"$run" "$setup" /S /SERVICE /INSTANCE=klant1 || fail "the silent install ended with $?"
program="$ORVANTA_WINEPREFIX/drive_c/Program Files/Velbo/Orvanta"
# Its intakes fail (no service on this machine's built-in host): it keeps running.
"$run" "$program/orvanta-tool.exe" settings "$program/klant1.xml" AutoIn=TRUE >/dev/null 2>&1 \
  || fail "cannot switch AutoIn on"

# until_state STATE SECONDS: the service's state reached within the bound
until_state() {
  i=0
  while ! "$run" sc query "$name" | grep -q "STATE.*$1"; do
    i=$((i + 1))
    [ "$i" -le $(($2 * 2)) ] || fail "$name not $1 within $2 s"
    sleep 0.5
  done
}

name=Orvanta@klant1
"$run" sc start "$name" >/dev/null || fail "sc start"
until_state RUNNING 30
"$run" sc stop "$name" >/dev/null || fail "sc stop"
until_state STOPPED 60
"$run" sc query "$name" | grep -q "WIN32_EXIT_CODE *: *0 " || fail "a stopped serve did not end with 0"

if [ "$refusal" = refusal ]; then
  name=Orvanta
  "$run" sc start "$name" >/dev/null 2>&1 || true
  until_state STOPPED 30
  "$run" sc query "$name" | grep -q "SERVICE_EXIT_CODE *: *2 " || fail "a refused serve did not end with its exit code 2"
fi
echo "service ok"
