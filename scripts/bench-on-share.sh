#!/bin/sh
# Runs the protocol window's benchmark with its protocols on a loopback share, as a lab keeps the
# protocol on a server. Tries, in order:
#   NFS   the kernel's NFS server and client (nfs-kernel-server, nfs-common);
#   CIFS  a samba server and the kernel's CIFS client (samba, cifs-utils);
#   SMB through FUSE  the same samba server read through smbnetfs (samba, smbnetfs), for a kernel
#         that has neither NFS nor CIFS but has FUSE.
# Missing packages are installed with apt-get. Needs root. Says which way it took; when none can be
# had, says what refused each and ends with status 2. Every server it started is stopped and the
# share unmounted on any exit. Note: installing samba on a machine run by systemd also enables its
# own smbd service; the script's server is a separate one on a high port in a temporary folder.
#
#     scripts/bench-on-share.sh [BENCH] [BENCHMARK OPTIONS...]
#
# BENCH is build/release/bench/bench_protocol_window by default; it makes its protocols in
# TMPDIR, which points at the share. QV_SHARE_TIMEOUT (seconds, default 3600) bounds its run.
set -eu

bench=${1:-build/release/bench/bench_protocol_window}
[ $# -gt 0 ] && shift
[ -x "$bench" ] || { echo "No benchmark at $bench: build it first." >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "Mounting a share needs root." >&2; exit 1; }

work=$(mktemp -d /tmp/qv-share.XXXXXX)
share=$work/export
mnt=$work/mnt
mkdir -p "$share" "$mnt"
chmod 0777 "$share"
# The ways are tried in subshells, so the servers they start are remembered in this file.
pids=$work/pids
: >"$pids"

cleanup() {
    # A FUSE mount whose server hangs must not hang the cleanup: lazy unmount after 5 s.
    if grep -q " $mnt " /proc/mounts; then
        timeout 5 umount "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
    fi
    if command -v exportfs >/dev/null 2>&1; then exportfs -u "127.0.0.1:$share" 2>/dev/null || true; fi
    while read -r pid; do
        kill "$pid" 2>/dev/null || true
    done <"$pids"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Waits up to $1 seconds for the command that follows to succeed.
wait_for() {
    limit=$(($1 * 10))
    shift
    while ! "$@" >/dev/null 2>&1; do
        limit=$((limit - 1))
        [ "$limit" -gt 0 ] || return 1
        sleep 0.1
    done
}

# Installs the Debian packages that are missing, or says why not.
need_packages() {
    missing=
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
            missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y --no-install-recommends \
        $missing >"$work/apt.log" 2>&1 || {
        echo "could not install$missing: $(tail -n 1 "$work/apt.log")"
        return 1
    }
}

# The kernel's file system, or why it cannot be had.
kernel_has() {
    grep -qw "$1" /proc/filesystems && return 0
    modprobe "$1" 2>/dev/null && grep -qw "$1" /proc/filesystems && return 0
    echo "the kernel ($(uname -r)) has no '$1' file system and no module for it" \
        "($(ls /lib/modules/"$(uname -r)" >/dev/null 2>&1 && echo "modprobe $1 failed" || echo "no /lib/modules/$(uname -r)"))"
    return 1
}

port_in_use() {
    ss -ltnH "sport = :$1" | grep -q .
}

# A samba server of its own on the first free port from 4450, sharing $share as "qv" to guests.
# Sets smb_port.
start_samba() {
    smb_port=4450
    while port_in_use "$smb_port"; do
        smb_port=$((smb_port + 1))
        [ "$smb_port" -lt 4470 ] || { echo "no free port for samba in 4450-4469"; return 1; }
    done
    mkdir -p "$work/samba"
    cat >"$work/smb.conf" <<EOF
[global]
  smb ports = $smb_port
  pid directory = $work/samba
  lock directory = $work/samba
  state directory = $work/samba
  cache directory = $work/samba
  private dir = $work/samba
  ncalrpc dir = $work/samba/ncalrpc
  log file = $work/samba/log
  map to guest = Bad User
  load printers = no
  disable spoolss = yes
[qv]
  path = $share
  read only = no
  guest ok = yes
  force user = root
EOF
    # Its output goes to a file: a server holding the caller's pipe would keep it waiting. A
    # session of its own: smbd ends its whole process group when it stops.
    setsid smbd --foreground --no-process-group --configfile="$work/smb.conf" \
        >"$work/samba/out" 2>&1 </dev/null &
    echo $! >>"$pids"
    wait_for 15 port_in_use "$smb_port" ||
        { echo "samba did not listen on port $smb_port within 15 s: $(tail -n 2 "$work/samba/out")"; return 1; }
}

try_nfs() {
    kernel_has nfsd || return 1
    kernel_has nfs || return 1
    need_packages nfs-kernel-server nfs-common || return 1
    # Each step ends the try when it fails: errexit does not hold inside the callers' "if".
    { mountpoint -q /proc/fs/nfsd || mount -t nfsd nfsd /proc/fs/nfsd; } || return 1
    { pgrep -x rpcbind >/dev/null || rpcbind; } || return 1
    exportfs -o rw,no_root_squash,insecure,no_subtree_check,fsid=77 "127.0.0.1:$share" || return 1
    { pgrep -x nfsd >/dev/null || rpc.nfsd 4; } || return 1
    { pgrep -x rpc.mountd >/dev/null || rpc.mountd; } || return 1
    timeout 30 mount -t nfs -o vers=4.2,hard "127.0.0.1:$share" "$mnt" || return 1
    echo "$mnt" >"$work/data"
}

try_cifs() {
    kernel_has cifs || return 1
    need_packages samba cifs-utils || return 1
    start_samba || return 1
    timeout 30 mount -t cifs //127.0.0.1/qv "$mnt" -o port="$smb_port",guest,vers=3.0,uid=0,gid=0 ||
        return 1
    echo "$mnt" >"$work/data"
}

try_smb_fuse() {
    kernel_has fuse || return 1
    [ -c /dev/fuse ] || { echo "no /dev/fuse"; return 1; }
    need_packages samba smbnetfs || return 1
    start_samba || return 1
    # smbnetfs and its samba library read their settings from HOME/.smb; the auth line is
    # ignored unless the file is 0600.
    mkdir -p "$work/home/.smb"
    printf '[global]\n  client min protocol = SMB2\n' >"$work/home/.smb/smb.conf"
    printf 'auth "guest" ""\nsmb_query_browsers "false"\n' >"$work/home/.smb/smbnetfs.conf"
    chmod 0600 "$work/home/.smb/smbnetfs.conf"
    HOME=$work/home smbnetfs "$mnt" -f -o log_file="$work/smbnetfs.log" \
        >"$work/smbnetfs.out" 2>&1 </dev/null &
    echo $! >>"$pids"
    # The share is reached by host and port below the mount point.
    data=$mnt/127.0.0.1:$smb_port/qv
    wait_for 20 timeout 5 test -w "$data" ||
        { echo "smbnetfs did not show the share within 20 s: $(tail -n 2 "$work/smbnetfs.out" "$work/smbnetfs.log" 2>/dev/null)"; return 1; }
    echo "$data" >"$work/data"
}

if why_nfs=$(try_nfs 2>&1); then
    kind="NFS (kernel)"
elif why_cifs=$(try_cifs 2>&1); then
    kind="CIFS (kernel, samba on port $(sed -n 's/^ *smb ports = //p' "$work/smb.conf"))"
elif why_fuse=$(try_smb_fuse 2>&1); then
    kind="SMB through FUSE (smbnetfs, samba on port $(sed -n 's/^ *smb ports = //p' "$work/smb.conf"))"
else
    echo "No loopback share on this machine:"
    echo "  NFS:  $why_nfs"
    echo "  CIFS: ${why_cifs:-}"
    echo "  SMB through FUSE: ${why_fuse:-}"
    exit 2
fi

data=$(cat "$work/data")
echo "Protocols on a loopback $kind: $data"
echo "  mount: $(findmnt -n -o SOURCE,FSTYPE,OPTIONS "$mnt")"
[ -n "${why_nfs:-}" ] && echo "  not NFS: $why_nfs"
[ -n "${why_cifs:-}" ] && echo "  not CIFS: $why_cifs"
TMPDIR=$data timeout "${QV_SHARE_TIMEOUT:-3600}" "$bench" "$@"
