#!/usr/bin/env bash
# A private dovecot POP3 server for the tests.
#   pop3_dovecot.sh start <dir> [user] [password]   writes <dir>/port once the server answers
#   pop3_dovecot.sh stop <dir>
# The mail user is nobody, so the server may run as root; the login is user "probe" with the
# password "probepw" unless others are given.
set -euo pipefail
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
user=${3:-probe}
password=${4:-probepw}

stop() {
  if [ -f "$dir/dovecot.pid" ]; then
    pid=$(cat "$dir/dovecot.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/dovecot.pid"
  fi
  if [ -f "$dir/maildir" ]; then
    case "$(cat "$dir/maildir")" in /tmp/korvan-pop3.*) rm -rf "$(cat "$dir/maildir")" ;; esac
    rm -f "$dir/maildir"
  fi
}

case "$action" in
start)
  stop
  command -v dovecot >/dev/null || { echo "dovecot is not installed (dovecot-core, dovecot-pop3d)" >&2; exit 1; }
  port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  rm -f "$dir/port"
  chmod 755 "$dir"
  # The mail user (nobody) must reach the mailbox, which the private folder does not allow.
  maildir=$(mktemp -d /tmp/korvan-pop3.XXXXXX)
  echo "$maildir" > "$dir/maildir"
  chmod 755 "$maildir"
  mkdir -p "$dir/run" "$dir/state" "$maildir/$user/new" "$maildir/$user/cur" "$maildir/$user/tmp"
  if [ "$(id -u)" = 0 ]; then
    chown -R nobody:nogroup "$maildir"
    mailuser="uid=nobody gid=nogroup"
  else
    mailuser="uid=$(id -u) gid=$(id -g)"
  fi
  me=$(id -un)
  if [ "$(id -u)" != 0 ]; then
    # Without root the server cannot change users: every process runs as the caller.
    internal="default_internal_user = $me
default_login_user = $me"
  else
    internal=""
  fi
  printf '%s:{PLAIN}%s\n' "$user" "$password" > "$dir/passwd"
  cat > "$dir/dovecot.conf" <<CONF
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
mail_location = maildir:$maildir/%u
first_valid_uid = 1
$internal
passdb {
  driver = passwd-file
  args = username_format=%u $dir/passwd
}
userdb {
  driver = static
  args = $mailuser home=$maildir/%u
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
}
# The auth process reads the password file inside the test's private (0700) folder.
service auth {
  user = $me
}
service anvil {
  chroot =
}
service stats {
  chroot =
}
CONF
  dovecot -F -c "$dir/dovecot.conf" > "$dir/stdout.log" 2>&1 &
  echo $! > "$dir/dovecot.pid"
  for _ in $(seq 1 200); do
    if /usr/bin/python3 -c "import socket,sys;socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null; then
      echo "$port" > "$dir/port"
      exit 0
    fi
    kill -0 "$(cat "$dir/dovecot.pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "dovecot did not start:" >&2
  cat "$dir/stdout.log" "$dir/dovecot.log" >&2 2>/dev/null || true
  stop
  exit 1
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop <dir> [user] [password]" >&2
  exit 2
  ;;
esac
