#!/usr/bin/env bash
# scripts/install-deps.sh as the install, demo and test commands run it, with apt-get and dpkg-query
# replaced by stand-ins that note the packages asked for and what the service guard answered while
# apt ran. The script runs as a copy whose one guard path, /usr/sbin/policy-rc.d, names a file in the
# test's folder instead, so that the host's guard and its apt runs are never touched.
set -euo pipefail
top=${KORVAN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
guard=$work/policy-rc.d

mkdir "$work/scripts" "$work/bin"
ln -s "$top/scripts/packages" "$work/scripts/packages"
sed "s|^guard=/usr/sbin/policy-rc.d\$|guard='$guard'|" "$top/scripts/install-deps.sh" > "$work/scripts/install-deps.sh"
if [ "$(grep -c "^guard='$guard'\$" "$work/scripts/install-deps.sh")" != 1 ] ||
    grep -q /usr/sbin/policy-rc.d <(grep -v '^ *#' "$work/scripts/install-deps.sh"); then
  echo "FAILED: install-deps.sh no longer names its guard in one line guard=/usr/sbin/policy-rc.d"
  exit 1
fi
cat > "$work/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat > "$work/bin/apt-get" <<'SH'
#!/bin/bash
if [ -x "$FAKE_GUARD" ]; then
  "$FAKE_GUARD" mariadb start && answer=$? || answer=$?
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
  "install|run build||0|0|none||g++ ghostscript libreoffice-calc-nogui libcups2-dev|mariadb-server dovecot-core dovecot-pop3d clang-16 googletest python3-pyftpdlib python3-aiosmtpd cups"
  "tests|--keep-services-stopped all||0|0|101||mariadb-server dovecot-core clang-16 googletest python3-pyftpdlib python3-aiosmtpd g++|"
  "tests, host guard|--keep-services-stopped all|exit 0|0|0|0|exit 0|mariadb-server|"
  "tests, apt fails|--keep-services-stopped all||100|100|101|||"
  "demo|--keep-services-stopped run build demo||0|0|101||python3-aiosmtpd cups cups-filters g++|mariadb-server dovecot-core clang-16 googletest"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name lists before apt_status want_status want_during want_after want_packages no_packages <<<"$entry"
  rm -f "$guard" "$work/apt.log"
  touch "$work/apt.log"
  if [ -n "$before" ]; then printf '#!/bin/sh\n%s\n' "$before" > "$guard"; chmod 0755 "$guard"; fi
  # shellcheck disable=SC2086
  status=0
  PATH="$work/bin:$PATH" FAKE_APT_LOG=$work/apt.log FAKE_APT_STATUS=$apt_status FAKE_GUARD=$guard \
    bash "$work/scripts/install-deps.sh" $lists > "$work/out.log" 2>&1 || status=$?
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
