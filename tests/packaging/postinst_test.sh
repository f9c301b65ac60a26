#!/bin/sh
# The package's maintainer scripts through a life on one machine: a fresh
# install, the service enabled, an upgrade from a package that left the
# program folder to the group, remove, purge. They run on a folder standing in
# for the root (every absolute path in them moved under it), with the commands
# that make users, set owners or talk to systemd stubbed (they log their
# arguments); deb-systemd-helper is the real one, on that root.
# usage: postinst_test.sh PACKAGING_DIR DEFAULT_SETTINGS_FILE
set -eu
packaging=$1 defaults=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
root=$dir/root
mkdir -p "$dir/bin" "$dir/scripts" "$root"
: > "$dir/users"
: > "$dir/owners"

for script in postinst prerm postrm; do
  sed -e "s#\\([ \"=>(]\\)/\\([a-z]\\)#\\1$root/\\2#g" -e "s#$root/dev/#/dev/#g" \
    "$packaging/$script" > "$dir/scripts/$script"
  # Run as root, a purge that reached the machine's own folders would do harm.
  if sed -e "s#$root/[^ \"]*##g" -e 's#/dev/null##g' -e '/^ *#/d' "$dir/scripts/$script" | grep -n '/'; then
    echo "$script: a path the test does not move under its root"; exit 1
  fi
done

stub() {  # NAME BODY: logs "NAME ARGS" (paths as on the machine), then runs BODY
  printf '#!/bin/sh\necho "%s $*" | sed "s#%s##g" >> "%s/log"\n%s\n' "$1" "$root" "$dir" "$2" > "$dir/bin/$1"
  chmod +x "$dir/bin/$1"
}
stub addgroup "echo \"group:\$2\" >> '$dir/users'"
# adduser 3.134 warns about the home given with --home: one it may not make
# that is not there, or one it would make that is there already.
stub adduser "home= keep=
while [ \$# -gt 0 ]; do
  case \$1 in --home) home=\$2; shift ;; --no-create-home) keep=1 ;; esac
  name=\$1; shift
done
if [ -n \"\$keep\" ] && [ ! -d \"\$home\" ]; then
  echo \"adduser: Warning: The home dir \$home you specified can't be accessed: No such file or directory\" >&2
elif [ -z \"\$keep\" ] && [ -d \"\$home\" ]; then
  echo \"adduser: Warning: The home dir \$home you specified already exists.\" >&2
else
  [ -n \"\$keep\" ] || mkdir -p \"\$home\"
fi
echo \"passwd:\$name\" >> '$dir/users'"
stub getent "grep -qx \"\$1:\$2\" '$dir/users'"
# Owners as chown was told them, by inode: they follow a file that is renamed.
stub chown "owner=\$1; shift; for f; do echo \"\$(stat -L -c %i \"\$f\") \$owner\" >> '$dir/owners'; done"
stub dpkg-statoverride "exit 1"
for cmd in systemctl deb-systemd-invoke deluser delgroup userdel groupdel; do stub $cmd ""; done
stub deb-systemd-helper "DPKG_ROOT='$root' exec /usr/bin/deb-systemd-helper \"\$@\""

# SCRIPT ARGS...: as dpkg runs it; its output (both streams) in $out.
run() {
  script=$1
  shift
  : > "$dir/log"
  out=$(PATH="$dir/bin:$PATH" DPKG_MAINTSCRIPT_PACKAGE=orvanta sh "$dir/scripts/$script" "$@" 2>&1) \
    || { echo "$*: failed"; echo "$out"; exit 1; }
  log=$(cat "$dir/log")
}
fail() { echo "$*"; echo "--- output:"; echo "$out"; echo "--- commands:"; echo "$log"; exit 1; }
logged() { echo "$log" | grep -qx -- "$1"; }
mode() { stat -c %a "$root$1"; }
owner() { sed -n "s#^$(stat -c %i "$root$1") ##p" "$dir/owners" | tail -n 1; }
# What dpkg unpacks.
unpack() {
  mkdir -p "$root/opt/orvanta" "$root/lib/systemd/system" "$root/usr/share/orvanta" "$root/run/systemd/system"
  for exe in orvanta orvanta-tool; do printf 'program %s\n' "$1" > "$root/opt/orvanta/$exe"; chmod 0755 "$root/opt/orvanta/$exe"; done
  cp "$packaging/orvanta.service" "$root/lib/systemd/system/"
  cp "$defaults" "$root/usr/share/orvanta/MorlekOrvanta.xml"
}
settings=/opt/orvanta/MorlekOrvanta.xml
link=/etc/systemd/system/multi-user.target.wants/orvanta.service
# The unit's mode for a folder it makes (systemd's default 0755), as stat shows it.
unit_mode() { printf '%o' "$((0$(sed -n "s/^$1=//p" "$packaging/orvanta.service" | tail -n 1 | grep . || echo 0755)))"; }

# A fresh install: user and folders made, the default settings laid down;
# nothing enabled or started.
unpack 1
run postinst configure
logged 'addgroup --system orvanta' || fail "fresh: no group made"
echo "$log" | grep -q '^adduser --system --ingroup orvanta --home /var/lib/orvanta .* orvanta$' || fail "fresh: no user made"
if echo "$out" | grep -qi 'warning'; then fail "fresh: a warning"; fi
[ "$(mode /opt/orvanta)" = 755 ] && [ "$(owner /opt/orvanta)" = root:root ] \
  || fail "fresh: /opt/orvanta is $(mode /opt/orvanta) $(owner /opt/orvanta), not 755 root:root"
cmp -s "$defaults" "$root$settings" || fail "fresh: $settings is not the default settings file"
[ "$(mode $settings)" = 664 ] && [ "$(owner $settings)" = root:orvanta ] \
  || fail "fresh: $settings is $(mode $settings) $(owner $settings), not 664 root:orvanta"
[ "$(mode /etc/orvanta)" = "$(unit_mode ConfigurationDirectoryMode)" ] && [ "$(owner /etc/orvanta)" = root:orvanta ] \
  || fail "fresh: /etc/orvanta is $(mode /etc/orvanta) $(owner /etc/orvanta); the unit makes it $(unit_mode ConfigurationDirectoryMode)"
[ "$(mode /var/lib/orvanta)" = "$(unit_mode StateDirectoryMode)" ] && [ "$(owner /var/lib/orvanta)" = orvanta:orvanta ] \
  || fail "fresh: /var/lib/orvanta is $(mode /var/lib/orvanta) $(owner /var/lib/orvanta); the unit makes it $(unit_mode StateDirectoryMode)"
[ "$(mode /var/log/orvanta)" = "$(unit_mode LogsDirectoryMode)" ] && [ "$(owner /var/log/orvanta)" = orvanta:orvanta ] \
  || fail "fresh: /var/log/orvanta is $(mode /var/log/orvanta) $(owner /var/log/orvanta); the unit makes it $(unit_mode LogsDirectoryMode)"
logged 'systemctl --system daemon-reload' || fail "fresh: systemd not reloaded"
if echo "$log" | grep -E -q '^(systemctl|deb-systemd-invoke) .*(start|restart|enable)|^deb-systemd-helper enable'; then
  fail "fresh: the service is enabled or started"
fi
[ ! -e "$root$link" ] || fail "fresh: the service is enabled"

# The administrator enables and starts the service (systemctl enable makes the
# link); the service and an operator use their folders.
mkdir -p "$root${link%/*}" "$root/var/lib/orvanta/config/orvanta" "$root/var/log/orvanta"
ln -s /lib/systemd/system/orvanta.service "$root$link"
echo key > "$root/var/lib/orvanta/config/orvanta/password.key"
echo log > "$root/var/log/orvanta/orvanta-2026-12-16.log"
printf '<?xml version="1.0"?>\r\n<Configuration><FOrvanta><xInterval_Text>5</xInterval_Text></FOrvanta></Configuration>\r\n' \
  > "$dir/edited.xml"
cp "$dir/edited.xml" "$root$settings"
cp "$dir/edited.xml" "$root/etc/orvanta/MorlekOrvanta.xml"

# An upgrade, from a package that made the folder 2775 and left the settings
# file to the operator who saved it last: the settings kept byte for byte,
# the folder root's again, a running service restarted, the user not made again.
chmod 2775 "$root/opt/orvanta" "$root/etc/orvanta"
chmod 0644 "$root$settings"
echo "$(stat -c %i "$root$settings") anna:orvanta" >> "$dir/owners"
run prerm upgrade 1.1
if echo "$log" | grep -q -e stop -e disable; then fail "upgrade: prerm stops the service"; fi
unpack 1.1
run postinst configure 1.0
if echo "$log" | grep -q -e '^adduser' -e '^addgroup'; then fail "upgrade: user or group made again"; fi
if echo "$out" | grep -qi 'warning'; then fail "upgrade: a warning"; fi
cmp -s "$dir/edited.xml" "$root$settings" || fail "upgrade: $settings changed"
cmp -s "$dir/edited.xml" "$root/etc/orvanta/MorlekOrvanta.xml" || fail "upgrade: /etc/orvanta/MorlekOrvanta.xml changed"
[ "$(mode /opt/orvanta)" = 755 ] && [ "$(owner /opt/orvanta)" = root:root ] \
  || fail "upgrade: /opt/orvanta is $(mode /opt/orvanta) $(owner /opt/orvanta), not 755 root:root"
[ "$(mode $settings)" = 664 ] && [ "$(owner $settings)" = root:orvanta ] \
  || fail "upgrade: $settings is $(mode $settings) $(owner $settings), not 664 root:orvanta"
[ "$(mode /etc/orvanta)" = "$(unit_mode ConfigurationDirectoryMode)" ] \
  || fail "upgrade: /etc/orvanta is $(mode /etc/orvanta); the unit makes it $(unit_mode ConfigurationDirectoryMode)"
logged 'deb-systemd-invoke try-restart orvanta.service' || fail "upgrade: a running service is not restarted"
logged "systemctl try-restart orvanta@[*][.]service" || fail "upgrade: running instances are not restarted"
[ -L "$root$link" ] || fail "upgrade: the service is no longer enabled"

# A settings file an operator swapped for a link while the folder was the
# group's: nothing is done through it.
mv "$root$settings" "$dir/kept.xml"
echo secret > "$root/etc/shadow"
chmod 0600 "$root/etc/shadow"
ln -s "$root/etc/shadow" "$root$settings"
run postinst configure 1.1
[ "$(mode /etc/shadow)" = 600 ] && [ -z "$(owner /etc/shadow)" ] \
  || fail "upgrade: the link's target is now $(mode /etc/shadow) $(owner /etc/shadow)"
# Nor through a link left under the name the default settings are copied to.
rm "$root$settings"
ln -s "$root/etc/shadow" "$root$settings.dpkg-new"
run postinst configure 1.1
[ "$(cat "$root/etc/shadow")" = secret ] || fail "upgrade: the default settings copied through a link"
cmp -s "$defaults" "$root$settings" || fail "upgrade: a missing $settings is not laid down"
mv "$dir/kept.xml" "$root$settings"

# Remove: the service stopped, the settings and the key kept.
run prerm remove
logged 'deb-systemd-invoke stop orvanta.service' || fail "remove: the service is not stopped"
logged "systemctl stop orvanta@[*][.]service" || fail "remove: running instances are not stopped"
rm -r "$root/opt/orvanta/orvanta" "$root/opt/orvanta/orvanta-tool" "$root/lib/systemd/system/orvanta.service" \
  "$root/usr/share/orvanta"
run postrm remove
logged 'systemctl --system daemon-reload' || fail "remove: systemd not reloaded"
for kept in $settings /etc/orvanta/MorlekOrvanta.xml /var/lib/orvanta/config/orvanta/password.key; do
  [ -f "$root$kept" ] || fail "remove: $kept is gone"
done

# Purge: all the package and its service made is gone but the user and group,
# an enabled instance's link too.
instance_link=/etc/systemd/system/multi-user.target.wants/orvanta@klant-b.service
mkdir -p "$root${instance_link%/*}" && ln -sf /lib/systemd/system/orvanta@.service "$root$instance_link"
run postrm purge
for gone in /opt/orvanta /etc/orvanta /var/lib/orvanta /var/log/orvanta "$link" "$instance_link"; do
  [ ! -e "$root$gone" ] && [ ! -L "$root$gone" ] || fail "purge: $gone is still there"
done
if echo "$log" | grep -q -e '^deluser' -e '^delgroup' -e '^userdel' -e '^groupdel'; then fail "purge: the system user removed"; fi
echo "maintainer scripts ok"
