#!/usr/bin/env bash
# A private print spooler for the demo: cupsd with its whole state in <folder>, on the unix socket
# <folder>/cups.sock, with one file: queue <queue> (the generic PDF printer of cups-filters) whose jobs
# land in <folder>/out/<queue>.out: a PDF behind a short PJL header, which PDF readers skip. Nothing
# outside <folder> is touched. The daemon's process id is in <folder>/cupsd.pid.
#
#   demo_spooler.sh <folder> <queue>
set -euo pipefail
folder=$1
queue=$2
mkdir -p "$folder"/{etc,spool/tmp,cache,state,log,out}
chmod 0755 "$folder"
chmod 0777 "$folder/out"
if [ -s "$folder/cupsd.pid" ] && kill -0 "$(cat "$folder/cupsd.pid")" 2>/dev/null; then
  kill -TERM "$(cat "$folder/cupsd.pid")" || true
  sleep 1
fi
rm -f "$folder/cups.sock"
cat > "$folder/etc/cups-files.conf" <<CONF
ServerRoot $folder/etc
RequestRoot $folder/spool
TempDir $folder/spool/tmp
CacheDir $folder/cache
StateDir $folder/state
AccessLog $folder/log/access_log
ErrorLog $folder/log/error_log
PageLog $folder/log/page_log
FileDevice Yes
SystemGroup root
User lp
Group lp
CONF
cat > "$folder/etc/cupsd.conf" <<CONF
LogLevel warn
Listen $folder/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow @LOCAL
</Location>
CONF
/usr/sbin/cupsd -f -c "$folder/etc/cupsd.conf" -s "$folder/etc/cups-files.conf" > "$folder/log/cupsd.out" 2>&1 &
cupsd=$!
echo "$cupsd" > "$folder/cupsd.pid"
# Until its queue is there, a failure ends the daemon this run started.
trap 'kill -TERM "$cupsd" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  lpstat -h "$folder/cups.sock" -r > /dev/null 2>&1 && break
  sleep 0.1
done
lpstat -h "$folder/cups.sock" -r > /dev/null 2>&1 || { echo "the demo's spooler did not start (see $folder/log)"; exit 1; }
for _ in $(seq 50); do
  lpadmin -h "$folder/cups.sock" -p "$queue" -E -v "file://$folder/out/$queue.out" \
    -m lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd > /dev/null 2>&1 && { trap - EXIT; exit 0; }
  sleep 0.1
done
echo "the demo's spooler did not take the queue $queue (see $folder/log)"
exit 1
