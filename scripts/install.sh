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
# it is not there yet (remove it to have it made anew; a kept unit that differs from this version's is
# shown with the differences). Its drop-in korvan.service.d/folders.conf beside it is written anew on
# every run, with the folders outside the data folder that the data folder's korvan.ini names and the
# programs write to (DAT1, DAT2, SCAN, [BACKUP] DATA and PATH, [BARCODE] PATH, [DRIVVE] PATH, DATA
# and INFO, [COP] PATH): the service may write them (ReadWritePaths). As root and without DESTDIR the
# script also makes the system user korvan, whose group is the data folder's (when the data folder
# was there already and not root's) or korvan, gives the data folders to that group and reloads
# systemd. What root or the service runs stays root's on every run, also where an earlier version or
# a hand left other modes: the programs, sys and pdf with everything in them, the program folder and
# its korvan.ini are not writable by the data folder's group, and the data folder is root's and sticky,
# so that its group may rename or remove there only what is a member's own; the service's own files in
# it (korvan.ini, its logs and markers) are the service user's, whose settings writer renames a new
# korvan.ini over the old one. Nothing else on the host is changed.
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
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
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
  mv -fT "$temporary" "$target"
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
# The folders of programs in the data folder: the tool (and the libraries it loads from its folder)
# in sys, Ghostscript in pdf. A link there would take the programs elsewhere.
program_folders=("$destdir$data/sys" "$destdir$data/pdf")
for dir in "${program_folders[@]}"; do
  if [ -L "$dir" ]; then
    echo "install.sh: $dir is a symbolic link; it is to be a folder of root's in the data folder: remove the link and run this command again" >&2
    exit 1
  fi
done
folder "$destdir$prefix" 0755
folder "$destdir$data" 3775
for sub in tmp dat FAX PIC zip xls dms; do
  folder "$destdir$data/$sub" 2775
done
for dir in "${program_folders[@]}"; do
  folder "$dir" 2755
done

programs=("$destdir$prefix/korvan" "$destdir$data/sys/telmic")
put "$service_program" "$destdir$prefix/korvan" 0755
put "$tool_program" "$destdir$data/sys/telmic" 0755
if [ "$prefix" != "$data" ]; then
  # The data folder holds a copy of the service program while it runs from its own folder.
  programs+=("$destdir$data/korvan")
  put "$service_program" "$destdir$data/korvan" 0755
  # Beside the program: where the data folder is. The service holds the marker korvan.run there while
  # it runs; the folder itself stays the administrator's.
  settings "$destdir$prefix/korvan.ini" 0644 < <(printf '[SYSTEM]\r\nPATH=%s\r\n' "$data")
  settings "$destdir$prefix/korvan.run" 0660 < /dev/null
fi
settings "$destdir$data/korvan.ini" 0660 < <(sed "0,/^PATH=/s|^PATH=.*\$|PATH=$data\\r|" "$top/deploy/korvan.ini")

# What root or the service runs: root's (when this runs as root, also for a package's staging) and not
# writable by the data folder's group or others, whatever an earlier version or a hand left; in the
# sticky data folder, which is root's too, a member can rename away only what is the member's own.
if [ "$(id -u)" = 0 ]; then
  # What others left in the programs' folders becomes root's too, and is named, for the administrator
  # to look at: the tool loads libraries from its folder.
  find "${program_folders[@]}" -mindepth 1 ! -user root \
    -printf "  note: %p belonged to user %u; it is root's now: remove it unless it is what you put there\n"
  chown root "$destdir$data"
  chown -R root "${program_folders[@]}"
  chown root "${programs[@]}"
  if [ "$prefix" != "$data" ]; then
    chown root "$destdir$prefix" "$destdir$prefix/korvan.ini"
  fi
fi
chmod u+rwx,g+rwxs,o-w,+t "$destdir$data"
chmod -R go-w "${program_folders[@]}"
chmod 0755 "${programs[@]}"
if [ "$prefix" != "$data" ]; then
  chmod go-w "$destdir$prefix" "$destdir$prefix/korvan.ini"
fi

# The unit, for the folders of this installation: the service may write its data folder and the
# marker beside the program. The folders its settings name come in the drop-in below.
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
new_unit=$(mktemp)
trap 'rm -f "$new_unit"' EXIT
awk -v program="$prefix/korvan" -v folder="$prefix" -v group="$group" -v paths="${writable[*]}" '
  /^ExecStart=/ { print "ExecStart=" program; next }
  /^WorkingDirectory=/ { print "WorkingDirectory=" folder; next }
  /^Group=/ { print "Group=" group; next }
  /^ReadWritePaths=/ { print "ReadWritePaths=" paths; next }
  { print }' "$top/deploy/korvan.service" > "$new_unit"
if [ -e "$unit" ] && ! cmp -s "$new_unit" "$unit"; then
  echo "  kept      $unit (it differs from this version's unit, below; remove it and run again to take this one)"
  diff -u --label "$unit" --label "this version" "$unit" "$new_unit" | sed 's/^/    /' || true
else
  settings "$unit" 0644 < "$new_unit"
fi

# The folders that the settings name and the programs write to, outside the data folder, as the
# programs find them: a value's "\" is "/", and a missing or empty value takes the programs' default.
# A root of the office application that is the top folder stands for its folders below it only.
data_ini=$destdir$data/korvan.ini
setting() {
  local value
  value=$(ini_value "$data_ini" "$1" "$2" | tr '\\' '/')
  echo "${value:-$3}"
}
data_root=$(dirname "$(dirname "$data")")  # the tool's default root: <DAT1>/EXTRA/korvan
dat1=$(setting SYSTEM DAT1 "$data_root")
dat2=$(setting SYSTEM DAT2 "")
settings_folders=("SYSTEM PATH=$(setting SYSTEM PATH "$data")")
root_folders() {
  local name=$1 root=${2%/} sub
  shift 2
  if [ -n "$root" ]; then
    settings_folders+=("$name=$root")
    return
  fi
  for sub in "$@"; do settings_folders+=("$name=/$sub"); done
}
root_folders "SYSTEM DAT1" "$dat1" DATEN INDEX EXTRA
root_folders "SYSTEM DAT2" "$dat2" DBF ARC
settings_folders+=(
  "SYSTEM SCAN=$(setting SYSTEM SCAN "")"
  "BACKUP DATA=$(setting BACKUP DATA "")"
  "BACKUP PATH=$(setting BACKUP PATH "")"
  "BARCODE PATH=$(setting BARCODE PATH "")"
  "DRIVVE PATH=$(setting DRIVVE PATH "")"
  "DRIVVE DATA=$(setting DRIVVE DATA "")"
  "DRIVVE INFO=$(setting DRIVVE INFO "")"
  "COP PATH=$(setting COP PATH "")")
folders=()
for entry in "${settings_folders[@]}"; do
  name=${entry%%=*}
  value=${entry#*=}
  value=${value%/}
  case "$value" in
    "") continue ;;
    "$data"|"$data"/*) continue ;;  # the unit's own
  esac
  # Written as systemd reads it: absolute, letters, digits, blanks and / . _ + -; "-" before it
  # because it may be missing (a folder made later, a share not yet mounted).
  if [[ ! "$value" =~ ^/[A-Za-z0-9/._+\ -]*$ ]] || [[ "$value" == //* ]]; then
    echo "  note: [${name% *}] ${name#* }=$value is not written into the drop-in; add it to ReadWritePaths in a drop-in of your own"
    continue
  fi
  if [[ "$value" == *" "* ]]; then value="\"-$value\""; else value="-$value"; fi
  case " ${folders[*]} " in *" $value "*) continue ;; esac
  folders+=("$value")
done
dropin=${unit}.d/folders.conf
install -d -m 0755 "$(dirname "$dropin")"
{
  echo "# Written by scripts/install.sh on every run, from the folders that $data/korvan.ini names"
  echo "# outside the data folder. Change them there and run the install command again; add other"
  echo "# folders in a drop-in of your own beside this one."
  echo "[Service]"
  if [ ${#folders[@]} -gt 0 ]; then echo "ReadWritePaths=${folders[*]}"; fi
} > "$new_unit"
put "$new_unit" "$dropin" 0644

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
  # The service's own files in the data folder stay its own: in the sticky folder only their owner
  # may rename a new korvan.ini over the old one or remove a log or marker. Files, not links.
  find "$data" -maxdepth 1 -type f \( -name korvan.ini -o -name korvan.ini.lck -o -name korvan.log \
    -o -name korvan.deb -o -name korvan.off -o -name korvan.run \) -exec chown korvan {} +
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

# The folders above the data folder are not this command's to change; one that others than root may
# write (and that is not sticky) lets them rename the data folder, programs and all, away.
if [ -z "$destdir" ]; then
  above=$data
  while [ "$above" != / ]; do
    above=$(dirname "$above")
    if [ -n "$(find "$above" -maxdepth 0 \( ! -user root -o \( -perm /022 ! -perm -1000 \) \) -print 2>/dev/null)" ]; then
      echo "  note: $above, above the data folder, is writable by others than root, who may rename the data folder away; make it root's and not writable by its group and others, or sticky"
    fi
  done
fi

echo "korvan: installed."
if [ "$root_install" = yes ]; then
  echo "  next: edit $data/korvan.ini (DAT1, DAT2, [FAX] IDNR ...), run this command again for the folders"
  echo "  it names, then: systemctl enable --now korvan (or systemctl restart korvan when it runs)"
elif [ -z "$destdir" ]; then
  echo "  next, as root: cp -r $unit $unit.d /etc/systemd/system/ && systemctl daemon-reload && systemctl enable --now korvan"
  echo "  (the unit runs the service as the system user korvan of group $group: make them first)"
fi
