#!/usr/bin/env bash
# Installs the Debian package on a copy-on-write view of this machine and checks the installed
# exam station: the account and folders postinst makes and their modes, the systemd units, what an
# examinee's account can read, the kiosk session and the checks it makes before openbox starts,
# and what removing and purging keep. Nothing reaches the machine itself: the view is an overlay
# over / in a mount namespace of its own, and everything written goes to a tmpfs that goes with it.
# Usage (as root): scripts/installed-station-test.sh PACKAGE.deb
set -euo pipefail

case "${1:-}" in
--namespace) ;; # below
--chroot) ;;    # below
*)
  deb=$(realpath "$1")
  if [[ $(id -u) -ne 0 ]]; then
    echo "installed station: skipped, installing the package needs root"
    exit 0
  fi
  if ! unshare --mount true 2>/dev/null; then
    echo "installed station: skipped, this machine gives no mount namespace (a container without"
    echo "CAP_SYS_ADMIN); run the package test as root on a machine or a privileged container"
    exit 0
  fi
  exec unshare --mount --propagation private "$0" --namespace "$deb"
  ;;
esac

# In the mount namespace: the overlay, the kernel's file systems, then the checks in a chroot.
if [[ $1 == --namespace ]]; then
  deb=$2
  scratch=$(mktemp -d /tmp/qv-installed-XXXXXX)
  mount -t tmpfs tmpfs "$scratch"
  # Never removed file by file: below it lies the overlay of the whole machine. The namespace's
  # mounts go when it ends; only the empty mount point is left to remove.
  trap 'kill "${xvfb:-}" 2>/dev/null; umount -R -l "$scratch"; rmdir "$scratch"' EXIT
  mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
    "$scratch/root"
  root=$scratch/root
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mkdir "$root/tmp/qv-test" "$root/tmp/.X11-unix"
  # A display that every account may use, started outside the chroot: Xvfb picks a number free
  # among the machine's displays, which the chroot's empty /tmp does not show. It is not reset
  # when the last client goes, so a session started just after another one finds it.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -ac -noreset -nolisten tcp 3>"$scratch/display" \
    >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do [[ -s $scratch/display ]] && break; sleep 0.1; done
  [[ -s $scratch/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(head -1 "$scratch/display")
  export DISPLAY
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  cp "$deb" "$root/tmp/qv-test/quorvalen.deb"
  cp "$0" "$root/tmp/qv-test/test.sh"
  # The test client of the service, to speak to it as an examinee's program would.
  client=$(dirname "$0")/../build/release/tests/station_client
  [[ -x $client ]] && cp "$client" "$root/tmp/qv-test/station_client"
  status=0
  chroot "$root" /tmp/qv-test/test.sh --chroot || status=$?
  # What the kiosk session showed, to look at.
  for shot in "$root"/tmp/qv-test/*.png; do
    [[ -e $shot ]] && cp "$shot" "/tmp/qv-installed-$(basename "$shot")"
  done
  exit $status
fi

# In the chroot: the installed station.
cd /tmp/qv-test
pids=()
stop_started() { kill "${pids[@]}" 2>/dev/null || true; }
trap stop_started EXIT

fail() {
  echo "installed station: $*" >&2
  exit 1
}

# Waits until a condition holds, at most 20 seconds.
wait_for() {
  for _ in $(seq 200); do eval "$1" && return 0; sleep 0.1; done
  cat ./*.log >&2 2>/dev/null || true
  fail "timed out waiting for: $1"
}

# Checks mode and owner of each path: PATH MODE OWNER:GROUP per line.
check_modes() {
  local path mode owner
  while read -r path mode owner; do
    [[ -n $path ]] || continue
    [[ $(stat -c '%a %U:%G' "$path" 2>&1) == "$mode $owner" ]] ||
      fail "$path is $(stat -c '%a %U:%G' "$path" 2>&1), wanted $mode $owner"
  done
}

as_examinee() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

install_package() {
  dpkg -i quorvalen.deb >dpkg.log 2>&1 || { cat dpkg.log >&2; fail "dpkg -i failed"; }
}

check_account_and_layout() {
  IFS=: read -r _ _ uid _ _ home shell < <(getent passwd quorvalen) || fail "no account quorvalen"
  ((uid < 1000)) || fail "quorvalen is no system account (uid $uid)"
  [[ $home == /nonexistent && $shell == /usr/sbin/nologin ]] ||
    fail "quorvalen has home $home and shell $shell"
  getent group quorvalen >/dev/null || fail "no group quorvalen"
  getent group quorvalen-admin >/dev/null || fail "no group quorvalen-admin"
  check_modes <<'EOF'
/etc/quorvalen 751 root:quorvalen
/etc/quorvalen/quorvalen.ini 600 quorvalen:quorvalen
/etc/quorvalen/openbox-rc.xml 644 root:root
/var/lib/quorvalen 700 quorvalen:quorvalen
/var/lib/quorvalen/bases 700 quorvalen:quorvalen
/srv/quorvalen/protocol 700 quorvalen:quorvalen
/lib/systemd/system/quorvalen-station.socket 644 root:root
/lib/systemd/system/quorvalen-station.service 644 root:root
/usr/libexec/quorvalen/kiosk-session 755 root:root
/usr/bin/quorvalen-stationctl 755 root:root
/usr/share/man/man8/quorvalen-stationctl.8.gz 644 root:root
/usr/share/xsessions/quorvalen-kiosk.desktop 644 root:root
/usr/share/quorvalen/setup-results-db.sh 755 root:root
/usr/share/quorvalen/migrations/0001_attempts.sql 644 root:root
EOF
  # Enabled at boot although systemd does not run here, as an image made in a chroot needs.
  [[ -L /etc/systemd/system/multi-user.target.wants/quorvalen-station.service &&
     -L /etc/systemd/system/sockets.target.wants/quorvalen-station.socket ]] ||
    fail "units not enabled"
}

check_units() {
  local unit=/lib/systemd/system/quorvalen-station
  systemd-analyze verify "$unit.socket" "$unit.service" || fail "systemd-analyze verify failed"
  local line
  while read -r line; do
    grep -qFx "$line" "$unit.service" "$unit.socket" || fail "units lack: $line"
  done <<'EOF'
ListenStream=/run/quorvalen/station.sock
SocketMode=0666
DirectoryMode=0755
User=quorvalen
ProtectSystem=strict
ReadWritePaths=/etc/quorvalen -/srv/quorvalen/protocol
StateDirectory=quorvalen
RequiresMountsFor=/srv/quorvalen/protocol
ProtectHome=yes
NoNewPrivileges=yes
PrivateTmp=yes
WantedBy=multi-user.target
EOF
}

# The administrator's settings survive an upgrade, and the modes are made sound again.
check_reinstall_keeps_settings() {
  printf '[Admin]\r\nALT_TAB=1\r\n' >/etc/quorvalen/quorvalen.ini
  chmod 644 /etc/quorvalen/quorvalen.ini
  install_package
  grep -q '^ALT_TAB=1' /etc/quorvalen/quorvalen.ini || fail "reinstalling lost the settings"
  check_modes <<<"/etc/quorvalen/quorvalen.ini 600 quorvalen:quorvalen"
}

# A settings file the service cannot trust stops it with its reason, also when it is run by hand
# without the unit: with the defaults it would run exams without the lock-down.
check_settings_check() {
  local settings=/etc/quorvalen/quorvalen.ini good
  good=$(cat "$settings")
  # The results database's password: the service's account's alone, or refused.
  install -o root -g root -m 0600 /dev/null /etc/quorvalen/root.password
  install -o quorvalen -g quorvalen -m 0644 /dev/null /etc/quorvalen/open.password
  local name mode content
  while IFS='|' read -r name mode content; do
    printf '%b' "$content" >"$settings"
    chmod "$mode" "$settings"
    [[ $name != missing ]] || mv "$settings" settings.away
    if setpriv --reuid=quorvalen --regid=quorvalen --init-groups /usr/bin/quorvalen-station \
      --foreground --socket /tmp/qv-test/refused.sock --state /var/lib/quorvalen \
      --config /etc/quorvalen 2>check.log; then
      fail "the service ran on a $name settings file"
    fi
    grep -q 'Файл настроек станции' check.log || fail "no reason for a $name file"
    [[ ! -e /tmp/qv-test/refused.sock ]] || fail "the service listened on a $name file"
    [[ $name != missing ]] || mv settings.away "$settings"
    chmod 600 "$settings"
  done <<'EOF'
missing|600|[Admin]\r\n
empty|600|
cut short|600|[Admin]\r\nALT_TAB=1\r\nALT_F
without [Admin]|600|[Settings]\r\nQwestCount=5\r\n
with zero bytes|600|[Admin]\r\n\0\0\0\0
unreadable|000|[Admin]\r\nALT_TAB=1\r\n
readable by others|644|[Admin]\r\nALT_TAB=1\r\n
results without a connection|600|[Admin]\r\n[Results]\r\nConnection=\r\n
results password missing|600|[Admin]\r\n[Results]\r\nConnection=dbname=r\r\nPasswordFile=/etc/quorvalen/none\r\n
results password of root|600|[Admin]\r\n[Results]\r\nConnection=dbname=r\r\nPasswordFile=/etc/quorvalen/root.password\r\n
results password others read|600|[Admin]\r\n[Results]\r\nConnection=dbname=r\r\nPasswordFile=/etc/quorvalen/open.password\r\n
EOF
  rm -f /etc/quorvalen/open.password /etc/quorvalen/root.password
  printf '%s\n' "$good" >"$settings"
}

# Extra arguments go to the service. Wrong administrator passwords cost no wait here: the checks
# type a wrong one just before the right one (the growing wait has its unit test).
start_service() {
  # Without systemd the administrator makes the socket's folder for the account.
  install -d -o quorvalen -g quorvalen -m 0755 /run/quorvalen
  rm -f /run/quorvalen/station.sock
  setpriv --reuid=quorvalen --regid=quorvalen --init-groups /usr/bin/quorvalen-station \
    --foreground --socket /run/quorvalen/station.sock --state /var/lib/quorvalen \
    --config /etc/quorvalen --password-delay 0 "$@" >service.log 2>&1 &
  service_pid=$!
  pids+=("$service_pid")
  wait_for "test -S /run/quorvalen/station.sock"
}

stop_service() {
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
}

# An examinee's account against the installed station with its service running. Each way to a
# better result found against the station is tried here and must fail; each prints "refused".
refused() { echo "refused: $*"; }

# Runs the test client as the examinee; prints its reply lines.
examinee_client() { as_examinee ./station_client /run/quorvalen/station.sock "$@"; }

# Succeeds when the examinee can change PATH in any of these ways: append, create beside, remove.
examinee_changes() {
  local path=$1
  as_examinee sh -c "printf x >>'$path'" 2>/dev/null && return 0
  as_examinee touch "$(dirname "$path")/planted" 2>/dev/null && return 0
  [[ -e $path ]] && as_examinee rm -f "$path" 2>/dev/null && [[ ! -e $path ]] && return 0
  return 1
}

# A finished attempt of the examinee, so that the protocol, the journal and the pending file
# exist to be attacked; the base is the station's, loaded by name.
examinee_finishes_an_attempt() {
  install -o quorvalen -g quorvalen -m 0600 /usr/share/quorvalen/demo.ask \
    /var/lib/quorvalen/bases/demo.ask
  # The administrator confirmed the protocol folder in the settings dialog.
  install -o quorvalen -g quorvalen -m 0600 /dev/null /srv/quorvalen/protocol/.quorvalen-protocol
  examinee_client finish demo.ask Ivan 10a >client.log || fail "no attempt: $(cat client.log)"
  wait_for "find /srv/quorvalen/protocol -type f -name '*.HTM' | grep -q ."
  protocol=$(find /srv/quorvalen/protocol -type f -name '*.HTM' | head -1)
}

# Way: editing the protocol (sed 0.00/2 into 100.00/5).
attack_protocol() {
  local before
  before=$(md5sum <"$protocol")
  as_examinee sed -i 's/0[.,]00/100.00/' "$protocol" 2>/dev/null && fail "an examinee edits the protocol"
  examinee_changes "$protocol" && fail "an examinee changes the protocol"
  [[ $(md5sum <"$protocol") == "$before" ]] || fail "the protocol changed"
  refused "editing or writing the protocol ($protocol; folder 0700 quorvalen)"
}

# Way: a hand-written line in the rows waiting for the protocol.
attack_pending_rows() {
  local pending=/var/lib/quorvalen/attempts/pending.txt
  examinee_changes "$pending" && fail "an examinee plants a pending row"
  as_examinee sh -c "echo '<tr><td>Planted</td></tr>' >>$pending" 2>/dev/null &&
    fail "an examinee appends to the pending rows"
  refused "planting a line in the pending rows (/var/lib/quorvalen is 0700 quorvalen)"
}

# Way: planting, editing or deleting a journal (an end record, a deadline of 0, ticks; or a
# fresh attempt by deleting it). The client cannot name a journal at all: only the service does.
attack_journal() {
  local journal
  journal=$(find /var/lib/quorvalen/attempts -name "*$(id -u nobody)*" | head -1)
  [[ -n $journal ]] || fail "no journal of the examinee's attempt"
  examinee_changes "$journal" && fail "an examinee changes its journal"
  as_examinee touch -d '2000-01-01' "$journal" 2>/dev/null && fail "an examinee sets its mtime"
  as_examinee sh -c 'echo planted >/var/lib/quorvalen/attempts/attempt-0.journal' 2>/dev/null &&
    fail "an examinee plants a journal"
  refused "planting, editing or deleting a journal ($journal)"
}

# Way: the answers filled in, or a question's tick beyond those shown, by a forged command.
attack_forged_commands() {
  examinee_client load demo.ask begin Petr 10b >client.log
  examinee_client fill | grep -q '^refused' || fail "the service filled the right answers"
  examinee_client tick 99 | grep -q '^refused' || fail "a tick on no answer was taken"
  refused "answer-fill and forged ticks over the socket"
}

# Way: the lost time given back without the administrator password. The downtime is what the
# service measured, not a file's mtime the examinee could set (see the journal above). Here the
# client asks while none was measured, and nothing is given; a real outage follows below.
attack_time_back() {
  examinee_client timeback '' | grep -q '^refused' || fail "time given back without a password"
  refused "time back without the password (the service alone measures the downtime and checks it)"
}

# Way: the administrator's commands (time back, set-aside, ending the exam) asked by the examinee's
# account; root and the group quorvalen-admin need no password.
attack_administrator_commands() {
  local code=0
  as_examinee quorvalen-stationctl --socket /run/quorvalen/station.sock end-exam >ctl.log 2>&1 ||
    code=$?
  [[ $code == 1 ]] || fail "the examinee used an administrator's command: $(cat ctl.log)"
  quorvalen-stationctl --socket /run/quorvalen/station.sock status >ctl.log 2>&1 ||
    fail "root cannot see the station's attempts: $(cat ctl.log)"
  setpriv --reuid=nobody --regid=nogroup --groups="$(getent group quorvalen-admin | cut -d: -f3)" \
    quorvalen-stationctl --socket /run/quorvalen/station.sock status >ctl.log 2>&1 ||
    fail "a member of quorvalen-admin cannot see the station's attempts: $(cat ctl.log)"
  refused "the administrator's commands from the examinee's account (root or quorvalen-admin only)"
}

# Seconds of a countdown text HH:MM:SS.
countdown_seconds() { awk -F: '{ print $1 * 3600 + $2 * 60 + $3 }' <<<"$1"; }

# Time back with a real outage: the window of another examinee's account is killed during its
# attempt and started again a few seconds later. The service measured the time with no window and
# gives back exactly that, and only with the administrator password ("secret7", as the settings
# dialog enciphers it). The service is started again so that an outage of seconds is offered.
check_time_back_after_an_outage() {
  local settings=/etc/quorvalen/quorvalen.ini good
  good=$(cat "$settings")
  printf '[Settings]\r\nQwestCount=2\r\nSeconds=300\r\n[Admin]\r\nPassword=%s\r\nPassword2=%s\r\n' \
    ogddLBr7OeY pRpzGtXGCgmfw33VVR8FGVEUbE9ybWyx >"$settings"
  stop_service
  start_service --min-outage 2
  local client=(setpriv --reuid=4242 --regid=4242 --clear-groups ./station_client
    /run/quorvalen/station.sock)
  rm -f hold.fifo && mkfifo hold.fifo
  exec 7<>hold.fifo # the client's input stays open: it holds its connection until killed
  "${client[@]}" load demo.ask begin Anna 11a state hold <hold.fifo >hold.log &
  local window=$!
  pids+=("$window")
  wait_for "grep -q holding hold.log"
  local left_before killed_at
  left_before=$(countdown_seconds "$(grep -o 'left=[0-9:]*' hold.log | tail -1 | cut -d= -f2)")
  killed_at=$(date +%s)
  kill -KILL "$window"
  wait "$window" 2>/dev/null || true
  exec 7>&-
  sleep 3 # the outage itself, not a wait for something to happen
  local status lost elapsed
  status=$("${client[@]}" state)
  elapsed=$(($(date +%s) - killed_at + 1))
  lost=$(grep -o 'lost=[0-9]*' <<<"$status" | cut -d= -f2)
  [[ -n $lost ]] || fail "no outage measured: $status"
  ((lost >= 2 && lost <= elapsed)) || fail "measured $lost s of an outage of about $elapsed s"
  "${client[@]}" timeback '' | grep -q '^refused' || fail "time given back without the password"
  "${client[@]}" timeback guess | grep -q '^refused' || fail "time given back for a guessed password"
  local given left_after
  given=$("${client[@]}" timeback secret7)
  [[ $given == ok* ]] || fail "time not given back with the password: $given"
  left_after=$(countdown_seconds "$(grep -o 'left=[0-9:]*' <<<"$given" | cut -d= -f2)")
  # The time before the kill and after the window came back counts; the outage does not.
  ((left_after <= left_before && left_after >= left_before - (elapsed - lost) - 1)) ||
    fail "gave back to $left_after s left (before the kill $left_before, outage $lost s)"
  "${client[@]}" timeback secret7 | grep -q '^refused' || fail "time given back twice"
  refused "time back after a real outage: $lost s measured by the service, given once, password only"
  printf '%s\n' "$good" >"$settings"
  stop_service
  start_service
}

# Way: reading the base or its right answers: the bases folder, a .csk copied out, a path
# outside the bases folder loaded through the service.
attack_reading_bases() {
  as_examinee cat /var/lib/quorvalen/bases/demo.ask >/dev/null 2>&1 && fail "an examinee reads a base"
  as_examinee cp /var/lib/quorvalen/bases/demo.ask /tmp/ 2>/dev/null && fail "a base copied out"
  as_examinee ls /var/lib/quorvalen/bases >/dev/null 2>&1 && fail "an examinee lists the bases"
  local path
  for path in /etc/quorvalen/quorvalen.ini ../../../etc/quorvalen/quorvalen.ini /tmp/x.csk; do
    examinee_client load "$path" | grep -q '^refused' || fail "the service loaded $path"
  done
  refused "reading a base or its answers (bases 0700; the service loads names from its folder)"
}

# Way: the viewer showing a base with its "+" marks, which Menu=1 opened to anyone. On an exam
# station the service sends a base's text only after the administrator password it checks.
attack_viewer() {
  local settings=/etc/quorvalen/quorvalen.ini saved password
  saved=$(cat "$settings")
  # The administrator password "secret7" as the settings dialog writes it.
  printf '[Admin]\r\nALT_TAB=1\r\nMenu=1\r\nPassword=ogddLBr7OeY\r\n%s\r\n' \
    'Password2=pRpzGtXGCgmfw33VVR8FGVEUbE9ybWyx' >"$settings"
  for password in '' guess; do
    examinee_client view demo.ask "$password" | grep -q '^refused' ||
      fail "the service sent a base's text for the password '$password'"
    examinee_client protocol "$password" | grep -q '^refused' ||
      fail "the service sent the protocol for the password '$password'"
  done
  examinee_client view demo.ask secret7 | grep -q '^ok.* text=' ||
    fail "the administrator password opens no base in the viewer"
  examinee_client protocol secret7 | grep -q '^ok.* rows=' ||
    fail "the administrator password opens no protocol"
  printf '%s\n' "$saved" >"$settings"
  refused "a base's text for the viewer or the protocol's rows without or with a wrong administrator password (Menu=1)"
}

# Way: the administrator password read from the settings file.
attack_settings_password() {
  as_examinee cat /etc/quorvalen/quorvalen.ini >/dev/null 2>&1 && fail "an examinee reads the settings"
  as_examinee ls /etc/quorvalen >/dev/null 2>&1 && fail "an examinee lists /etc/quorvalen"
  as_examinee cat /etc/quorvalen/openbox-rc.xml >/dev/null || fail "the kiosk cannot read its rc"
  refused "reading the administrator password (quorvalen.ini 0600 quorvalen)"
}

# Succeeds when the process PID has a connection to the service's socket.
talks_to_service() {
  ss -xpH | awk -v pid="pid=$1," '
    index($0, pid) { mine[$6] = 1 }
    $5 == "/run/quorvalen/station.sock" { peers[$8] = 1 }
    END { for (inode in mine) if (inode in peers) exit 0; exit 1 }'
}

# Way: settings chosen through XDG_CONFIG_DIRS / XDG_CONFIG_HOME: the window of the installed
# station still goes to the service. A portable copy runs practice only: its rows go to its own
# protocol, as the protocol folder above refuses the examinee's account.
attack_settings_from_environment() {
  if ! command -v ss >/dev/null; then
    echo "settings chosen through XDG_*: not tried, ss (iproute2) is needed to see the connection"
    return
  fi
  local planted=/tmp/qv-test/planted
  mkdir -p "$planted/quorvalen" "$planted/home"
  printf '[Admin]\r\nMenu=1\r\nEXIT=1\r\nResultFilePath=/tmp/qv-test/planted\r\n' \
    >"$planted/quorvalen/quorvalen.ini"
  chown -R nobody "$planted"
  # Started directly, not through a shell function, so that $! is the window itself.
  setpriv --reuid=nobody --regid=nogroup --clear-groups env XDG_CONFIG_DIRS="$planted" \
    XDG_CONFIG_HOME="$planted" XDG_DATA_HOME="$planted" HOME="$planted/home" QT_QPA_PLATFORM=offscreen /usr/bin/quorvalen >window.log 2>&1 &
  local window=$!
  pids+=("$window")
  wait_for "talks_to_service $window"
  kill "$window"
  wait "$window" 2>/dev/null || true
  refused "settings chosen through XDG_CONFIG_DIRS/XDG_CONFIG_HOME (the window went to the service)"
  refused "a portable copy (runs as practice only; its account reaches no protocol, journal or row above)"
}

attacks_on_the_installed_station() {
  attack_settings_password
  if [[ ! -x ./station_client ]]; then
    echo "attacks over the socket: not tried, build tests/station_client (build/release) first"
    return
  fi
  examinee_finishes_an_attempt
  attack_protocol
  attack_pending_rows
  attack_forged_commands
  attack_journal
  attack_time_back
  attack_administrator_commands
  check_time_back_after_an_outage
  attack_reading_bases
  attack_viewer
  attack_settings_from_environment
}

# The kiosk account: its home belongs to root and holds nothing the account can write. An
# openbox autostart is planted there, as in an account's ordinary home: the session never runs it.
make_kiosk_account() {
  useradd --no-create-home --home-dir /home/exam --shell /bin/sh exam
  mkdir -p /home/exam/.config/openbox
  printf 'touch /tmp/qv-test/planted-autostart-ran\n' >/home/exam/.config/openbox/autostart
  printf 'touch /tmp/qv-test/planted-environment-ran\n' >/home/exam/.config/openbox/environment
  chmod 755 /home/exam/.config/openbox/*
}

start_kiosk_session() {
  setpriv --reuid=exam --regid=exam --init-groups env -i HOME=/home/exam USER=exam \
    LOGNAME=exam PATH=/usr/bin:/bin DISPLAY="$DISPLAY" /usr/libexec/quorvalen/kiosk-session \
    >session.log 2>&1 &
  session_pid=$!
  pids+=("$session_pid")
}

session_ends() {
  local want=$1 status=0
  wait_for "! kill -0 $session_pid 2>/dev/null"
  wait "$session_pid" || status=$?
  [[ $status == "$want" ]] || { cat session.log >&2; fail "session ended with $status"; }
}

check_sound_kiosk_session() {
  start_kiosk_session
  wait_for "xdotool search --name '^Quorvalen$' >/dev/null 2>&1"
  pgrep -u exam -a openbox | grep -q -- '--config-file /etc/quorvalen/openbox-rc.xml' ||
    fail "openbox runs without the station's configuration"
  import -window root kiosk-session.png 2>/dev/null || true
  [[ ! -e planted-autostart-ran && ! -e planted-environment-ran ]] ||
    fail "the session ran the account's openbox files"
  # The station's window closes: the session ends with it.
  local window_pid
  window_pid=$(pgrep -u exam -x quorvalen) || fail "no window process"
  kill "$window_pid"
  session_ends 0
}

# Way: the kiosk session chosen through files in the kiosk account's home. The account can plant
# none of those the session reads; the session ignores the openbox files planted by root above.
attack_kiosk_home() {
  local file
  for file in .xsessionrc .xsession .profile .config/openbox/autostart \
    .config/openbox/environment .config/openbox/rc.xml .config/autostart/planted.desktop; do
    if setpriv --reuid=exam --regid=exam --init-groups sh -c "printf x >>/home/exam/$file" \
      2>/dev/null; then
      fail "the kiosk account writes /home/exam/$file"
    fi
  done
  refused "the kiosk session chosen through files in the home (home and .config belong to root)"
}

# Openbox's configuration cut short, as a full disk leaves it.
damage_rc() {
  cp /etc/quorvalen/openbox-rc.xml rc.xml
  head -c 200 rc.xml >/etc/quorvalen/openbox-rc.xml
}

# Each damage stops the session before openbox, with a message window and its reason.
check_refused_kiosk_sessions() {
  local damage undo reason
  while IFS='|' read -r damage undo reason; do
    eval "$damage"
    start_kiosk_session
    wait_for "xdotool search --name '^Quorvalen kiosk$' >/dev/null 2>&1"
    [[ -e refused.png ]] || import -window root refused.png 2>/dev/null || true
    # Whoever sits at the station dismisses it; the session then ends.
    xdotool search --name '^Quorvalen kiosk$' windowkill
    session_ends 1
    grep -q "$reason" session.log || { cat session.log >&2; fail "no reason after: $damage"; }
    pgrep -u exam -f -- "openbox --config-file" >/dev/null && fail "openbox started after: $damage"
    eval "$undo"
  done <<'EOF'
chown exam /home/exam|chown root /home/exam|папка /home/exam должна принадлежать root
chmod 777 /home/exam|chmod 755 /home/exam|может изменять /home/exam в своей
chown exam /home/exam/.config|chown root /home/exam/.config|может изменять /home/exam/.config
damage_rc|cp rc.xml /etc/quorvalen/openbox-rc.xml|openbox-rc.xml не читается или повреждён
stop_service|start_service|служба станции не работает
EOF
}

# Removing keeps the station's data; purging removes it but never the protocol's results.
check_remove_and_purge() {
  stop_service
  printf 'rows\n' >/srv/quorvalen/protocol/RESULT.HTM
  dpkg -r quorvalen >dpkg.log 2>&1 || { cat dpkg.log >&2; fail "dpkg -r failed"; }
  [[ ! -e /lib/systemd/system/quorvalen-station.service ]] || fail "units left after removal"
  [[ -e /etc/quorvalen/quorvalen.ini && -d /var/lib/quorvalen/bases ]] ||
    fail "removal took the station's data"
  dpkg --purge quorvalen >dpkg.log 2>&1 || { cat dpkg.log >&2; fail "dpkg --purge failed"; }
  [[ ! -e /etc/quorvalen && ! -e /var/lib/quorvalen ]] || fail "purge left the station's data"
  [[ -e /srv/quorvalen/protocol/RESULT.HTM ]] || fail "purge took the protocol"
  [[ ! -e /etc/systemd/system/multi-user.target.wants/quorvalen-station.service ]] ||
    fail "purge left the units enabled"
}

# A person's account that has the service's name never gets the station's files.
check_refused_for_a_person_named_quorvalen() {
  userdel quorvalen
  useradd --uid 1500 --no-create-home --home-dir /home/quorvalen --shell /bin/sh quorvalen
  if dpkg -i quorvalen.deb >dpkg.log 2>&1; then
    fail "installed for a person's account named quorvalen"
  fi
  [[ ! -e /var/lib/quorvalen ]] || fail "a person's account named quorvalen got the state folder"
}

install_package
check_account_and_layout
check_units
check_reinstall_keeps_settings
check_settings_check
start_service
attacks_on_the_installed_station
make_kiosk_account
attack_kiosk_home
check_sound_kiosk_session
check_refused_kiosk_sessions
check_remove_and_purge
check_refused_for_a_person_named_quorvalen
echo "Installed station passed."
