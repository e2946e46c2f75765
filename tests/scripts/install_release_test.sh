#!/usr/bin/env bash
# The install command as the README gives it, into a staging root (DESTDIR): it installs what is
# missing of the run and build lists, builds the programs in Release (in <build>/release, kept between
# runs, or in $KORVAN_RELEASE_BUILD_DIR) and stages them. The staged programs carry Debian's hardening
# (hardening-check), and nothing outside the staging root is left changed: no service guard, no unit,
# no user, no group.
set -euo pipefail
top=${KORVAN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${KORVAN_RELEASE_BUILD_DIR:-${KORVAN_BINARY_DIR:-$top/build}/release}
missing() {
  if [ "${KORVAN_REQUIRE_PEERS:-}" = 1 ]; then echo "FAILED: $1"; exit 1; fi
  echo "[  SKIPPED ] $1"
  exit 77
}
command -v hardening-check > /dev/null || missing "hardening-check (Debian package devscripts)"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# What the install could change on the host beside its files.
host_state() {
  stat -c '%n %i %Y %s' /usr/sbin/policy-rc.d /etc/systemd/system/korvan.service 2>&1 || true
  getent passwd korvan || true
  getent group korvan || true
}
before=$(host_state)
if ! KORVAN_RELEASE_BUILD_DIR=$build DESTDIR=$stage/root bash "$top/scripts/install.sh" > "$stage/install.log" 2>&1; then
  cat "$stage/install.log"
  echo "FAILED: the install command"
  exit 1
fi
after=$(host_state)
failures=0
if [ "$before" != "$after" ]; then
  echo "FAILED: the host changed outside the staging root:"
  diff <(echo "$before") <(echo "$after") || true
  failures=$((failures + 1))
fi
if [ "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")" != Release ]; then
  echo "FAILED: the install command did not build Release"
  failures=$((failures + 1))
fi
# Debian's hardening (dpkg-buildflags on Debian 12): each of these checks of hardening-check says yes.
# (Stack-clash and control-flow protection are not Debian 12's defaults and are not asked for.)
for program in opt/korvan/korvan srv/korvan/korvan srv/korvan/sys/telmic; do
  report=$(hardening-check "$stage/root/$program" || true)
  for check in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
      "Read-only relocations" "Immediate binding"; do
    if ! grep -q "^ $check: yes" <<<"$report"; then
      echo "FAILED: $program: $check is not yes:"
      echo "$report"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "passed"
