#!/usr/bin/env bash
# Drops the job files of one demo run into the scan folder, as the office application prints them: a
# fax, a mail and a print job. Their names carry the run's number (counted in <demo folder>/.demo-run),
# so that a receipt that comes in late for an earlier run's fax is not taken for this run's: F<run>A
# (the fax), F<run>B (the mail) and P<run>A (the print job), at most 12 characters without extension,
# as job file names are. The mail's subject ends with its job file's name in brackets, so that the
# demo's report knows its mail among those of earlier runs. Prints the three names, one a line.
#
#   demo_jobs.sh <demo folder>
set -euo pipefail
demo=$1
counter=$demo/.demo-run
last=$(cat "$counter" 2>/dev/null || true)
[[ "$last" =~ ^[0-9]{1,9}$ ]] || last=0
run=$(printf '%04d' $((10#$last + 1)))
printf '%s\n' "$run" > "$counter.part"
mv "$counter.part" "$counter"

fax=F${run}A mail=F${run}B print=P${run}A
printf '@@ NMR 0711 123456\r\n@@ BTR Angebot 4711\r\n@@ SDN Demo-Vertrieb\r\n%s\r\n%s\r\n' \
  'Sehr geehrte Damen und Herren,' 'anbei unser Angebot 4711.' > "$demo/tmp/$fax"
printf '@@ NMR kunde@demo.example\r\n@@ BTR Rechnung 0815 (%s)\r\n%s\r\n%s\r\n' "$mail" \
  'Sehr geehrte Kundin, sehr geehrter Kunde,' 'anbei Ihre Rechnung 0815.' > "$demo/tmp/$mail"
{
  printf '@@ NMR GDI1\r\n@@ BTR Rechnung 0815\r\n@@ FRM 1\r\n@@ IDN 0050000815\r\n\r\n\r\n\r\n\r\n'
  printf '%s\r\n' 'Rechnung 0815' '' 'Pos  Artikel                         Menge     Preis'
  for i in $(seq 1 80); do printf '%3d  Kopierpapier A4, 500 Blatt        %3d      4,90\r\n' "$i" "$i"; done
} > "$demo/tmp/$print"
printf '%s\n' "$fax" "$mail" "$print"
