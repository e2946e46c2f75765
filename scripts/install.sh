#!/usr/bin/env bash
# Installs korvan and telmic for a dealer. Running it again puts the programs in anew and keeps the
# settings, the folders and everything in them.
#
#   scripts/install.sh [--prefix DIR] [--data DIR] [--build DIR]
#
#   --prefix DIR  folder of the service program, with the korvan.ini beside it that names the data
#                 folder (default /opt/korvan). The data folder itself may be the program folder.
#   --data DIR    the data folder (default /srv/korvan): its korvan.ini (from deploy/korvan.ini), the
#                 tool sys/telmic, the scan folder tmp and the folders dat FAX pdf PIC zip xls dms, and
#                 a copy of the service program when that runs from another folder.
#   --build DIR   a build folder that holds service/korvan and tool/telmic already; without it the
#                 Debian packages of scripts/packages/run.txt and build.txt are installed (as root;
#                 nothing of the tests) and the programs built (Release) in build-release, or in
#                 $KORVAN_RELEASE_BUILD_DIR.
#   DESTDIR       (environment) a staging root that every file is written below, for packaging; the
#                 files still name the final folders.
#
# The unit goes to $DESTDIR/etc/systemd/system/korvan.service when DESTDIR is set or when run as root,
# else to <prefix>/korvan.service for root to copy there; like the settings, it is written only when
# it is not there yet (remove it to have it made anew). As root and without DESTDIR the script also
# makes the system user korvan, whose group is the data folder's (when the data folder was there
# already and not root's) or korvan, gives the data folders to that group and reloads systemd.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

prefix=/opt/korvan
data=/srv/korvan
build=
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
    --prefix=*) prefix=${1#*=}; shift ;;
    --data) data=${2:?--data needs a folder}; shift 2 ;;
    --data=*) data=${1#*=}; shift ;;
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --build=*) build=${1#*=}; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
destdir=${DESTDIR:-}

# The folders are written into settings and the unit as they stand: absolute, and without blanks or
# characters that those files would read otherwise.
for folder in "$prefix" "$data"; do
  if [[ ! "$folder" =~ ^/[A-Za-z0-9/._+-]*$ ]]; then
    echo "install.sh: $folder: give an absolute folder of letters, digits and / . _ + -" >&2
    exit 2
  fi
done
prefix=${prefix%/}
data=${data%/}
prefix=${prefix:-/}
data=${data:-/}

# The programs.
if [ -z "$build" ]; then
  build=${KORVAN_RELEASE_BUILD_DIR:-$top/build-release}
  if [ "$(id -u)" = 0 ]; then
    # What the programs need at run time and what building them needs; nothing of the tests.
    bash "$top/scripts/install-deps.sh" run build
  fi
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVAN_CI=OFF -DKORVAN_TESTS=OFF >/dev/null
  cmake --build "$build" --target korvan telmic -j "$(nproc)"
fi
service_program=$build/service/korvan
tool_program=$build/tool/telmic
for program in "$service_program" "$tool_program"; do
  if [ ! -x "$program" ]; then
    echo "install.sh: $program is missing; build it or leave --build out" >&2
    exit 1
  fi
done

root_install=no
if [ -z "$destdir" ] && [ "$(id -u)" = 0 ]; then
  root_install=yes
fi
data_existed=no
[ -d "$destdir$data" ] && data_existed=yes

made=()  # folders and files made by this run, handed to the data folder's group below

# A folder made when missing; an existing one keeps its mode.
folder() {
  local dir=$1 mode=$2
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    chmod "$mode" "$dir"
    made+=("$dir")
  fi
}

# A file put in when it is new or differs, through a temporary name in its folder and a rename, so
# that a running program is never overwritten in place.
put() {
  local source=$1 target=$2 mode=$3
  if [ -f "$target" ] && cmp -s "$source" "$target"; then
    echo "  unchanged $target"
    return
  fi
  local temporary
  temporary=$(mktemp "$target.XXXXXX")
  cat "$source" > "$temporary"
  chmod "$mode" "$temporary"
  mv -f "$temporary" "$target"
  echo "  installed $target"
}

# A settings file written (from standard input) only when missing: the administrator's settings are
# never replaced.
settings() {
  local target=$1 mode=$2
  if [ -e "$target" ]; then
    echo "  kept      $target"
    return
  fi
  cat > "$target"
  chmod "$mode" "$target"
  made+=("$target")
  echo "  made      $target"
}

# A value of a section of an INI file as the programs read it: names in any case, blanks trimmed,
# the first match.
ini_value() {
  awk -v want_section="$2" -v want_key="$3" '
    { sub(/\r$/, "") }
    /^[ \t]*\[/ { line = $0; gsub(/^[ \t]*\[|\][ \t]*$/, "", line); section = toupper(line); next }
    /^[ \t]*;/ { next }
    section == toupper(want_section) && index($0, "=") > 0 {
      key = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", key)
      if (toupper(key) == toupper(want_key)) {
        value = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", value)
        print value; exit
      }
    }' "$1" 2>/dev/null || true
}

echo "korvan: program folder $prefix, data folder $data${destdir:+ (below $destdir)}"
folder "$destdir$prefix" 0755
folder "$destdir$data" 2775
for sub in sys tmp dat FAX pdf PIC zip xls dms; do
  folder "$destdir$data/$sub" 2775
done

put "$service_program" "$destdir$prefix/korvan" 0755
put "$tool_program" "$destdir$data/sys/telmic" 0755
if [ "$prefix" != "$data" ]; then
  # The data folder holds a copy of the service program while it runs from its own folder.
  put "$service_program" "$destdir$data/korvan" 0755
  # Beside the program: where the data folder is. The service holds the marker korvan.run there while
  # it runs; the folder itself stays the administrator's.
  settings "$destdir$prefix/korvan.ini" 0644 < <(printf '[SYSTEM]\r\nPATH=%s\r\n' "$data")
  settings "$destdir$prefix/korvan.run" 0660 < /dev/null
fi
settings "$destdir$data/korvan.ini" 0660 < <(sed "0,/^PATH=/s|^PATH=.*\$|PATH=$data\\r|" "$top/deploy/korvan.ini")

# The unit, for the folders of this installation. The service may write its data folder and the
# folders its settings name.
group=korvan
if [ "$data_existed" = yes ]; then
  data_group=$(stat -c %G "$destdir$data")
  if [ "$data_group" != root ] && [ "$data_group" != UNKNOWN ]; then
    group=$data_group
  fi
fi
writable=("$data")
if [ "$prefix" != "$data" ]; then
  writable+=("$prefix/korvan.run")
fi
for setting in "SYSTEM DAT1" "SYSTEM DAT2" "SYSTEM SCAN" "BACKUP DATA" "DRIVVE PATH"; do
  value=$(ini_value "$destdir$data/korvan.ini" $setting | tr '\\' '/')
  if [[ "$value" =~ ^/[A-Za-z0-9/._+-]*$ ]]; then
    writable+=("-${value%/}")
  elif [ -n "$value" ]; then
    echo "  note: [${setting% *}] ${setting#* }=$value is not written into the unit; add it to ReadWritePaths"
  fi
done
if [ -n "$destdir" ] || [ "$root_install" = yes ]; then
  unit=$destdir/etc/systemd/system/korvan.service
  mkdir -p "$(dirname "$unit")"
else
  unit=$destdir$prefix/korvan.service
fi
if [ -e "$unit" ]; then
  # Like the settings, a unit that is there is the administrator's; its group holds.
  unit_group=$(sed -n 's/^Group=//p' "$unit" | tail -n 1)
  group=${unit_group:-$group}
fi
settings "$unit" 0644 < <(awk -v program="$prefix/korvan" -v folder="$prefix" -v group="$group" \
    -v paths="${writable[*]}" '
  /^ExecStart=/ { print "ExecStart=" program; next }
  /^WorkingDirectory=/ { print "WorkingDirectory=" folder; next }
  /^Group=/ { print "Group=" group; next }
  /^ReadWritePaths=/ { print "ReadWritePaths=" paths; next }
  { print }' "$top/deploy/korvan.service")

if [ "$root_install" = yes ]; then
  getent group "$group" >/dev/null || groupadd --system "$group"
  if ! getent passwd korvan >/dev/null; then
    useradd --system --gid "$group" --home-dir "$data" --no-create-home --shell /usr/sbin/nologin \
      --comment "korvan job service" korvan
    echo "  made user korvan (group $group)"
  elif ! id -nG korvan | tr ' ' '\n' | grep -qx "$group"; then
    usermod -a -G "$group" korvan
  fi
  # The data folder and what this run made belong to the group, which the service writes as.
  chgrp "$group" "$data"
  chmod g+rwxs "$data"
  for path in "${made[@]}"; do
    if [ "$path" = "$unit" ]; then
      continue  # the unit stays root's
    fi
    chgrp "$group" "$path"
    if [ "$path" = "$data/korvan.ini" ] || [ "$path" = "$prefix/korvan.run" ]; then
      chown korvan "$path"
    fi
  done
  if [ -d /run/systemd/system ]; then
    systemctl daemon-reload
  fi
fi

echo "korvan: installed."
if [ "$root_install" = yes ]; then
  echo "  next: edit $data/korvan.ini (DAT1, DAT2, [FAX] IDNR ...), then: systemctl enable --now korvan"
elif [ -z "$destdir" ]; then
  echo "  next, as root: cp $unit /etc/systemd/system/ && systemctl daemon-reload && systemctl enable --now korvan"
  echo "  (the unit runs the service as the system user korvan of group $group: make them first)"
fi
