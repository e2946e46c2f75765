#!/usr/bin/env bash
# Installs what is missing, builds the programs (Release, build-demo), sets up a demo data folder and
# runs the service in the foreground on it. Ctrl-C (or SIGTERM) stops the service in its own order.
#
#   KORVAN_DEMO_DIR   the data folder (default /tmp/korvan-demo); made anew when missing
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-demo
demo=${KORVAN_DEMO_DIR:-/tmp/korvan-demo}

bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVAN_CI=OFF -DKORVAN_TESTS=OFF >/dev/null
cmake --build "$build" --target korvan telmic -j "$(nproc)"

program=$build/service/korvan
mkdir -p "$demo"
for sub in sys tmp dat FAX pdf PIC zip xls dms locks office/DATEN office/INDEX office2/DBF; do
  mkdir -p "$demo/$sub"
done
# The tool where the service starts it, and the copy of the service program that the data folder
# keeps while the service runs from its own folder.
install -m 0755 "$build/tool/telmic" "$demo/sys/telmic"
install -m 0755 "$program" "$demo/korvan"

# Beside the program: only where the data folder is.
printf '[SYSTEM]\r\nPATH=%s\r\n' "$demo" > "$build/service/korvan.ini"

# In the data folder: the settings (kept when the demo ran before, so that its dates and counters go on).
if [ ! -f "$demo/korvan.ini" ]; then
  printf '%s\r\n' \
    '; Demo settings of korvan (see deploy/korvan.ini for every key).' \
    '[SYSTEM]' \
    "PATH=$demo" \
    "DAT1=$demo/office" \
    "DAT2=$demo/office2" \
    'IDNR=0042' \
    'DOUT=120' \
    '[FAX]' \
    'IDNR=+49 711 4711' \
    '[DRUCKER]' \
    'GDI1=Office_Laser' \
    'PAP1=1' \
    'FRM1=1' \
    '[FORMULAR]' \
    'S11=briefbogen.bmp' \
    'S12=folgeseite.bmp' > "$demo/korvan.ini"
fi

# A sample office table: the online supplier table, with the wholesaler "A" released for online orders.
if [ ! -f "$demo/office/DATEN/OS1000.DBF" ]; then
  /usr/bin/python3 - "$demo/office/DATEN/OS1000.DBF" <<'PY'
import sys, dbf
t = dbf.Table(sys.argv[1], 'OS01 C(10); OS02 C(30); OS05 C(1)', dbf_type='db3', codepage='cp850')
t.open(dbf.READ_WRITE)
t.append(('0000123', 'Grosshandel Demo', 'A'))
t.close()
PY
fi

# No systemd here: the named locks live in the demo folder, and a stop that the service asks for is
# noted in a file (the service then ends by itself).
export KORVAN_LOCKDIR=$demo/locks
export KORVAN_STOP_COMMAND="echo \"\$(date '+%F %T') stop requested\" >> '$demo/stop-requests.log'"

echo "korvan: data folder $demo; logs korvan.log (results) and korvan.deb (trace). Ctrl-C stops it."
touch "$demo/korvan.log" "$demo/korvan.deb"
tail -n 0 -F "$demo/korvan.log" "$demo/korvan.deb" 2>/dev/null &
tailer=$!
"$program" &
service=$!
stop() { kill -TERM "$service" 2>/dev/null || true; }
trap stop INT TERM
status=0
while kill -0 "$service" 2>/dev/null; do
  if wait "$service"; then status=0; else status=$?; fi
done
sleep 0.5
kill "$tailer" 2>/dev/null || true
echo "korvan ended (exit code $status)"
exit "$status"
