#!/usr/bin/env bash
# scripts/install-deps.sh as the install, demo and test commands run it, with apt-get and dpkg-query
# replaced by stand-ins that note the packages asked for and what the service guard
# /usr/sbin/policy-rc.d answered while apt ran. The whole test runs in a mount namespace of its own
# with an empty /usr/sbin, so that the host's guard and its apt runs are never touched. Needs root.
set -euo pipefail
top=${KORVAN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
missing() {
  if [ "${KORVAN_REQUIRE_PEERS:-}" = 1 ]; then echo "FAILED: $1"; exit 1; fi
  echo "[  SKIPPED ] $1"
  exit 77
}
[ "$(id -u)" = 0 ] || missing "needs root (a mount namespace of its own)"
if [ -z "${KORVAN_PRIVATE_SBIN:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null || missing "unshare --mount is not permitted here"
  exec env KORVAN_PRIVATE_SBIN=1 unshare --mount --propagation private bash "$0" "$@"
fi
mount -t tmpfs -o mode=0755 korvan-test /usr/sbin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
guard=/usr/sbin/policy-rc.d

mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat > "$work/bin/apt-get" <<'SH'
#!/bin/bash
if [ -x /usr/sbin/policy-rc.d ]; then
  /usr/sbin/policy-rc.d mariadb start && answer=$? || answer=$?
else
  answer=none
fi
case " $* " in
  *" install "*) echo "guard $answer" >> "$FAKE_APT_LOG"; printf '%s\n' "$@" | grep -v '^-' >> "$FAKE_APT_LOG"
                 exit "${FAKE_APT_STATUS:-0}" ;;
esac
SH
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# case | lists | guard before ("" none) | apt status | exit expected | guard while apt ran | guard after |
#   packages that must be asked for | packages that must not
cases=(
  "install|run build||0|0|none||g++ ghostscript libreoffice-calc-nogui libcups2-dev|mariadb-server dovecot-core dovecot-pop3d clang googletest python3-pyftpdlib python3-aiosmtpd cups"
  "tests|--keep-services-stopped all||0|0|101||mariadb-server dovecot-core clang googletest python3-pyftpdlib python3-aiosmtpd g++|"
  "tests, host guard|--keep-services-stopped all|exit 0|0|0|0|exit 0|mariadb-server|"
  "tests, apt fails|--keep-services-stopped all||100|100|101|||"
  "demo|--keep-services-stopped run build demo||0|0|101||python3-aiosmtpd cups cups-filters g++|mariadb-server dovecot-core clang googletest"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name lists before apt_status want_status want_during want_after want_packages no_packages <<<"$entry"
  rm -f "$guard" "$work/apt.log"
  touch "$work/apt.log"
  if [ -n "$before" ]; then printf '#!/bin/sh\n%s\n' "$before" > "$guard"; chmod 0755 "$guard"; fi
  # shellcheck disable=SC2086
  status=0
  PATH="$work/bin:$PATH" FAKE_APT_LOG=$work/apt.log FAKE_APT_STATUS=$apt_status \
    bash "$top/scripts/install-deps.sh" $lists > "$work/out.log" 2>&1 || status=$?
  [ "$status" = "$want_status" ] || fail "$name: exit $status, not $want_status: $(cat "$work/out.log")"
  during=$(sed -n 's/^guard //p' "$work/apt.log")
  [ "$during" = "$want_during" ] || fail "$name: the guard answered '$during' while apt ran, not '$want_during'"
  after=none
  [ -e "$guard" ] && after=$(sed -n 2p "$guard")
  [ "$after" = "${want_after:-none}" ] || fail "$name: the guard after the run is '$after', not '${want_after:-none}'"
  for p in $want_packages; do
    grep -qx "$p" "$work/apt.log" || fail "$name: $p not installed"
  done
  for p in $no_packages; do
    if grep -qx "$p" "$work/apt.log"; then fail "$name: $p installed"; fi
  done
  echo "case $name: done"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all cases passed"
