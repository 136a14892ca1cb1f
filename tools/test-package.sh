#!/usr/bin/env bash
# The Debian package stage: builds the package (Release, cpack -G DEB), checks
# it with lintian (errors fail, warnings are shown), installs it with dpkg
# into a scratch root, runs the installed program (--version, a scan of the
# virtual tuner with the installed sample configuration, the installed DVB
# library found by name), checks the man page and the service (its unit
# with systemd-analyze verify, its user, its conffile, its configuration
# run), and removes and purges the package again.
# Without dpkg-deb or cpack it says so and skips; without lintian or man it
# skips those checks only. The last line is "N passed, N failed".
#
# Environment: PACKAGE_BUILD_DIR (default build/deb).
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
build=${PACKAGE_BUILD_DIR:-$root/build/deb}
. "$root/tools/stage-lib.sh"
stage_begin "package stage"
skip() { stage_skip "$@"; }
ok() { stage_ok "$@"; }
fail() { stage_fail "$@"; }
finish() { stage_end; }

[ "$(uname -s)" = Linux ] || skip "it needs Linux"
for tool in dpkg-deb dpkg cpack dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (packages dpkg, dpkg-dev, cmake)"
done

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
mkdir -p "$build"
rm -f "$build"/tressel_*.deb
if ! { cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DTRESSEL_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" &&
       (cd "$build" && cpack -G DEB); } >"$build.log" 2>&1; then
  fail "the package builds" "$build.log"
  tail -n 30 "$build.log"
  finish
fi
deb=$(ls "$build"/tressel_*.deb)
ok "the package builds: $(basename "$deb")"

if command -v lintian >/dev/null 2>&1; then
  # lintian exits nonzero on errors; warnings are printed for the reader.
  lintian --tag-display-limit 0 "$deb" >"$build/lintian.log" 2>&1
  status=$?
  grep -v 'root privileges' "$build/lintian.log"
  if [ "$status" = 0 ] && ! grep -q '^E: ' "$build/lintian.log"; then
    ok "lintian finds no errors"
  else
    fail "lintian finds errors"
  fi
else
  echo "lintian check skipped: lintian is not installed"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
target=$scratch/root
# A dpkg database of its own: the scratch root knows no other package, so
# libc6 is taken as present.
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
touch "$target/var/lib/dpkg/status"
# The package's maintainer scripts do nothing; run outside a chroot, since the
# scratch root has no shell.
dpkg_root=(dpkg --root="$target" --force-depends --force-not-root --force-script-chrootless --log=/dev/null)
if "${dpkg_root[@]}" -i "$deb" >"$scratch/install.log" 2>&1 &&
   [ -L "$target/usr/bin/tressel" ] && [ -x "$target/usr/lib/tressel/tressel" ] &&
   [ -f "$target/usr/lib/tressel/libHalvex.so" ] && [ -f "$target/usr/lib/tressel/libTresselDvb.so" ] &&
   [ -f "$target/usr/share/doc/tressel/Tressel.ini" ] && [ -f "$target/usr/share/man/man1/tressel.1.gz" ]; then
  ok "dpkg installs it: the program, both tuner libraries, the sample, the man page"
else
  fail "dpkg installs it" "$scratch/install.log"
  ls -lR "$target/usr" 2>/dev/null | head -n 40
  finish
fi

program=$target/usr/bin/tressel
if version=$("$program" --version 2>&1) && [ "$version" = "Tressel ver.1.0.0.1-tressel" ]; then
  ok "the installed tressel --version: $version"
else
  fail "the installed tressel --version: $version"
fi

# The built-in band of the virtual tuner, through the link on the PATH: the
# program finds libHalvex.so beside its real path.
run=$scratch/run
mkdir -p "$run"
cp "$target/usr/share/doc/tressel/Tressel.ini" "$run/"
(cd "$run" && env -u TRESSEL_VIRTUAL_BAND TRESSEL_TUNER_LIBRARY=virtual "$program" Tressel.ini \
   </dev/null >"$run/stdout" 2>"$run/stderr")
status=$?
if [ "$status" = 0 ] && grep -qx 'Total tranponders found = 12' "$run/stdout" &&
   [ -s "$run/4000.txt" ] && [ "$(grep -c '^[0-9]*=[0-9]*,[0-9]*' "$run/4000.ini")" = 12 ]; then
  ok "the installed tressel scans the virtual tuner: 12 transponders, 4000.txt and 4000.ini"
else
  fail "the installed tressel scans the virtual tuner (exit $status)" "$run/stdout"
  cat "$run/stderr"
fi

# TRESSEL_TUNER_LIBRARY=dvb loads the installed DVB library; with no
# frontend on this machine it ends with "no devices" (-2), not with a load
# failure (-1).
if [ ! -e /dev/dvb ]; then
  (cd "$run" && TRESSEL_TUNER_LIBRARY=dvb "$program" Tressel.ini </dev/null >"$run/dvb.stdout" 2>"$run/dvb.stderr")
  status=$?
  if [ "$status" = 254 ] && grep -q '^dvb tuner: ' "$run/dvb.stderr"; then
    ok "the installed tressel loads the installed DVB library by name"
  else
    fail "the installed tressel loads the installed DVB library by name (exit $status)" "$run/dvb.stderr"
  fi
else
  echo "DVB library check skipped: this machine has /dev/dvb"
fi

# A first run: the configuration for real hardware in /etc, a conffile; the
# examples and the band-file documentation; the simulated frontend, with
# which the installed program, reading /etc's configuration by itself,
# scans through the DVB library without hardware; the licence.
etc=$target/etc/tressel/Tressel.ini
if dpkg-deb -I "$deb" conffiles 2>/dev/null | grep -qx /etc/tressel/Tressel.ini && [ -f "$etc" ] &&
   grep -q '^Device=0' "$etc"; then
  ok "/etc/tressel/Tressel.ini is installed as a conffile"
else
  fail "/etc/tressel/Tressel.ini is installed as a conffile"
fi
missing=()
for example in "$root"/examples/*.ini; do
  [ -f "$target/usr/share/doc/tressel/examples/$(basename "$example")" ] || missing+=("$(basename "$example")")
done
[ -f "$target/usr/share/doc/tressel/examples/band-files.md" ] || missing+=(band-files.md)
[ -f "$target/usr/lib/tressel/libTresselDvbSim.so" ] || missing+=(libTresselDvbSim.so)
if [ ${#missing[@]} = 0 ]; then
  ok "the examples, the band-file documentation and the simulated frontend are installed"
else
  fail "missing from the package: ${missing[*]}"
fi
copyright=$target/usr/share/doc/tressel/copyright
if grep -q '^License: Expat$' "$copyright" && grep -q '^Copyright: 2026 The Tressel developers$' "$copyright" &&
   grep -q 'Permission is hereby granted, free of charge' "$copyright"; then
  ok "the copyright file grants the MIT (Expat) licence"
else
  fail "the copyright file grants the MIT (Expat) licence" "$copyright"
fi
first=$scratch/first
mkdir -p "$first"
# TRESSEL_TEST_SYSCONFDIR stands for /etc/tressel; no user configuration.
(cd "$first" && env -u TRESSEL_TUNER_LIBRARY -u TRESSEL_VIRTUAL_BAND XDG_CONFIG_HOME="$first/none" \
   TRESSEL_TEST_SYSCONFDIR="$target/etc/tressel" LD_PRELOAD="$target/usr/lib/tressel/libTresselDvbSim.so" \
   TRESSEL_DVB_CARRIER_MS=100 TRESSEL_DVB_LOCK_MS_DVBT=300 "$program" </dev/null >"$first/stdout" 2>"$first/stderr")
status=$?
# The DVB library says nothing of a simulation; the virtual tuner would.
if [ "$status" = 0 ] && grep -qx "Config name: $etc" "$first/stdout" &&
   grep -qx 'Total tranponders found = 8' "$first/stdout" &&
   [ "$(grep -c '^T2\? ' "$first/Europe.ini")" -ge 8 ] && [ ! -s "$first/stderr" ]; then
  ok "the installed tressel reads /etc's configuration and scans the simulated frontend through the DVB library"
else
  fail "the installed tressel reads /etc's configuration and scans the simulated frontend (exit $status)" \
    "$first/stdout"
  cat "$first/stderr"
fi

if command -v man >/dev/null 2>&1; then
  if MANWIDTH=80 man --warnings -l "$target/usr/share/man/man1/tressel.1.gz" >"$scratch/man.txt" 2>"$scratch/man.err" &&
     [ ! -s "$scratch/man.err" ] && grep -q 'EXIT STATUS' "$scratch/man.txt" &&
     grep -q 'TRESSEL_TUNER_LIBRARY' "$scratch/man.txt"; then
    ok "the man page renders without warnings"
  else
    fail "the man page renders without warnings" "$scratch/man.err"
  fi
  # Every key of the README's configuration reference has its entry.
  keys=$(sed -n 's/^| `[A-Za-z0-9]*` | `\([A-Za-z0-9]*\)` |.*/\1/p' "$root/README.md")
  missing=()
  for key in $keys; do
    grep -Eq "^ {7}$key \(default" "$scratch/man.txt" || missing+=("$key")
  done
  if [ -n "$keys" ] && [ ${#missing[@]} = 0 ]; then
    ok "the man page describes every configuration key of the README"
  else
    fail "the man page lacks configuration keys: ${missing[*]:-(none read from the README)}"
  fi
else
  echo "man page check skipped: man-db is not installed"
fi

# The service: its unit, accepted by systemd-analyze verify (against the
# scratch root, given systemd's own targets as an installed system has
# them); its user, made by the postinst in the scratch root's /etc/passwd,
# in the group video; its configuration, a conffile that runs: two passes a
# second apart of the virtual tuner, with the history and the metrics.
unit=$target/lib/systemd/system/tressel.service
if [ -f "$unit" ] && [ -f "$target/etc/tressel/monitor.ini" ] && [ -f "$target/usr/lib/sysusers.d/tressel.conf" ]; then
  ok "the service is installed: tressel.service, /etc/tressel/monitor.ini, its sysusers.d file"
else
  fail "the service is installed: tressel.service, /etc/tressel/monitor.ini, its sysusers.d file"
fi
if command -v systemd-analyze >/dev/null 2>&1; then
  cp /lib/systemd/system/*.target "$target/lib/systemd/system/" 2>/dev/null
  if systemd-analyze verify --man=no --root="$target" tressel.service >"$scratch/verify.log" 2>&1 &&
     [ ! -s "$scratch/verify.log" ]; then
    ok "systemd-analyze verify accepts tressel.service"
  else
    fail "systemd-analyze verify accepts tressel.service" "$scratch/verify.log"
  fi
else
  echo "unit check skipped: systemd-analyze is not installed (package systemd)"
fi
if command -v systemd-sysusers >/dev/null 2>&1; then
  if grep -q '^tressel:x:[0-9]*:[0-9]*:[^:]*:/var/lib/tressel:' "$target/etc/passwd" 2>/dev/null &&
     grep -Eq '^video:x:[0-9]*:(.*,)?tressel(,|$)' "$target/etc/group"; then
    ok "the postinst makes the service's user tressel, in the group video"
  else
    fail "the postinst makes the service's user tressel, in the group video" "$target/etc/passwd"
  fi
fi
if dpkg-query --admindir="$target/var/lib/dpkg" -W -f='${Conffiles}' tressel 2>/dev/null |
     grep -q '^ /etc/tressel/monitor.ini '; then
  ok "/etc/tressel/monitor.ini is a conffile"
else
  fail "/etc/tressel/monitor.ini is a conffile"
fi
watch=$scratch/watch
mkdir -p "$watch"
sed 's/^PassInterval=.*/PassInterval=1/; s/^Passes=.*/Passes=2/' "$target/etc/tressel/monitor.ini" >"$watch/monitor.ini"
(cd "$watch" && TRESSEL_TUNER_LIBRARY=virtual "$program" monitor.ini </dev/null >"$watch/stdout" 2>"$watch/stderr")
status=$?
if [ "$status" = 0 ] && [ "$(grep -c 'Total Scan Time' "$watch/stdout")" = 2 ] && grep -q 'pass 2 starts' "$watch/stderr" &&
   [ "$(grep -c ',found,' "$watch/watch.csv")" = 16 ] && grep -q '^tressel_passes_total{location="Site"} 2$' "$watch/tressel.prom" &&
   [ -s "$watch/4000.svg" ]; then
  ok "the service's configuration runs: two passes, the history, the metrics, the picture"
else
  fail "the service's configuration runs (exit $status)" "$watch/stdout"
  cat "$watch/stderr"
fi

"${dpkg_root[@]}" -r tressel >"$scratch/remove.log" 2>&1
left=$(cd "$target" && find usr -type f -o -type l 2>/dev/null)
if [ -z "$left" ] && ! "${dpkg_root[@]}" -s tressel 2>/dev/null | grep -q '^Status: install ok installed'; then
  ok "dpkg removes it and leaves no file"
else
  fail "dpkg removes it: left $left" "$scratch/remove.log"
fi
# The conffile stays until the package is purged; the purge takes the
# service's state too.
mkdir -p "$target/var/lib/tressel" && touch "$target/var/lib/tressel/watch.csv"
if [ -f "$target/etc/tressel/monitor.ini" ] && "${dpkg_root[@]}" -P tressel >>"$scratch/remove.log" 2>&1 &&
   [ ! -e "$target/etc/tressel/monitor.ini" ] && [ ! -e "$target/var/lib/tressel" ]; then
  ok "removed, the conffile stays; purged, it goes with the service's state"
else
  fail "removed, the conffile stays; purged, it goes with the service's state" "$scratch/remove.log"
fi
finish
