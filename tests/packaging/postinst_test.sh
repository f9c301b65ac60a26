#!/bin/sh
# The package's postinst with the system commands it calls stubbed out (they
# only log their arguments): the service user is made when missing and only
# then, and the service is never enabled or started by installing.
# usage: postinst_test.sh POSTINST
set -eu
postinst=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/bin"
for cmd in addgroup adduser chgrp chmod install systemctl deb-systemd-helper; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/log"\n' "$cmd" "$dir" > "$dir/bin/$cmd"
done
# getent answers from $dir/users: one "group:NAME" or "passwd:NAME" per line.
printf '#!/bin/sh\ngrep -qx "$1:$2" "%s/users" 2>/dev/null\n' "$dir" > "$dir/bin/getent"
chmod +x "$dir"/bin/*

run() { : > "$dir/log"; PATH="$dir/bin:$PATH" sh "$postinst" configure; cat "$dir/log"; }

fresh=$(run)
echo "$fresh" | grep -q '^addgroup --system orvanta$' || { echo "fresh: no group made"; echo "$fresh"; exit 1; }
echo "$fresh" | grep -q '^adduser --system --ingroup orvanta --home /var/lib/orvanta .* orvanta$' \
  || { echo "fresh: no user made"; echo "$fresh"; exit 1; }

printf 'group:orvanta\npasswd:orvanta\n' > "$dir/users"
again=$(run)
if echo "$again" | grep -q -e '^adduser' -e '^addgroup'; then echo "upgrade: user or group made again"; echo "$again"; exit 1; fi

if printf '%s\n%s\n' "$fresh" "$again" | grep -q -e 'systemctl .*enable' -e 'systemctl start' -e 'deb-systemd-helper'; then
  echo "the postinst enables or starts the service"; exit 1
fi
echo "postinst ok"
