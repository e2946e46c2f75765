#!/usr/bin/env bash
# The demo's outside fax program (fax route 2): takes each fax the tool hands over in the fax folder
# (<idnr>.TIF with <idnr>.FAX: number and subject), "sends" it, and answers with the receipt
# <idnr>.$$$ ("1", "0" for sent, "0", subject), which job 019 then collects.
#
#   demo_fax_program.sh <fax folder>
set -euo pipefail
folder=$1
shopt -s nullglob
while true; do
  for order in "$folder"/*.FAX; do
    idnr=$(basename "$order" .FAX)
    image=$folder/$idnr.TIF
    [ -f "$image" ] || continue
    { IFS= read -r number; IFS= read -r subject; } < <(tr -d '\r' < "$order")
    echo "fax program: sending $idnr to ${number} (\"${subject}\", $(stat -c %s "$image") bytes of TIFF G4)"
    sleep 2
    rm -f "$image" "$order"
    printf '1\r\n0\r\n0\r\n%s,versendet\r\n' "$subject" > "$folder/$idnr.\$\$\$.part"
    mv "$folder/$idnr.\$\$\$.part" "$folder/$idnr.\$\$\$"
    echo "fax program: $idnr sent, receipt $idnr.\$\$\$ written"
  done
  sleep 1
done
