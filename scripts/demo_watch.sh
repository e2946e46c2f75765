#!/usr/bin/env bash
# The demo's report of what its run produced: whether the print job P0001 was printed, each return
# file in the scan folder and each mail that reached the demo's SMTP server, once each. Only what was
# written after <stamp> (touched when the run started) counts: the return files and mails of earlier
# runs stay where they are and are not reported again.
#
#   demo_watch.sh <demo folder> <stamp file> [--once]   (--once: one look, for the tests)
set -euo pipefail
demo=$1
stamp=$2
once=${3:-}
seen=" "
printed=""
# The files of the scan folder and the mail folder whose names match (find's tests) and that were
# written since the run started.
new_files() {
  find "$demo/tmp" "$demo/smtp/mail" -maxdepth 1 -type f -newer "$stamp" \( "$@" \) -print0 2>/dev/null | sort -z || true
}
while true; do
  if [ -z "$printed" ] && [ ! -e "$demo/tmp/P0001" ]; then
    printed=yes
    mapfile -d '' kept < <(new_files -name 'P0001*.bad')
    if [ ${#kept[@]} -gt 0 ]; then
      echo "demo: print job P0001 was not printed and is kept as tmp/$(basename "${kept[0]}") (see korvan.log, korvan.deb)"
    else
      echo "demo: print job P0001 printed: $demo/spooler/out/Demo_PDF.out (a PDF; pdftotext reads it)"
    fi
  fi
  while IFS= read -r -d '' f; do
    case "$seen" in *" $f "*) continue ;; esac
    seen="$seen$f "
    case "$f" in
      *.eml) echo "demo: mail received by the SMTP server: $f ($(grep -m1 '^Subject:' "$f" | tr -d '\r'))" ;;
      *) echo "demo: return file $(basename "$f"): $(tr '\r\n' '  ' < "$f")" ;;
    esac
  done < <(new_files -name '*.$$$' -o -name '*.eml')
  [ "$once" = --once ] && exit 0
  sleep 1
done
