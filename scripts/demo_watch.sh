#!/usr/bin/env bash
# The demo's report of what its run produced: whether its print job was printed, the return file of
# each of its other job files in the scan folder and each of its mails that reached the demo's SMTP
# server, once each. Only what was written after <stamp> (touched when the run started) counts, and
# only the return files of this run's job files and the mails whose subject names one of them
# ("Rechnung 0815 (F0002B)", scripts/demo_jobs.sh): those of earlier runs stay where they are and are
# not reported, also when a receipt for an earlier run's fax comes in late or a killed run's mail
# goes out after the next run started.
#
#   demo_watch.sh [--once] <demo folder> <stamp file> <print job> <job>...   (--once: one look, for the tests)
set -euo pipefail
once=
if [ "${1:-}" = --once ]; then
  once=yes
  shift
fi
demo=$1
stamp=$2
print=$3
shift 3
jobs=("$@")
seen=" "
printed=""
# The files of the scan folder and the mail folder whose names match (find's tests) and that were
# written since the run started.
new_files() {
  find "$demo/tmp" "$demo/smtp/mail" -maxdepth 1 -type f -newer "$stamp" \( "$@" \) -print0 2>/dev/null | sort -z || true
}
wanted=(-name '*.eml')
for job in "${jobs[@]}"; do wanted+=(-o -name "$job.\$\$\$"); done
while true; do
  if [ -z "$printed" ] && [ ! -e "$demo/tmp/$print" ]; then
    printed=yes
    mapfile -d '' kept < <(new_files -name "$print*.bad")
    if [ ${#kept[@]} -gt 0 ]; then
      echo "demo: print job $print was not printed and is kept as tmp/$(basename "${kept[0]}") (see korvan.log, korvan.deb)"
    else
      echo "demo: print job $print printed: $demo/spooler/out/Demo_PDF.out (a PDF; pdftotext reads it)"
    fi
  fi
  while IFS= read -r -d '' f; do
    case "$seen" in *" $f "*) continue ;; esac
    case "$f" in
      *.eml)
        subject=$(grep -m1 '^Subject:' "$f" | tr -d '\r' || true)
        ours=
        for job in "${jobs[@]}"; do
          case "$subject" in *"($job)"*) ours=yes ;; esac
        done
        [ -n "$ours" ] || continue
        seen="$seen$f "
        echo "demo: mail received by the SMTP server: $f ($subject)"
        ;;
      *)
        seen="$seen$f "
        echo "demo: return file $(basename "$f"): $(tr '\r\n' '  ' < "$f")"
        ;;
    esac
  done < <(new_files "${wanted[@]}")
  [ -n "$once" ] && exit 0
  sleep 1
done
