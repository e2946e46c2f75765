#!/usr/bin/env bash
# Installs korvan and telmic for a dealer. Running it again puts the programs in anew (new files,
# also where the bytes are the same) and keeps the settings, the folders and everything in them.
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
# The data and program folders are refused before anything is changed where the service would get a
# system folder: the top folder, a top-level folder itself (/srv, /opt, /var ...), or anything in
# /etc, /usr, /boot, /root, /proc, /sys, /dev or /run, as written (made plain: /srv/x/../../etc is
# /etc) and where a link at the name leads; and below /home, /root or /run/user, which the unit's
# ProtectHome=yes hides from the service.
#
# Before it changes anything, the script asks the service program (korvan --check-folder, the check
# the service applies to every program it runs) whether the data folder, the program folder and the
# folders of the unit and its drop-in sit where no one but root and the installing user can change
# them: every folder above them (the unit's folders themselves too) root's or the installing user's
# and not writable by its group or others unless sticky, and no link on the way, also at their own
# names, that is another's or leads to such a place. Where one does not, it changes nothing, names the
# folder and exits 1: in a folder above that others may write, they could rename the data folder away
# and put a link to a system folder in its place, and the service would refuse the programs below it.
# The check answers the path it reached for each folder (absolute, no link, no "." or ".."): a link
# at the name that passed counts once, here, and from then on the data and program folders are those
# paths; the unit (ExecStart, WorkingDirectory, ReadWritePaths), the drop-in and the program folder's
# korvan.ini name them, never a path through a link. Below DESTDIR the staged folders are checked
# (the final host's are the package's to check), and the files name them without DESTDIR.
#
# The data and program folders are then made or taken over by the service program too (korvan
# --take-folder), which acts only on what it held: it walks the path from / one name at a time, each
# opened from the folder above without following a link and held to the same rule, makes a missing
# folder there (0755, whatever the umask), takes the last over through its own descriptor (owner,
# mode), and then the name must still hold that very folder; where a name changed meanwhile, the run
# stops, naming it, with nothing more changed. Once the folder is root's, a member can no longer
# rename it in a sticky folder. The group's folders in the data folder are taken over the same way.
#
# The unit goes to $DESTDIR/etc/systemd/system/korvan.service when DESTDIR is set or when run as root,
# else to <prefix>/korvan.service for root to copy there; like the settings, it is written only when
# it is not there yet (remove it to have it made anew; a kept unit that differs from this version's is
# shown with the differences, and where it does not let the service write this data folder, the
# drop-in does). Its drop-in korvan.service.d/folders.conf beside it is written anew on every run,
# with the folders outside the data folder that the data folder's korvan.ini names and the programs
# write to (DAT1, DAT2, SCAN, [BACKUP] DATA and PATH, [BARCODE] PATH, [DRIVVE] PATH, DATA and INFO,
# [COP] PATH): the service may write them (ReadWritePaths). The system folders above (also by way of
# ".." or a link) stay out, with a note, and so does a folder below /home, /root or /run/user. The
# program folder's korvan.ini follows --data: run again with another data folder, its [SYSTEM] PATH
# names the new one (the rest of the file kept), with a note. As root and without DESTDIR the script
# also makes the system user korvan, whose group is the data folder's (the folder's own, when it was
# there already and not root's) or korvan, gives the data folders to that group and reloads systemd
# (on a host without systemd it says how to run the service instead). What root or the service runs
# stays root's on every run, also where an earlier version or a hand left other modes: the programs,
# sys and pdf with everything in them, the program folder and its korvan.ini are not writable by the
# data folder's group, and the data folder is root's and sticky, so that its group may rename or
# remove there only what is a member's own; the service's own files in it (korvan.ini, its logs and
# markers) are the service user's, whose settings writer renames a new korvan.ini over the old one.
# Nothing else on the host is changed.
#
# Every name in the data folder is taken as the group's: a member may have put a link or a hard link
# there, or swap one in while this runs. So each folder is taken over (owner, mode) before the script
# looks inside; files are made in a folder of the run's own and renamed into place; owners and modes
# change only on what the run made or on a name no one else can rename, never through a link. Bytes
# that others could write or had written are never made root's, nor kept as a program: every program
# the install provides is a new file on every run, and where a program, a file in sys or pdf or the
# program folder's korvan.ini is a link, has other names, is another's or may be written by others
# than its owner, it is moved aside into <folder>/.korvan-aside.<date-time>.XXXXXX (the data folder's,
# or the program folder's for its files), which only the installing user may enter, and named in a
# note; a new file takes its place (the programs, a korvan.ini with only the data folder), or none (a
# library, Ghostscript or anything else the install does not provide). A descriptor that a member
# holds open then writes only into what was moved aside. A link, a file or another's folder at the
# name of a folder is moved aside and a folder made; another's folder is made the installation's (the
# group's folders with their contents as they are). The service's files keep their bytes in a file of
# their own; in the standard layout (program folder = data folder) its korvan.ini is the group's
# settings file and stays (the service takes no [SYSTEM] CODE from a file the group may write). A run
# that a member keeps from making a name what it has to be stops, naming it; the programs are
# switched last. This is done by hand rather than with systemd-tmpfiles: the same steps serve the
# DESTDIR staging and installs without root, and tmpfiles' z and Z lines still change the owner of a
# hard-linked file (they refuse only while fs.protected_hardlinks is off).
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
me=$(id -u)

# Whether the unit's ProtectHome=yes hides a folder from the service: /home, /root and /run/user and
# everything below them. The caller asks for the path as it reads and for where its links lead.
hidden_home() {
  case "$1" in /home | /home/* | /root | /root/* | /run/user | /run/user/*) return 0 ;; esac
  return 1
}
# Whether the unit may not open a folder for writing: the top folder, a top-level folder itself, or
# anything in the system's own folders (ProtectSystem=strict would be undone). The data and program
# folders are held to it, and the folders of the drop-in below.
system_folder() {
  case "$1" in
    / | /*/*) ;;
    *) return 0 ;;  # the top folder or a top-level folder
  esac
  case "$1" in
    /etc/* | /usr/* | /boot/* | /root/* | /proc/* | /sys/* | /dev/* | /run/* | /bin/* | /sbin/* | /lib/* | /lib32/* | \
      /lib64/* | /libx32/* | /) return 0 ;;
  esac
  return 1
}
# A path without "." and "..", as it reads (no link followed): /srv/dat1/../korvan is /srv/korvan.
plain_path() { realpath -m -s -- "$1"; }

# The data or program folder, refused before anything is changed where the service would get a
# system folder or one its sandbox hides: asked for the folder as written (made plain) and for the
# one its links lead to, as the check below reached it.
refuse_place() {  # <what> <folder as given> <folder, plain or reached>
  local what=$1 given=$2 path=$3 leads=
  [ "$given" = "$path" ] || leads=" (that is $path)"
  if system_folder "$path"; then
    echo "install.sh: the $what $given$leads is the top folder, a top-level folder or in a system folder (/etc, /usr, /boot, /root, /proc, /sys, /dev, /run), which the service is not to write; choose one such as /srv/korvan. Nothing was changed." >&2
    exit 1
  fi
  if hidden_home "$path"; then
    echo "install.sh: the $what $given$leads is below /home, /root or /run/user, which the unit's ProtectHome=yes hides from the service; choose one elsewhere. Nothing was changed." >&2
    exit 1
  fi
}
for place in "data folder:$data" "program folder:$prefix"; do
  refuse_place "${place%%:*}" "${place#*:}" "$(plain_path "${place#*:}")"
done
given_data=$data
given_prefix=$prefix
data=$(plain_path "$data")
prefix=$(plain_path "$prefix")
if [ -n "$destdir" ] || [ "$root_install" = yes ]; then
  unit=$destdir/etc/systemd/system/korvan.service
  tmpfiles=$destdir/etc/tmpfiles.d/korvan.conf
else
  unit=$prefix/korvan.service
  tmpfiles=$prefix/korvan-tmpfiles.conf
fi
dropin=${unit}.d/folders.conf

# Before anything is changed (see the top): the programs' own rule, not a copy of it here. The data
# and program folders themselves are taken over below, so the check holds what is above them; the
# folders of the unit and its drop-in are held whole, by asking for the files' names. The check
# answers the path each folder reached: a link at a name that passed leads there, and from here on
# the data and program folders are those paths, never a name that a link stands at (below DESTDIR,
# the staged ones, and the files name them without DESTDIR).
places=("$destdir$data")
[ "$prefix" = "$data" ] || places+=("$destdir$prefix")
places+=("$unit" "$dropin" "$tmpfiles")
[ -z "$destdir" ] || places+=("$destdir")
status=0
reached=$("$service_program" --check-folder "${places[@]}") || status=$?
if [ "$status" != 0 ]; then
  echo "install.sh: nothing was changed. Do what the lines above say, or choose a data folder elsewhere (README.md, Where the folders may be)." >&2
  exit 1
fi
mapfile -t reached <<<"$reached"
if [ "${#reached[@]}" != "${#places[@]}" ]; then
  echo "install.sh: $service_program --check-folder did not answer a path for each folder; nothing was changed" >&2
  exit 1
fi
stage=
if [ -n "$destdir" ]; then
  stage=${reached[-1]}
  if [ "$stage" = / ]; then
    echo "install.sh: DESTDIR $destdir is the top folder; give a staging folder. Nothing was changed." >&2
    exit 1
  fi
fi
# The folder as the files name it: the reached path, below DESTDIR without it.
final_path() {
  case "$1" in
    "$stage"/*) echo "${1#"$stage"}" ;;
    *) return 1 ;;
  esac
}
what=("data folder" "program folder")
given=("$given_data" "$given_prefix")
for i in 0 1; do
  if [ "$i" = 1 ] && [ "$prefix" = "$data" ]; then
    reached_prefix=$reached_data
    continue
  fi
  if ! path=$(final_path "${reached[i]}"); then
    echo "install.sh: the ${what[i]} ${given[i]} leads to ${reached[i]}, outside DESTDIR $destdir; nothing was changed" >&2
    exit 1
  fi
  if [[ ! "$path" =~ ^/[A-Za-z0-9/._+-]*$ ]]; then
    echo "install.sh: the ${what[i]} ${given[i]} leads to $path; give an absolute folder of letters, digits and / . _ + -. Nothing was changed." >&2
    exit 1
  fi
  refuse_place "${what[i]}" "${given[i]}" "$path"
  if [ "$i" = 0 ]; then reached_data=$path; else reached_prefix=$path; fi
done
data=$reached_data
prefix=$reached_prefix
destdir=$stage
if [ -z "$destdir" ] && [ "$root_install" = no ]; then
  unit=$prefix/korvan.service  # in the program folder as reached, which is taken over below
  dropin=${unit}.d/folders.conf
  tmpfiles=$prefix/korvan-tmpfiles.conf
fi

# A unit kept from an earlier run (the administrator's, below) that starts the program of another
# folder would run that folder's settings and so another data folder's jobs: "installed" would not
# hold for this one.
if [ -f "$unit" ]; then
  started=$(sed -n 's/^ExecStart=//p' "$unit" | tail -n 1)
  if [ -n "$started" ] && [ "$started" != "$prefix/korvan" ]; then
    echo "install.sh: the unit $unit, which this command keeps, starts $started, not $prefix/korvan: the service would not run the jobs of $data. Remove the unit (or set ExecStart=$prefix/korvan in it) and run this command again. Nothing was changed." >&2
    exit 1
  fi
fi

data_existed=no
[ -d "$destdir$data" ] && data_existed=yes

made=()  # folders and files made by this run, handed to the data folder's group below

# Every name in the data folder may be a member's link, hard link or a file swapped in at any moment.
# So a folder is taken over (owner, mode) before anything looks inside it; a file is made in a folder
# of this run's own, which only the installing user may write, and renamed into place (a rename
# replaces a link, it never follows one); owners and modes change only on what this run made, or on
# a name that no one else can rename (with -h: never through a link).
declare -A work_folders=()
declare -A aside_folders=()
stamp=$(date +%Y%m%d-%H%M%S)
new_unit=
data_ini=
take_errors=
cleanup() {
  local dir
  for dir in "${work_folders[@]}"; do rm -rf -- "$dir"; done
  rm -f -- ${new_unit:+"$new_unit"} ${data_ini:+"$data_ini"} ${take_errors:+"$take_errors"}
}
trap cleanup EXIT
take_errors=$(mktemp)
# Sets work to the folder of this run's own in the given folder (on its file system, for renames).
work_in() {
  if [ -z "${work_folders[$1]:-}" ]; then
    work_folders[$1]=$(mktemp -d "$1/.korvan-install.XXXXXX")
  fi
  work=${work_folders[$1]}
}

note() { echo "  note: $*"; }

# A run that others keep from making a name what it has to be stops there, saying which name; what it
# changed up to then is whole (the programs are switched last).
raced() {
  echo "install.sh: $1: another user puts something else there again and again while this runs; stopped, run this command again" >&2
  exit 1
}

# The owner, link count, mode and kind of a name itself (a link is not followed), or nothing.
describe() { stat -c '%u %h %a %F' -- "$1" 2>/dev/null || true; }

# Whether a description is of a file that no one but the installing user can have written: a regular
# file of its own, with no other name, that neither its group nor others may write.
clean_file() {
  local uid links perm kind
  read -r uid links perm kind <<<"$1"
  [[ "$kind" == regular* ]] && [ "$uid" = "$me" ] && [ "$links" = 1 ] && (( (8#$perm & 8#022) == 0 ))
}

# What stood at a name (its description; where it is now when it was taken away), for a note: a
# link with its target, a hard link, another user's file, a file others could write.
what_was() {
  local uid links mode kind
  read -r uid links mode kind <<<"$2"
  case "$kind" in
    "symbolic link") echo "$1 was a symbolic link to $(readlink -- "${3:-$1}" 2>/dev/null || echo '?')" ;;
    regular*)
      if [ "$links" != 1 ]; then
        echo "$1 had other names (a hard link)"
      elif [ "$uid" != "$me" ]; then
        echo "$1 belonged to user $(id -nu "$uid" 2>/dev/null || echo "$uid")"
      else
        echo "$1 was writable by others than its owner (mode $(printf '%04o' "$((8#$mode))"))"
      fi ;;
    *) echo "$1 was a $kind of user $(id -nu "$uid" 2>/dev/null || echo "$uid")" ;;
  esac
}

# Bytes that others could write or had written are never made root's, not even by a change of mode:
# a member may hold the file open for writing. What stands at such a name is renamed into a folder
# only the installing user may enter, <data>/.korvan-aside.<date-time>.XXXXXX (or the same in the
# program folder for its files), on the name's file system; a descriptor held open then writes only
# there. Sets moved to where it went; fails when nothing stands at the name any more. The second
# argument is where it is now, when this run took it away already.
move_aside() {
  local name=$1 from=${2:-$1} top n
  case "$name" in
    "$destdir$data"/*) top=$destdir$data ;;
    "$destdir$prefix"/*) top=$destdir$prefix ;;
    *) top=$(dirname -- "$name") ;;
  esac
  if [ -z "${aside_folders[$top]:-}" ]; then
    aside_folders[$top]=$(mktemp -d "$top/.korvan-aside.$stamp.XXXXXX")
  fi
  moved=${aside_folders[$top]}/${name#"$top"/}
  if [ -e "$moved" ] || [ -L "$moved" ]; then  # the same name again in this run
    n=2
    while [ -e "$moved.$n" ] || [ -L "$moved.$n" ]; do n=$((n + 1)); done
    moved=$moved.$n
  fi
  mkdir -p -- "$(dirname -- "$moved")"
  mv -T -- "$from" "$moved" 2>/dev/null
}

# Moves what stands at a name aside with a note; nothing when it is gone meanwhile.
set_aside() {
  local found
  found=$(describe "$1")
  if [ -n "$found" ] && move_aside "$1"; then
    note "$(what_was "$1" "$found" "$moved"); it is moved aside to $moved"
  fi
}

# Renames a file or folder of this run's own to its name. The name may have been free for a moment:
# what another put there meanwhile and a rename cannot replace (a folder) is moved aside first. Fails
# when others keep doing so.
place() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    mv -fT -- "$1" "$2" 2>/dev/null && return 0
    set_aside "$2"
  done
  return 1
}

# Makes or takes a folder over through the service program (korvan --take-folder), which holds the
# rule of the check: it walks the path from / one name at a time, each opened from the folder above
# without following a link and held to the rule, makes what is missing there (0755, whatever the
# umask), and takes the last one over through its own descriptor (owner, mode), after which the name
# must still hold that very folder. So nothing is changed through a link, on a file, or on what a
# member put at a name meanwhile. Once the folder is the installing user's in a folder where others
# may rename only their own, it stays the one at the name; a folder's mode holds from then on for
# every process, also for one that holds it open or has it as its working folder (the right to make
# or remove a name in it is checked on each attempt, not when it was opened). The mode is octal, or
# go-w to take the write bits of others away, or data for the data folder (root's, the group's to
# write, sticky: u+rwx,g+rwxs,o-w,+t). Prints made, taken (it was another's) or kept; answers 1 when
# refused (a line says why), 2 when the name holds no folder, 3 when a name changed meanwhile.
take_folder() {
  "$service_program" --take-folder "$2" "$1"
}

# The data folder or the program folder, as the check reached it: made when missing (its folders
# above too), or taken over, with the mode.
folder() {
  local dir=$1 mode=$2 took status=0
  took=$(take_folder "$dir" "$mode") || status=$?
  case "$status" in
    0) if [ "$took" = made ]; then made+=("$dir"); fi ;;
    2) echo "install.sh: $dir is not a folder; move it away or choose another" >&2; exit 1 ;;
    3) echo "install.sh: $dir: another user changed a name on the way while this ran; stopped, nothing more was changed; run this command again" >&2; exit 1 ;;
    *) echo "install.sh: $dir: stopped; do what the line above says and run this command again" >&2; exit 1 ;;
  esac
}

# A folder of the installation at a name in the data folder, whatever an earlier version, a hand or
# the group left there: made (with the mode given last) when missing; a folder of another user taken
# over with the mode given first (its contents stay as they are); the installing user's own with
# that mode when it is go-w, else as it is; a link, a file or anything else moved aside and a folder
# made. Says what it changed.
own_folder() {
  local dir=$1 mode=$2 fresh=$3 found uid links perm kind try status took want
  for try in 1 2 3 4 5 6 7 8 9 10; do
    found=$(describe "$dir")
    want=$fresh
    if [ -n "$found" ]; then
      read -r uid links perm kind <<<"$found"
      if [ "$kind" != directory ]; then
        set_aside "$dir"
        continue
      fi
      if [ "$uid" = "$me" ] && [ "$mode" != go-w ]; then
        return 0  # the installation's own group folder keeps the mode it has
      fi
      want=$mode
    fi
    # What another puts at the name meanwhile is not taken: the next try looks at it again.
    status=0
    took=$(take_folder "$dir" "$want" 2>"$take_errors") || status=$?
    case "$status" in
      0)
        case "$took" in
          made) made+=("$dir") ;;
          taken)
            made+=("$dir")
            if [ -z "$found" ]; then
              note "$dir was made by another user while this ran; it is the installation's now (root's, mode $want)"
            elif [ "$mode" = go-w ]; then
              note "$(what_was "$dir" "$found"); it is root's now"
            else
              note "$(what_was "$dir" "$found"); it is the installation's again (root's, mode $want), with what is in it"
            fi ;;
        esac
        return 0 ;;
      1)
        cat -- "$take_errors" >&2
        echo "install.sh: $dir: stopped; do what the line above says and run this command again" >&2
        exit 1 ;;
    esac
  done
  cat -- "$take_errors" >&2
  raced "$dir"
}

# A settings file written (from standard input) only when missing: the administrator's settings are
# never replaced. A link there is no settings file: it is replaced.
settings() {
  local target=$1 mode=$2 found
  found=$(describe "$target")
  if [ -n "$found" ] && [ ! -L "$target" ]; then
    echo "  kept      $target"
    return
  fi
  if [ -n "$found" ]; then note "$(what_was "$target" "$found"); it is replaced"; fi
  work_in "$(dirname -- "$target")"
  cat > "$work/settings"
  chmod "$mode" -- "$work/settings"
  place "$work/settings" "$target" || raced "$target"
  made+=("$target")
  echo "  made      $target"
}

# The program folder's korvan.ini names the data folder that the service runs ([SYSTEM] PATH), so it
# follows --data: where it names another folder, a new file with this one and every other line as it
# stands (CR LF) is renamed into place, with a note. The file is root's in the program folder, where
# no one else may write (one that others could have written was replaced above).
follow_data() {
  local file=$1 was
  was=$(ini_value "$file" SYSTEM PATH | tr '\\' '/')
  [ "${was%/}" != "$data" ] || return 0
  work_in "$(dirname -- "$file")"
  awk -v path="$data" '
    { line = $0; sub(/\r$/, "", line); out[++n] = $0 }
    !done && line ~ /^[ \t]*\[/ {
      name = line; gsub(/^[ \t]*\[|\][ \t]*$/, "", name); section = toupper(name)
      if (section == "SYSTEM" && !header) header = n
      next
    }
    !done && section == "SYSTEM" && line !~ /^[ \t]*;/ && index(line, "=") > 0 {
      key = substr(line, 1, index(line, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", key)
      if (toupper(key) == "PATH") { out[n] = "PATH=" path "\r"; done = 1 }
    }
    END {
      if (!done && !header) printf "[SYSTEM]\r\nPATH=%s\r\n", path
      for (i = 1; i <= n; i++) {
        print out[i]
        if (!done && i == header) print "PATH=" path "\r"
      }
    }' "$file" > "$work/settings"
  chmod 0644 -- "$work/settings"
  place "$work/settings" "$file" || raced "$file"
  made+=("$file")
  note "[SYSTEM] PATH in $file was ${was:-not set}, now $data: the service runs the jobs of this data folder"
}

# A file of the service's own (settings, logs, markers) in a folder where others may make names, with
# the mode a copy gets: it stays where it is when it is a file with no other name of the given owners'
# (the first is the one that gets it, the others keep it). Else what stands there is first renamed into this run's own
# folder, where no one else reaches it: a file's bytes go into a new file of the first owner's, a link
# or anything else is removed, a folder is moved aside. Nothing is changed through a link or on a
# file with other names.
own_file() {
  local file=$1 mode=$2 owner=$3 group=$4 owner_id accepted found uid links perm kind
  owner_id=$(id -u -- "$owner" 2>/dev/null || echo "$owner")
  accepted=" $owner_id ${5:-} "
  found=$(describe "$file")
  [ -n "$found" ] || return 0
  read -r uid links perm kind <<<"$found"
  if [[ "$kind" == regular* ]] && [ "$links" = 1 ]; then
    case "$accepted" in *" $uid "*) return 0 ;; esac
    if [ "$uid" = "$me" ]; then
      # The installing user's: no one else can rename it, so it is this very file.
      chown -h "$owner${group:+:$group}" -- "$file"
      return 0
    fi
  fi
  work_in "$(dirname -- "$file")"
  mv -T -- "$file" "$work/taken" 2>/dev/null || return 0  # gone meanwhile
  found=$(describe "$work/taken")
  read -r uid links perm kind <<<"$found"
  case "$kind" in
    regular*)
      cat -- "$work/taken" > "$work/own"
      chmod "$mode" -- "$work/own"
      if [ "$owner_id" != "$me" ] || [ -n "$group" ]; then chown -h "$owner${group:+:$group}" -- "$work/own"; fi
      if ! place "$work/own" "$file"; then
        move_aside "$file" "$work/taken" || true  # its bytes are not lost with this run's folder
        raced "$file"
      fi
      note "$(what_was "$file" "$found"); it is a file of its own now, with the same bytes"
      rm -f -- "$work/taken" ;;
    directory)
      move_aside "$file" "$work/taken"
      note "$file was a folder; it is moved aside to $moved" ;;
    *)
      note "$(what_was "$file" "$found" "$work/taken"); it is removed"
      rm -f -- "$work/taken" ;;
  esac
}

# A file put in as a new file on every run (a new inode), made in a folder of this run's own and
# renamed into place, so that a running program is never overwritten in place and a link there is
# replaced, not followed. The file it replaces is never kept, not even when its bytes are the same: a
# change of mode or owner does not close a descriptor that another opened for writing while it was
# writable, so only a new file is sure to hold nothing but these bytes. What stood there that others
# could have written (a link, a file with other names, another's, or one others may write) is moved
# aside first, with a note. A source in this run's folder beside the target is renamed, not copied.
put() {
  local source=$1 target=$2 mode=$3 found
  found=$(describe "$target")
  if [ -n "$found" ] && ! clean_file "$found"; then set_aside "$target"; fi
  work_in "$(dirname -- "$target")"
  if [ "$(dirname -- "$source")" != "$work" ]; then
    cat -- "$source" > "$work/put"
    source=$work/put
  fi
  chmod "$mode" -- "$source"
  place "$source" "$target" || raced "$target"
  echo "  installed $target"
}

# A folder of programs in the data folder (sys, pdf): taken over before anything looks inside, then
# everything in it that others could have written is moved aside.
program_folder() {
  own_folder "$1" go-w "$2"
  take_contents "$1"
}

# What is in a folder of programs that only the installing user may write now: a file of its own that
# no one else may write and that has no other name stays, a folder of its own is looked into the same
# way; anything else (another's file or folder, a file others could write or with other names, a link)
# is moved aside, also what the install does not put back (a library beside the tool, Ghostscript):
# the tool loads and starts what is in its folders. The programs the install puts in are left to put,
# which moves them aside itself, so that the name never stands empty.
take_contents() {
  local dir=$1 entry found uid links perm kind
  while IFS= read -r -d '' entry; do
    case " ${provided[*]} " in *" $entry "*) continue ;; esac
    found=$(describe "$entry")
    [ -n "$found" ] || continue
    read -r uid links perm kind <<<"$found"
    if [ "$kind" = directory ] && [ "$uid" = "$me" ]; then
      # No one else can rename it in this folder: its mode is taken before it is looked into.
      chmod go-w -- "$entry"
      take_contents "$entry"
    elif ! clean_file "$found"; then
      set_aside "$entry"
    fi
  done < <(find "$dir" -mindepth 1 -maxdepth 1 -print0)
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
# The data folder first: root's and sticky, so that its group may rename or remove there only what is
# a member's own, whatever an earlier version or a hand left.
folder "$destdir$data" data
if [ "$prefix" != "$data" ]; then
  folder "$destdir$prefix" go-w
fi

# The folders of programs in the data folder: the tool (and the libraries it loads from its folder)
# in sys, Ghostscript in pdf. Of what is in them, the install puts in only the tool.
provided=("$destdir$data/sys/telmic")
for dir in sys pdf; do
  program_folder "$destdir$data/$dir" 2755
done
# The group's folders: their contents are the office's and stay as they are.
for sub in tmp dat FAX PIC zip xls dms; do
  own_folder "$destdir$data/$sub" 2775 2775
done

# The service's own files: a link, a hard link or another's file there is replaced before anything
# is written or read there (as root, they become the service user's below).
service_user=$(id -u korvan 2>/dev/null || true)
service_files=(korvan.ini korvan.ini.lck korvan.log korvan.deb korvan.off korvan.run)
for name in "${service_files[@]}"; do
  own_file "$destdir$data/$name" 0660 "$me" "" "$service_user"
done

# The programs: all copied in first, each into a folder of this run's own beside its place, then
# renamed into place one after the other, so that a run that stops before leaves the programs of the
# previous run.
programs=("$service_program" "$destdir$prefix/korvan" "$tool_program" "$destdir$data/sys/telmic")
if [ "$prefix" != "$data" ]; then
  # The data folder holds a copy of the service program while it runs from its own folder.
  programs+=("$service_program" "$destdir$data/korvan")
fi
staged=()
for ((i = 0; i < ${#programs[@]}; i += 2)); do
  work_in "$(dirname -- "${programs[i + 1]}")"
  staged+=("$(mktemp "$work/program.XXXXXX")")
  cat -- "${programs[i]}" > "${staged[-1]}"
done
for ((i = 0; i < ${#programs[@]}; i += 2)); do
  put "${staged[i / 2]}" "${programs[i + 1]}" 0755
done
if [ "$prefix" != "$data" ]; then
  # Beside the program: where the data folder is, root's and not writable by others. One that others
  # could write or had written may hold their start-up command ([SYSTEM] CODE): it is moved aside and
  # made anew with the data folder only. The service holds the marker korvan.run there while it runs;
  # the folder itself stays the administrator's.
  found=$(describe "$destdir$prefix/korvan.ini")
  if [ -n "$found" ] && ! clean_file "$found"; then set_aside "$destdir$prefix/korvan.ini"; fi
  own_file "$destdir$prefix/korvan.run" 0660 "$me" "" "$service_user"
  settings "$destdir$prefix/korvan.ini" 0644 < <(printf '[SYSTEM]\r\nPATH=%s\r\n' "$data")
  follow_data "$destdir$prefix/korvan.ini"
  settings "$destdir$prefix/korvan.run" 0660 < /dev/null
fi
settings "$destdir$data/korvan.ini" 0660 < <(sed "0,/^PATH=/s|^PATH=.*\$|PATH=$data\\r|" "$top/deploy/korvan.ini")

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
mkdir -p "$(dirname "$unit")"
if [ -e "$unit" ]; then
  # Like the settings, a unit that is there is the administrator's; its group holds.
  unit_group=$(sed -n 's/^Group=//p' "$unit" | tail -n 1)
  group=${unit_group:-$group}
fi
new_unit=$(mktemp)
awk -v program="$prefix/korvan" -v folder="$prefix" -v group="$group" -v paths="${writable[*]}" '
  /^ExecStart=/ { print "ExecStart=" program; next }
  /^WorkingDirectory=/ { print "WorkingDirectory=" folder; next }
  /^Group=/ { print "Group=" group; next }
  /^ReadWritePaths=/ { print "ReadWritePaths=" paths " -/run/lock/korvan"; next }
  { print }' "$top/deploy/korvan.service" > "$new_unit"
unit_lacks=()  # what a kept unit does not let the service write: the drop-in below does
if [ -e "$unit" ] && ! cmp -s "$new_unit" "$unit"; then
  echo "  kept      $unit (it differs from this version's unit, below; remove it and run again to take this one)"
  diff -u --label "$unit" --label "this version" "$unit" "$new_unit" | sed 's/^/    /' || true
  for path in "${writable[@]}"; do
    if ! sed -n 's/^ReadWritePaths=//p' "$unit" | tr ' ' '\n' | sed 's/^-//' | grep -qxF -- "$path"; then
      unit_lacks+=("$path")
      note "the kept unit does not let the service write $path; the drop-in does"
    fi
  done
else
  settings "$unit" 0644 < "$new_unit"
fi

# The lock folder, made by the host at boot for the unit's group, before a local user could put a link
# or a folder of their own at its name in /run/lock; written anew on every run, as the group may change.
mkdir -p "$(dirname "$tmpfiles")"
awk -v group="$group" '$1 == "d" && $2 == "/run/lock/korvan" { $5 = group } { print }' \
  "$top/deploy/korvan-tmpfiles.conf" > "$new_unit"
put "$new_unit" "$tmpfiles" 0644

# The folders that the settings name and the programs write to, outside the data folder, as the
# programs find them: a value's "\" is "/", and a missing or empty value takes the programs' default.
# A root of the office application that is the top folder stands for its folders below it only. The
# settings are the group's: they are read from a copy, never through a link.
data_ini=$(mktemp)
dd if="$destdir$data/korvan.ini" of="$data_ini" iflag=nofollow,nonblock status=none 2>/dev/null || : > "$data_ini"
setting() {
  local value
  value=$(ini_value "$data_ini" "$1" "$2" | tr '\\' '/')
  echo "${value:-$3}"
}
data_root=$(dirname "$(dirname "$data")")  # the tool's default root: <DAT1>/EXTRA/korvan
dat1=$(setting SYSTEM DAT1 "$data_root")
dat2=$(setting SYSTEM DAT2 "")
settings_folders=("SYSTEM PATH=$(setting SYSTEM PATH "$data")")
# The folders below a root left empty are the programs' own names (marked "+"), not the settings'.
root_folders() {
  local name=$1 root=${2%/} sub
  shift 2
  if [ -n "$root" ]; then
    settings_folders+=("$name=$root")
    return
  fi
  for sub in "$@"; do settings_folders+=("+$name=/$sub"); done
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

# A folder without "." and empty components; fails on one with "..".
normal_folder() {
  local part parts normal=
  IFS=/ read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    case "$part" in
      "" | .) ;;
      ..) return 1 ;;
      *) normal+=/$part ;;
    esac
  done
  echo "${normal:-/}"
}
folders=()
for entry in "${settings_folders[@]}"; do
  name=${entry%%=*}
  value=${entry#*=}
  own=no
  if [[ "$name" == +* ]]; then own=yes; name=${name#+}; fi
  label="[${name% *}] ${name#* }=$value"
  [ -n "$value" ] || continue
  # Written as systemd reads it: absolute, letters, digits, blanks and / . _ + -; "-" before it
  # because it may be missing (a folder made later, a share not yet mounted).
  if [[ ! "$value" =~ ^/[A-Za-z0-9/._+\ -]*$ ]]; then
    note "$label is not written into the drop-in; add it to ReadWritePaths in a drop-in of your own"
    continue
  fi
  if ! value=$(normal_folder "$value"); then
    note "$label is left out of the drop-in: a folder with .. is not opened to the service"
    continue
  fi
  case "$value" in
    "$data" | "$data"/*) continue ;;  # the unit's own
  esac
  # On the host, also where its links lead.
  resolved=$value
  if [ -z "$destdir" ]; then resolved=$(realpath -m -- "$value"); fi
  if hidden_home "$value" || hidden_home "$resolved"; then
    note "$label is left out of the drop-in: the unit's ProtectHome=yes hides /home, /root and /run/user from the service; choose a folder elsewhere"
    continue
  fi
  if { [ "$own" = no ] && system_folder "$value"; } || { [ "$resolved" != "$value" ] && system_folder "$resolved"; }; then
    note "$label is left out of the drop-in: the service is not to write the top folder, a top-level folder or a system folder (/etc, /usr, /boot, /root, /proc, /sys, /dev, /run)"
    continue
  fi
  if [[ "$value" == *" "* ]]; then value="\"-$value\""; else value="-$value"; fi
  case " ${folders[*]} " in *" $value "*) continue ;; esac
  folders+=("$value")
done
folders=(${unit_lacks[@]+"${unit_lacks[@]}"} ${folders[@]+"${folders[@]}"})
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
  # The data folder and what this run made belong to the group, which the service writes as: each is
  # root's in the sticky data folder or in a folder only root may write, so no one else can have put
  # something else under its name meanwhile.
  chgrp -h "$group" -- "$data"
  for path in "${made[@]}"; do
    if [ "$path" = "$unit" ]; then
      continue  # the unit stays root's
    fi
    chgrp -h "$group" -- "$path"
    if [ "$path" = "$data/korvan.ini" ] || [ "$path" = "$prefix/korvan.run" ]; then
      chown -h korvan -- "$path"
    fi
  done
  # The service's own files in the data folder stay its own: in the sticky folder only their owner
  # may rename a new korvan.ini over the old one or remove a log or marker. Root's are given to it;
  # anything else there now is replaced as above, never changed through a link or another name.
  for name in "${service_files[@]}"; do
    own_file "$data/$name" 0660 korvan "$group"
  done
  if [ "$prefix" != "$data" ]; then
    own_file "$prefix/korvan.run" 0660 korvan "$group"
  fi
  if [ -d /run/systemd/system ]; then
    systemctl daemon-reload
    systemd-tmpfiles --create "$tmpfiles"
  fi
fi

echo "korvan: installed."
if [ "$root_install" = yes ] && [ -d /run/systemd/system ]; then
  echo "  next: edit $data/korvan.ini (DAT1, DAT2, [FAX] IDNR ...), run this command again for the folders"
  echo "  it names, then: systemctl enable --now korvan (or systemctl restart korvan when it runs)"
elif [ "$root_install" = yes ]; then
  # The service asks the host to stop it through KORVAN_STOP_COMMAND, else through systemctl.
  echo "  next: edit $data/korvan.ini (DAT1, DAT2, [FAX] IDNR ...), run this command again for the folders"
  echo "  it names. This host runs no systemd (no /run/systemd/system), so the unit $unit is not used:"
  echo "  start $prefix/korvan as user korvan (group $group) in the folder $prefix by the host's own means"
  echo "  (its init system or a supervisor), with KORVAN_STOP_COMMAND set to a command that stops it there"
  echo "  (the service runs it where it is to end; without it the host is asked nothing); stop it with SIGTERM."
  echo "  Have the host make /run/lock/korvan at boot as $tmpfiles says, before any user can log in."
elif [ -z "$destdir" ]; then
  echo "  next, as root: cp -r $unit $unit.d /etc/systemd/system/ && cp $tmpfiles /etc/tmpfiles.d/korvan.conf &&"
  echo "  systemctl daemon-reload && systemd-tmpfiles --create /etc/tmpfiles.d/korvan.conf && systemctl enable --now korvan"
  echo "  (the unit runs the service as the system user korvan of group $group: make them first)"
fi
