#!/bin/sh
# When the settings say serve must not run, or cannot say (AutoIn off, no
# file, not XML, no read permission), it exits with a code the unit does not
# restart for (RestartPreventExitStatus=) and says why at error priority on
# the journal (stderr is the journal stream, as systemd connects it).
# usage: serve_refusal_test.sh UNIT TOOL
set -eu
unit=$1 tool=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 0755 "$dir"
prevented=" $(sed -n 's/^RestartPreventExitStatus=//p' "$unit" | tr '\n' ' ') "
failed=0

# NAME SAYS [RUNNER...]: serve on $dir/NAME.xml (when there) with stderr to a file
# that JOURNAL_STREAM names.
refuses() {
  name=$1 says=$2
  shift 2
  err=$dir/$name.err
  : > "$err"
  code=0
  JOURNAL_STREAM=$(stat -c '%d:%i' "$err") "$@" "$tool" serve --settings "$dir/$name.xml" \
    >"$dir/$name.out" 2>>"$err" </dev/null || code=$?
  case "$prevented" in
    *" $code "*) ;;
    *) echo "$name: exit code $code, which the unit restarts (RestartPreventExitStatus:$prevented)"; failed=1 ;;
  esac
  if ! grep -q "^<3>$says" "$err" || grep -qv '^<3>' "$err"; then
    echo "$name: the reason is not an error line on the journal:"; cat "$err"; failed=1
  fi
}

refuses NoFile "settings file not found: $dir/NoFile.xml"
printf '<Configuration><FOrvanta><AutoIn_Checked>FALSE</AutoIn_Checked></FOrvanta></Configuration>' > "$dir/AutoInOff.xml"
refuses AutoInOff "AutoIn is off in $dir/AutoInOff.xml"
printf '<Configuration>' > "$dir/NotXml.xml"
refuses NotXml "$dir/NotXml.xml: "
printf '<Configuration><FOrvanta><AutoIn_Checked>TRUE</AutoIn_Checked></FOrvanta></Configuration>' > "$dir/Unreadable.xml"
chmod 0000 "$dir/Unreadable.xml"
if [ "$(id -u)" != 0 ]; then
  refuses Unreadable "$dir/Unreadable.xml: Permission denied"
elif runuser -u nobody -- test -x "$tool"; then
  refuses Unreadable "$dir/Unreadable.xml: Permission denied" runuser -u nobody --
else
  echo "Unreadable: skipped (root, and the tool is out of reach of nobody)"
fi

[ "$failed" = 0 ] || exit 1
echo "serve refusals not restarted"
