#!/bin/sh
# Runs the protocol window's benchmark with its protocols on a loopback share, as a lab keeps the
# protocol on a server: NFS first (Debian packages nfs-kernel-server, nfs-common), CIFS when NFS
# cannot be had (samba, cifs-utils). Needs root. When this machine's kernel has neither, it says
# exactly what refused and ends with status 2.
#
#     scripts/bench-on-share.sh [BENCH] [BENCHMARK OPTIONS...]
#
# BENCH is build/release/bench/bench_protocol_window by default; it makes its protocols in
# TMPDIR, which points at the share.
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
smbd_pid=
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt" || true
    if command -v exportfs >/dev/null 2>&1; then exportfs -u "127.0.0.1:$share" 2>/dev/null || true; fi
    [ -n "$smbd_pid" ] && kill "$smbd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The kernel's file system, or why it cannot be had.
kernel_has() {
    grep -qw "$1" /proc/filesystems && return 0
    modprobe "$1" 2>/dev/null && grep -qw "$1" /proc/filesystems && return 0
    echo "the kernel ($(uname -r)) has no '$1' file system and no module for it" \
        "($(ls /lib/modules/"$(uname -r)" >/dev/null 2>&1 && echo "modprobe $1 failed" || echo "no /lib/modules/$(uname -r)"))"
    return 1
}

try_nfs() {
    kernel_has nfsd || return 1
    kernel_has nfs || return 1
    command -v exportfs >/dev/null 2>&1 || { echo "nfs-kernel-server is not installed"; return 1; }
    mountpoint -q /proc/fs/nfsd || mount -t nfsd nfsd /proc/fs/nfsd
    pgrep -x rpcbind >/dev/null || rpcbind
    exportfs -o rw,no_root_squash,insecure,no_subtree_check,fsid=77 "127.0.0.1:$share"
    pgrep -x nfsd >/dev/null || rpc.nfsd 4
    pgrep -x rpc.mountd >/dev/null || rpc.mountd
    mount -t nfs -o vers=4.2,hard "127.0.0.1:$share" "$mnt"
}

try_cifs() {
    kernel_has cifs || return 1
    command -v smbd >/dev/null 2>&1 || { echo "samba is not installed"; return 1; }
    command -v mount.cifs >/dev/null 2>&1 || { echo "cifs-utils is not installed"; return 1; }
    mkdir -p "$work/samba"
    cat >"$work/smb.conf" <<EOF
[global]
  smb ports = 4450
  pid directory = $work/samba
  lock directory = $work/samba
  state directory = $work/samba
  cache directory = $work/samba
  private dir = $work/samba
  log file = $work/samba/log
  map to guest = Bad User
[qv]
  path = $share
  read only = no
  guest ok = yes
  force user = root
EOF
    smbd --foreground --no-process-group --configfile="$work/smb.conf" &
    smbd_pid=$!
    sleep 1
    mount -t cifs //127.0.0.1/qv "$mnt" -o port=4450,guest,vers=3.0,uid=0,gid=0
}

kind=
if why_nfs=$(try_nfs 2>&1); then
    kind=NFS
elif why_cifs=$(try_cifs 2>&1); then
    kind=CIFS
else
    echo "No loopback share on this machine:"
    echo "  NFS:  $why_nfs"
    echo "  CIFS: $why_cifs"
    exit 2
fi

echo "Protocols on a loopback $kind mount: $(findmnt -n -o SOURCE,FSTYPE,OPTIONS "$mnt")"
TMPDIR=$mnt "$bench" "$@"
