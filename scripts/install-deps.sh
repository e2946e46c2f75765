#!/usr/bin/env bash
# Installs the Debian packages of the lists named, from scripts/packages/ (one package a line, '#'
# comments); nothing is done when every package is already installed.
#
#   install-deps.sh [--keep-services-stopped] LIST...
#
#   LIST  run    what the programs need at run time      (install command, demo, tests)
#         build  what building them needs                (install command, demo, tests)
#         demo   what only the demo needs                (demo)
#         all    every list: also test.txt, fuzz.txt and any other list (test command)
#         or the name of any other list file without .txt (fuzz for scripts/fuzz.sh)
#   --keep-services-stopped
#         package scripts start no system service during this apt run (the tests and the demo start
#         their own servers privately): /usr/sbin/policy-rc.d answers 101 while apt runs and is
#         removed again afterwards, unless it was there before.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
keep_stopped=no
lists=()
for argument in "$@"; do
  case "$argument" in
    --keep-services-stopped) keep_stopped=yes ;;
    all) for file in "$here"/packages/*.txt; do lists+=("$file"); done ;;
    -*) echo "install-deps.sh: unknown option $argument" >&2; exit 2 ;;
    *)
      if [ ! -f "$here/packages/$argument.txt" ]; then
        echo "install-deps.sh: no list scripts/packages/$argument.txt" >&2
        exit 2
      fi
      lists+=("$here/packages/$argument.txt") ;;
  esac
done
if [ ${#lists[@]} -eq 0 ]; then
  echo "install-deps.sh: name the lists to install (run build, demo, all; see the head of this script)" >&2
  exit 2
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
guard=/usr/sbin/policy-rc.d
if [ "$keep_stopped" = yes ] && [ ! -e "$guard" ]; then
  # Only for this run: later upgrades on this host restart their services as usual.
  trap 'rm -f "$guard"' EXIT
  trap 'exit 130' INT TERM HUP
  printf '#!/bin/sh\n# scripts/install-deps.sh: no service starts during its apt run; removed after it.\nexit 101\n' \
    > "$guard"
  chmod 0755 "$guard"
fi
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
