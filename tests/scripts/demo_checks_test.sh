#!/usr/bin/env bash
# The demo refuses, before it installs or builds anything, a demo folder where its print job could
# not be printed (a blank in the path; run as root, a folder on the way that the spooler's filters,
# user lp, cannot enter) and, with the program of an earlier build there, one where the service would
# not run its programs; it says why and leaves no process behind. The demo runs from a copy of the
# scripts whose package step (install-deps.sh), and a cmake in front on its PATH, only note a call:
# a call means the demo went on to its packages and build, which only a folder that passes may.
set -euo pipefail
top=${KORVAN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
korvan=${KORVAN_BINARY_DIR:-$top/build}/service/korvan
umask 022
# Below /tmp, where every user, lp too, can walk up to the test's own folders.
work=$(mktemp -d /tmp/korvan-demo-test.XXXXXX)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
chmod 0755 "$work"
checkout=$work/checkout
mkdir -p "$checkout/build-demo/service" "$work/bin" "$work/private" "$work/shared" "$work/good"
cp -r "$top/scripts" "$checkout/"
for tool in "$work/bin/cmake" "$checkout/scripts/install-deps.sh"; do
  printf '#!/bin/sh\necho "$0 $*" >> "%s/calls"\nexit 1\n' "$work" > "$tool"
  chmod 0755 "$tool"
done
chmod 0700 "$work/private"
chmod 0775 "$work/shared"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
skipped=()

# The processes of a session that still run (an ended one that is not reaped yet does not count).
left_in_session() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line < "$stat"; } 2> /dev/null || continue
    read -ra fields <<< "${line##*) }"
    if [ "${fields[3]}" = "$1" ] && [ "${fields[0]}" != Z ]; then
      echo "${stat%/stat}: $(tr '\0' ' ' < "${stat%/stat}/cmdline" 2> /dev/null)"
    fi
  done
}

# demo <demo folder>: runs the demo in a session of its own; its exit code, output in $work/out.
demo() {
  rm -f "$work/calls"
  local status=0 left
  PATH="$work/bin:$PATH" KORVAN_DEMO_DIR="$1" setsid -w bash -c 'echo $$ > "$0"; exec bash "$1"' \
    "$work/session" "$checkout/scripts/demo.sh" > "$work/out" 2>&1 < /dev/null || status=$?
  left=$(left_in_session "$(cat "$work/session")")
  [ -z "$left" ] || fail "the demo with $1 left processes behind: $left"
  return "$status"
}

# name | demo folder | what the refusal says | what the case needs
cases=(
  "blank|$work/with blank/demo|demo folder \"$work/with blank/demo\" has a blank|"
  "lp|$work/private/demo|runs its filters as user lp, who cannot enter $work/private on the|root"
  "group|$work/shared/demo|others than its owner may write the folder $work/shared (owner root, mode 0775)|program"
)
if [ -x "$korvan" ]; then cp "$korvan" "$checkout/build-demo/service/korvan"; fi
for entry in "${cases[@]}"; do
  IFS='|' read -r name folder says needs <<< "$entry"
  if [ "$needs" = root ] && [ "$(id -u)" -ne 0 ]; then
    skipped+=("$name (root, to check the folders as user lp)")
    continue
  fi
  if [ "$needs" = program ] && [ ! -x "$korvan" ]; then
    skipped+=("$name (the built $korvan)")
    continue
  fi
  if demo "$folder"; then
    fail "$name: the demo went on: $(cat "$work/out")"
    continue
  fi
  grep -qF -- "$says" "$work/out" || fail "$name: the refusal does not say \"$says\": $(cat "$work/out")"
  [ ! -e "$work/calls" ] || fail "$name: installed or built before it refused: $(cat "$work/calls")"
  [ ! -e "$folder" ] || fail "$name: the demo folder was made before the refusal"
done

# A folder that passes: the demo goes on to its packages and build (here refused by the stand-ins).
demo "$work/good/demo" || true
[ -s "$work/calls" ] || fail "a good demo folder did not reach the packages and the build: $(cat "$work/out")"

[ "$failures" -eq 0 ] || exit 1
if [ ${#skipped[@]} -gt 0 ]; then
  if [ "${KORVAN_REQUIRE_PEERS:-}" = 1 ]; then
    echo "FAILED: cases not run: ${skipped[*]}"
    exit 1
  fi
  echo "[  SKIPPED ] cases not run: ${skipped[*]}"
  exit 77
fi
echo "passed"
