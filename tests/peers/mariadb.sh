#!/usr/bin/env bash
# A private MariaDB server for the tests, on a free loopback port and a socket of its own.
#   mariadb.sh start <dir>   installs a data folder, starts the server and writes into <dir>:
#                            port, socket, user, password (the login the tests use; its password holds
#                            ';', '}' and '{' so that connection strings must escape it), client.cnf
#                            (the same login for the mariadb client: --defaults-file), and
#                            odbc/odbcinst.ini mapping "SQL Server" to the MariaDB ODBC driver
#                            (the tests point ODBCSYSINI at <dir>/odbc)
#   mariadb.sh stop <dir>
# When the server programs are missing, start writes the reason into <dir>/missing and succeeds, so
# that the tests skip visibly; with KORVAN_REQUIRE_PEERS=1 (CI) it fails instead. The same holds for
# the ODBC driver (<dir>/odbc/missing).
set -euo pipefail
action=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
user=korvan
password='Kv;pw}x{1'

stop() {
  if [ -f "$dir/server.pid" ]; then
    pid=$(cat "$dir/server.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/server.pid"
  fi
  if [ -f "$dir/serverdir" ]; then
    case "$(cat "$dir/serverdir")" in /tmp/korvan-mariadb.*) rm -rf "$(cat "$dir/serverdir")" ;; esac
    rm -f "$dir/serverdir"
  fi
  rm -f "$dir/port" "$dir/socket" "$dir/user" "$dir/password" "$dir/client.cnf" "$dir/missing"
  rm -rf "$dir/odbc"
}

missing() {
  if [ "${KORVAN_REQUIRE_PEERS:-0}" = 1 ]; then
    echo "$1" >&2
    exit 1
  fi
  echo "$1" > "$2"
}

case "$action" in
start)
  stop
  for program in mariadbd mariadb-install-db mariadb-admin mariadb; do
    if ! PATH=$PATH:/usr/sbin command -v "$program" >/dev/null; then
      missing "$program is not installed (mariadb-server, mariadb-client)" "$dir/missing"
      exit 0
    fi
  done
  export PATH=$PATH:/usr/sbin
  # The socket path must stay short (108 bytes), so the server lives below /tmp.
  server=$(mktemp -d /tmp/korvan-mariadb.XXXXXX)
  echo "$server" > "$dir/serverdir"
  if ! mariadb-install-db --no-defaults --datadir="$server/data" --user=root \
      --auth-root-authentication-method=normal --skip-test-db > "$dir/install.log" 2>&1; then
    echo "mariadb-install-db failed:" >&2
    cat "$dir/install.log" >&2
    stop
    exit 1
  fi
  port=$(/usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
  socket=$server/mysqld.sock
  mariadbd --no-defaults --datadir="$server/data" --user=root --port="$port" --bind-address=127.0.0.1 \
    --socket="$socket" --pid-file="$server/mysqld.pid" --log-error="$dir/server.log" \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=32M > /dev/null 2>&1 &
  echo $! > "$dir/server.pid"
  up=0
  for _ in $(seq 1 400); do
    if mariadb-admin --no-defaults --socket="$socket" -uroot ping > /dev/null 2>&1; then up=1; break; fi
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || break
    sleep 0.05
  done
  if [ $up != 1 ]; then
    echo "mariadbd did not start:" >&2
    cat "$dir/server.log" >&2 2>/dev/null || true
    stop
    exit 1
  fi
  quoted=${password//\'/\'\'}
  mariadb --no-defaults --socket="$socket" -uroot <<SQL
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$quoted';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$quoted';
GRANT ALL ON *.* TO '$user'@'127.0.0.1';
GRANT ALL ON *.* TO '$user'@'localhost';
SQL
  printf '%s' "$user" > "$dir/user"
  printf '%s' "$password" > "$dir/password"
  printf '%s' "$socket" > "$dir/socket"
  printf '[client]\nuser=%s\npassword="%s"\nsocket=%s\n' "$user" "$password" "$socket" > "$dir/client.cnf"
  mkdir -p "$dir/odbc"
  : > "$dir/odbc/odbc.ini"
  driver=""
  for d in /usr/lib/"$(uname -m)"-linux-gnu/odbc/libmaodbc.so /usr/lib/*/odbc/libmaodbc.so; do
    if [ -f "$d" ]; then driver=$d; break; fi
  done
  if [ -z "$driver" ]; then
    missing "the MariaDB ODBC driver is not installed (odbc-mariadb)" "$dir/odbc/missing"
  else
    printf '[SQL Server]\nDescription=the tests'"'"' stand-in: MariaDB behind the production name\nDriver=%s\n' \
      "$driver" > "$dir/odbc/odbcinst.ini"
  fi
  # Last: the tests take the port file as the sign that everything is ready.
  echo "$port" > "$dir/port"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop <dir>" >&2
  exit 2
  ;;
esac
