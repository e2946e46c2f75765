#!/usr/bin/env bash
# The demo's report (scripts/demo_watch.sh) on a demo folder that an earlier run left: only the return
# files, mails and kept print job of this run are reported, each once.
set -euo pipefail
top=${KORVAN_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/tmp" "$demo/smtp/mail"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
report() { bash "$top/scripts/demo_watch.sh" "$demo" "$demo/.run-start" --once; }

# The earlier run: its return files, its mail and a print job kept as .bad.
printf '1\r\n0\r\nFax Angebot 4711 an 0711 123456 versendet\r\n' > "$demo/tmp/F0001.\$\$\$"
printf '1\r\n0\r\nMail Rechnung 0815 versendet\r\n' > "$demo/tmp/F0002.\$\$\$"
printf 'Subject: Rechnung 0815 (earlier)\r\n\r\n' > "$demo/smtp/mail/1.eml"
: > "$demo/tmp/P0001.bad"
sleep 0.1
touch "$demo/.run-start"
sleep 0.1
# This run: the fax's return file written anew, a new mail; the print job printed.
printf '1\r\n0\r\nFax Angebot 4711 an 0711 123456 versendet (now)\r\n' > "$demo/tmp/F0001.\$\$\$"
printf 'Subject: Rechnung 0815 (now)\r\n\r\n' > "$demo/smtp/mail/2.eml"

out=$(report)
expected="demo: print job P0001 printed: $demo/spooler/out/Demo_PDF.out (a PDF; pdftotext reads it)
demo: mail received by the SMTP server: $demo/smtp/mail/2.eml (Subject: Rechnung 0815 (now))
demo: return file F0001.\$\$\$: 1  0  Fax Angebot 4711 an 0711 123456 versendet (now)  "
[ "$out" = "$expected" ] || fail "the report of this run:
$out
expected:
$expected"

# A print job this run kept as .bad is reported as not printed.
: > "$demo/tmp/P0001.2.bad"
out=$(report)
case "$out" in
  *"print job P0001 was not printed and is kept as tmp/P0001.2.bad"*) ;;
  *) fail "a print job kept in this run: $out" ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "passed"
