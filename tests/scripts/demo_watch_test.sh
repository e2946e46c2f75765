#!/usr/bin/env bash
# The demo's job files (scripts/demo_jobs.sh) are named after their run, and its report
# (scripts/demo_watch.sh) on a demo folder that an earlier run left tells only of this run's: the
# return files of its job files, its mails and its kept print job, each once; a receipt that comes in
# late for the earlier run's fax, or the earlier run's mail going out after this run started (a run
# stopped with Ctrl-C before its mail went out), is not taken for this run's.
set -euo pipefail
top=${KORVAN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/tmp" "$demo/smtp/mail"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Two runs: names of their own, the files dropped whole.
mapfile -t earlier < <(bash "$top/scripts/demo_jobs.sh" "$demo")
mapfile -t jobs < <(bash "$top/scripts/demo_jobs.sh" "$demo")
[ "${earlier[*]}" = "F0001A F0001B P0001A" ] || fail "the first run's job files: ${earlier[*]}"
[ "${jobs[*]}" = "F0002A F0002B P0002A" ] || fail "the second run's job files: ${jobs[*]}"
for job in "${earlier[@]}" "${jobs[@]}"; do
  grep -q $'^@@ NMR .*\r$' "$demo/tmp/$job" || fail "job file $job: $(head -c 80 "$demo/tmp/$job" 2>&1)"
done
# The mail's subject names its job file: the report knows the run's mail by it.
grep -q $'^@@ BTR Rechnung 0815 (F0002B)\r$' "$demo/tmp/F0002B" || fail "the mail's subject: $(grep BTR "$demo/tmp/F0002B")"
rm -f "$demo/tmp/"*
report() { bash "$top/scripts/demo_watch.sh" --once "$demo" "$demo/.run-start" "${jobs[2]}" "${jobs[0]}" "${jobs[1]}"; }

# The earlier run: its return files, its mail and its print job kept as .bad.
printf '1\r\n0\r\nFax Angebot 4711 an 0711 123456 versendet\r\n' > "$demo/tmp/F0001A.\$\$\$"
printf '1\r\n0\r\nMail Rechnung 0815 versendet\r\n' > "$demo/tmp/F0001B.\$\$\$"
printf 'Subject: Rechnung 0815 (F0001B)\r\n\r\n' > "$demo/smtp/mail/0001.eml"
: > "$demo/tmp/P0001A.bad"
sleep 0.1
touch "$demo/.run-start"
sleep 0.1
# This run: a late receipt and a late mail of the earlier run, this run's fax sent and its mail; the
# print job printed.
printf '1\r\n0\r\nFax Angebot 4711 an 0711 123456 versendet (late)\r\n' > "$demo/tmp/F0001A.\$\$\$"
printf '1\r\n0\r\nFax Angebot 4711 an 0711 123456 versendet (now)\r\n' > "$demo/tmp/F0002A.\$\$\$"
printf 'From: buero@demo.example\r\nSubject: Rechnung 0815 (F0001B)\r\n\r\n' > "$demo/smtp/mail/0002.eml"
printf 'From: buero@demo.example\r\nSubject: Rechnung 0815 (F0002B)\r\n\r\n' > "$demo/smtp/mail/0003.eml"

out=$(report)
expected="demo: print job P0002A printed: $demo/spooler/out/Demo_PDF.out (a PDF; pdftotext reads it)
demo: mail received by the SMTP server: $demo/smtp/mail/0003.eml (Subject: Rechnung 0815 (F0002B))
demo: return file F0002A.\$\$\$: 1  0  Fax Angebot 4711 an 0711 123456 versendet (now)  "
[ "$out" = "$expected" ] || fail "the report of this run:
$out
expected:
$expected"

# A print job this run kept as .bad is reported as not printed.
: > "$demo/tmp/P0002A.2.bad"
out=$(report)
case "$out" in
  *"print job P0002A was not printed and is kept as tmp/P0002A.2.bad"*) ;;
  *) fail "a print job kept in this run: $out" ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "passed"
