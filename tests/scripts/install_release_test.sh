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
# Debian's hardening (dpkg-buildflags with hardening=+all, and control-flow protection as from Debian
# 13): hardening-check passes without options, and each of these checks says yes. (Stack-clash
# protection is not among those flags; hardening-check reports it as unknown, which passes.)
for program in opt/korvan/korvan srv/korvan/korvan srv/korvan/sys/telmic; do
  if ! report=$(hardening-check "$stage/root/$program"); then
    echo "FAILED: hardening-check $program:"
    echo "$report"
    failures=$((failures + 1))
  fi
  for check in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
      "Read-only relocations" "Immediate binding" "Control flow integrity"; do
    if ! grep -q "^ $check: yes" <<<"$report"; then
      echo "FAILED: $program: $check is not yes:"
      echo "$report"
      failures=$((failures + 1))
    fi
  done
done
# Linked plainly: the loader finds every library the programs name and binds every function at start
# (ldd -r reports nothing missing), and each of those libraries comes from a package of the run list.
# The package that holds a library file, by the path the loader took or the file it leads to, with or
# without /usr in front (dpkg knows each file by the path its package ships, and /lib is /usr/lib).
owner() {
  local file
  for file in "$1" "$(readlink -f "$1")"; do
    for file in "$file" "${file#/usr}" "/usr$file"; do
      dpkg-query -S "$file" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return
    done
  done
  return 0
}
run_list=$(sed 's/#.*//' "$top/scripts/packages/run.txt" | tr -s ' \t' '\n' | grep -v '^$')
for program in opt/korvan/korvan srv/korvan/sys/telmic; do
  resolved=$(ldd -r "$stage/root/$program" 2>&1 || true)
  if grep -E 'not found|undefined symbol' <<<"$resolved"; then
    echo "FAILED: $program: the loader cannot resolve everything"
    failures=$((failures + 1))
  fi
  for library in $(readelf --dynamic "$stage/root/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(sed -n "s|^[[:space:]]*$library => \(/[^ ]*\) .*|\1|p" <<<"$resolved")
    [ -n "$path" ] || path=$(sed -n "s|^[[:space:]]*\(/[^ ]*/$library\) .*|\1|p" <<<"$resolved")
    package=$(owner "$path")
    if [ -z "$package" ] || ! grep -qx "$package" <<<"$run_list"; then
      echo "FAILED: $program needs $library ($path), of package '${package:-none}', not in run.txt"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "passed"
