#!/usr/bin/env bash
# Installs what is missing, builds the programs (Release, build-demo), sets up a demo data folder and
# runs the service in the foreground on it, with a local SMTP server, an outside fax program of the
# demo's own (fax route 2, scripts/demo_fax_program.sh) and a private print spooler with one file:
# queue (scripts/demo_spooler.sh). A fax, a mail and a print job file are dropped into the scan folder
# and go their whole road: journal, rendering, fax hand-over and mail, receipts, result-log lines and
# return files; the print job lands as a PDF in the spooler's output file, with its form and bar code.
# Ctrl-C (or SIGTERM) stops the service in its own order; the demo then ends what it started, as it
# does when a step fails. A demo folder or checkout where the spooler could not print or the service
# would not run its programs is refused with the reason, as far as can be told before the build.
#
#   KORVAN_DEMO_DIR   the data folder (default /tmp/korvan-demo); made anew when missing
set -euo pipefail
# The service runs its job tool only from a place that no one but root and its own user can change:
# what the demo makes is not writable by group or others, whatever umask it was started with.
umask 022
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-demo
program=$build/service/korvan
demo=${KORVAN_DEMO_DIR:-/tmp/korvan-demo}
case "$demo" in /*) ;; *) demo=$PWD/$demo ;; esac

# What this run starts (the servers, the spooler, the fax program, the service) ends with it, also
# when a step fails or a signal stops the run before the service does.
started=()
service=
end_started() {
  local pid
  for pid in $service "${started[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
}
trap end_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The advice of a refusal fits who runs the demo: only root can make a folder root's or change
# another's, and the demo needs root only to install packages.
if [ "$(id -u)" -eq 0 ]; then
  mend="Do what the lines above say"
  elsewhere="set KORVAN_DEMO_DIR to a new folder below /tmp"
  checkout="run the demo from a checkout that only root can change"
else
  me=$(id -un 2> /dev/null || id -u)
  mend="Do what the lines above say where you own the folder (chown and another's folder need root)"
  elsewhere="set KORVAN_DEMO_DIR to a new folder of yours below /tmp (/tmp/korvan-demo-$me), or run as root"
  checkout="clone the checkout into a new folder of yours below /tmp, or run the demo as root"
fi

# Before the build, which takes many minutes, what can be told without it: the demo's print spooler
# cannot print into a folder whose path has a blank (its settings and its queue's file: address name
# that folder).
case "$demo" in
  *[[:space:]]*)
    echo "demo: the demo folder \"$demo\" has a blank (or other white space) in its path, where the demo's" >&2
    echo "      print spooler cannot print. Set KORVAN_DEMO_DIR to a folder without one, such as /tmp/korvan-demo." >&2
    exit 1 ;;
esac

# The service runs as this user here, and runs its programs only from folders that no one else can
# change (root's or this user's, not writable by group or others unless sticky, from / down): the
# program folder, and the data folder with sys/ where the tool lies. Elsewhere the fax and the mail
# would wait for ever; so the program's own check decides, before anything is made in the data folder:
# before the build when an earlier one left the program, and after it. A build or an earlier run
# under another umask may have left the demo's own folders writable by the group: mended first.
refuse_unless_safe() {  # <what else to do> <folder>...
  local remedy=$1 lines status=0
  shift
  lines=$("$program" --check-folder "$@" 2>&1) || status=$?
  [ "$status" -eq 0 ] && return 0
  printf '%s\n' "$lines" >&2
  if [ "$status" -eq 1 ]; then
    echo "demo: the service would refuse to run its programs from there, so no job would ever be done." >&2
    echo "      $mend," >&2
    echo "      or $remedy." >&2
  else
    echo "demo: $program --check-folder could not check the folders (exit code $status)" >&2
  fi
  exit 1
}
check_places() {
  local own
  for own in "$build" "$build/service" "$program"; do
    if [ -O "$own" ] && [ ! -L "$own" ]; then chmod go-w -- "$own"; fi
  done
  # A name inside a folder holds that folder to the rule too.
  refuse_unless_safe "$checkout" "$program"
  if [ -O "$demo" ] && [ -d "$demo" ] && [ ! -L "$demo" ]; then chmod 0755 -- "$demo"; fi
  # Every folder there is of the demo folder, and the demo folder itself when it is there already.
  refuse_unless_safe "$elsewhere" "$demo/sys"
}
if [ -x "$program" ]; then check_places; fi

# Run as root, the spooler runs its filters as user lp (as the running user otherwise): where lp
# cannot enter a folder on the way to the demo folder (a home of mode 0700), the filters cannot make
# their files and the print job's output stays empty. The demo folder itself is made 0755 below.
if [ "$(id -u)" -eq 0 ] && id -u lp > /dev/null 2>&1; then
  on_the_way=
  IFS=/ read -ra parts <<< "$(dirname "$demo")"
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    on_the_way=$on_the_way/$part
    [ -d "$on_the_way" ] || break
    if ! setpriv --reuid=lp --regid=lp --clear-groups -- test -x "$on_the_way"; then
      echo "demo: the demo's print spooler runs its filters as user lp, who cannot enter $on_the_way on the" >&2
      echo "      way to the demo folder $demo, so the print job's output would stay empty. Set" >&2
      echo "      KORVAN_DEMO_DIR to a folder that every user can reach, such as /tmp/korvan-demo." >&2
      exit 1
    fi
  done
fi

# What the programs and the demo need; the demo runs its own servers, so packages start none.
bash "$top/scripts/install-deps.sh" --keep-services-stopped run build demo
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVAN_CI=OFF -DKORVAN_TESTS=OFF >/dev/null
cmake --build "$build" --target korvan telmic -j "$(nproc)"
check_places

mkdir -p "$demo"
chmod 0755 -- "$demo"
for sub in sys tmp dat FAX pdf PIC zip xls dms locks office/DATEN office/INDEX office2/DBF; do
  mkdir -p "$demo/$sub"
done
# The folders of programs: the tool in sys, Ghostscript in pdf when the settings name one there.
chmod 0755 "$demo/sys" "$demo/pdf"
# The tool where the service starts it, and the copy of the service program that the data folder
# keeps while the service runs from its own folder.
install -m 0755 "$build/tool/telmic" "$demo/sys/telmic"
install -m 0755 "$program" "$demo/korvan"

# Beside the program: only where the data folder is.
printf '[SYSTEM]\r\nPATH=%s\r\n' "$demo" > "$build/service/korvan.ini"
chmod 0644 "$build/service/korvan.ini"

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

# The send queue's settings of this run: fax route 2 (a hand-over through the fax folder), mail to the
# demo's SMTP server, a return file for every outcome. Set on every run, as the server's port changes.
mkdir -p "$demo/smtp"
rm -f "$demo/smtp/port"
/usr/bin/python3 "$top/tests/peers/smtp_server.py" --dir "$demo/smtp" > "$demo/smtp/server.log" 2>&1 &
started+=("$!")
for _ in $(seq 100); do [ -s "$demo/smtp/port" ] && break; sleep 0.1; done
[ -s "$demo/smtp/port" ] || { echo "the demo's SMTP server did not start (see $demo/smtp/server.log)"; exit 1; }
/usr/bin/python3 - "$demo/korvan.ini" "$(cat "$demo/smtp/port")" <<'PY'
import sys
path, port = sys.argv[1], sys.argv[2]
wanted = {'FAX': {'TYPE': '2'},
          'MAIL': {'HOST': '127.0.0.1:' + port, 'FROM': 'buero@demo.example'},
          'QUITTUNG': {'TYPE': '0'},
          'DRUCKER': {'GDI1': 'Demo_PDF', 'FRM1': '1'},
          'BARCODE': {'SIZE': '20', 'CODE': '1', 'XPOS': '140', 'YPOS': '20', 'TYPE': '5'}}
lines = open(path, 'rb').read().decode('cp1252').splitlines()
out, section, done = [], None, set()
def finish(name):
    for key, value in wanted.get(name, {}).items():
        if (name, key) not in done:
            out.append(key + '=' + value)
            done.add((name, key))
for line in lines:
    text = line.strip()
    if text.startswith('[') and text.endswith(']'):
        finish(section)
        section = text[1:-1].upper()
    elif section in wanted and '=' in text:
        key = text.split('=', 1)[0].strip().upper()
        if key in wanted[section]:
            line = key + '=' + wanted[section][key]
            done.add((section, key))
    out.append(line)
finish(section)
for name in wanted:
    if any((name, key) not in done for key in wanted[name]):
        out.append('[' + name + ']')
        finish(name)
open(path, 'wb').write(('\r\n'.join(out) + '\r\n').encode('cp1252'))
PY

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

# The printer of destination GDI1: a private spooler whose one queue writes its jobs into a file, and
# the letterhead pictures of form 1 (made once; the office application keeps its own in PIC).
bash "$top/scripts/demo_spooler.sh" "$demo/spooler" Demo_PDF
started+=("$(cat "$demo/spooler/cupsd.pid")")
export CUPS_SERVER=$demo/spooler/cups.sock
letter() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bmp16m -r60 -dDEVICEWIDTHPOINTS=595 -dDEVICEHEIGHTPOINTS=842 \
    -sOutputFile="$1" -c "$2 showpage"
}
[ -f "$demo/PIC/briefbogen.bmp" ] || letter "$demo/PIC/briefbogen.bmp" \
  "0.85 setgray 0 770 595 72 rectfill 0 setgray /Helvetica-Bold findfont 20 scalefont setfont 40 800 moveto (Demo Buerobedarf GmbH) show"
[ -f "$demo/PIC/folgeseite.bmp" ] || letter "$demo/PIC/folgeseite.bmp" "0.85 setgray 0 830 595 12 rectfill"

# No systemd here: the named locks live in the demo folder, and a stop that the service asks for is
# noted in a file (the service then ends by itself).
export KORVAN_LOCKDIR=$demo/locks
export KORVAN_STOP_COMMAND="echo \"\$(date '+%F %T') stop requested\" >> '$demo/stop-requests.log'"

echo "korvan: data folder $demo; logs korvan.log (results) and korvan.deb (trace). Ctrl-C stops it."
touch "$demo/korvan.log" "$demo/korvan.deb"
tail -n 0 -F "$demo/korvan.log" "$demo/korvan.deb" 2>/dev/null &
started+=("$!")
# What this run produces is told apart from what earlier runs left by this stamp.
stamp=$demo/.run-start
touch "$stamp"
bash "$top/scripts/demo_fax_program.sh" "$demo/FAX" &
started+=("$!")
"$program" &
service=$!
stop() { kill -TERM "$service" 2>/dev/null || true; }
trap stop INT TERM

# The road of one fax, one mail and one print job: job files as the office application prints them,
# named after this run (scripts/demo_jobs.sh).
(
  sleep 3
  mapfile -t jobs < <(bash "$top/scripts/demo_jobs.sh" "$demo")
  [ ${#jobs[@]} -eq 3 ] || { echo "demo: the job files could not be written into $demo/tmp"; exit 1; }
  echo "demo: job files ${jobs[0]} (fax to 0711 123456), ${jobs[1]} (mail to kunde@demo.example) and ${jobs[2]}"
  echo "      (print on GDI1, the spooler's queue Demo_PDF) dropped into $demo/tmp"
  exec bash "$top/scripts/demo_watch.sh" "$demo" "$stamp" "${jobs[2]}" "${jobs[0]}" "${jobs[1]}"
) &
started+=("$!")
status=0
while kill -0 "$service" 2>/dev/null; do
  if wait "$service"; then status=0; else status=$?; fi
done
service=
sleep 0.5
echo "korvan ended (exit code $status)"
exit "$status"
