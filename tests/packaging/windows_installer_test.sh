#!/bin/sh
# The installer under Wine, in a prefix of its own: a silent install with a
# service for one customer puts the programs, Qt's DLLs and plugins, the
# settings files and a Start-menu entry in place; a silent uninstall removes
# the programs, the entry and the service, and leaves the settings files and
# the link's data.
# usage: windows_installer_test.sh WINE-RUN SETUP.exe PREFIX
set -eu
run=$1 setup=$2 prefix=$3
[ -f "$setup" ] || { echo "no installer at $setup (the windows_installer target)"; exit 1; }
rm -rf "$prefix"
export ORVANTA_WINEPREFIX="$prefix"
fail() { echo "FAIL: $*"; exit 1; }

"$run" "$setup" /S /INSTANCE=klant1 || fail "the silent install ended with $?"
dir="$prefix/drive_c/Program Files/Velbo/Orvanta"
for f in orvanta.exe orvanta-tool.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libcurl.dll libstdc++-6.dll \
         platforms/qwindows.dll platforms/qoffscreen.dll MorlekOrvanta.xml klant1.xml uninstall.exe schema/sqlite.sql; do
  [ -f "$dir/$f" ] || fail "not installed: $f"
done
[ ! -f "$dir/Qt6Test.dll" ] || fail "Qt6Test.dll is only for the tests"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Orvanta/Orvanta.lnk"
[ -f "$menu" ] || fail "no Start-menu entry"
"$run" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\Orvanta@klant1' | grep -q 'orvanta-tool.exe' \
  || fail "the service Orvanta@klant1 is not registered"
"$run" "$dir/orvanta-tool.exe" --version | grep -q '^orvanta-tool ' || fail "the installed orvanta-tool does not start"

# What the operators and the link made must survive the uninstall.
echo '<!-- changed by an operator -->' >>"$dir/MorlekOrvanta.xml"
data="$prefix/drive_c/users/$(id -un)/AppData/Local/Velbo"
mkdir -p "$data" && echo kept >"$data/link-data.txt"
# An install over it (an update) keeps the settings file and the service.
"$run" "$setup" /S /INSTANCE=klant1 || fail "the install over an installed one ended with $?"
grep -q 'changed by an operator' "$dir/MorlekOrvanta.xml" || fail "an install over it replaced the settings file"

# The uninstaller runs from a copy of itself and returns at once: wait (bounded)
# until it has removed itself, the last of the program folder's files it removes.
"$run" "$dir/uninstall.exe" /S || fail "the silent uninstall ended with $?"
i=0
while [ -e "$dir/uninstall.exe" ] || [ -e "$menu" ]; do
  i=$((i + 1))
  [ "$i" -le 120 ] || fail "the uninstall did not end within 60 s"
  sleep 0.5
done
for f in orvanta.exe orvanta-tool.exe Qt6Core.dll platforms/qwindows.dll schema/sqlite.sql; do
  [ ! -e "$dir/$f" ] || fail "left after uninstall: $f"
done
[ ! -e "$menu" ] || fail "the Start-menu entry is left"
grep -q 'changed by an operator' "$dir/MorlekOrvanta.xml" || fail "the settings file was not kept"
[ -f "$dir/klant1.xml" ] || fail "the customer's settings file was not kept"
[ -f "$data/link-data.txt" ] || fail "the link's data was not kept"
if "$run" reg query 'HKLM\SYSTEM\CurrentControlSet\Services\Orvanta@klant1' >/dev/null 2>&1; then
  fail "the service Orvanta@klant1 is still registered"
fi
echo "installer ok"
