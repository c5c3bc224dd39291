#!/usr/bin/env bash
# Whole-process time and peak memory of `qvbase encode` and `qvbase decode` beside
# `openssl enc -bf-cbc` (Blowfish lives in OpenSSL 3's legacy provider) on the same file.
# With a 16-byte password both use the same key, vector and padding, so their outputs are
# compared too.
#
#   bench/qvbase_vs_openssl.sh [QVBASE] [MEBIBYTES] [RUNS]
set -euo pipefail
qvbase=${1:-build/rel/qvbase}
mebibytes=${2:-16}
runs=${3:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

password=Sixteen-byte-key
printf '%s\n' "$password" > "$work/password"
key=$(printf '%s' "$password" | od -An -tx1 | tr -d ' \n')
# The base vector: "Mint Pillow" folded into 8 bytes (bytes 9 to 11 XORed onto the first three).
iv=$(python3 -c 'b=bytearray(b"Mint Pil"); t=b"low"
for i in range(3): b[i]^=t[i]
print(b.hex())')
head -c "$((mebibytes << 20))" /dev/urandom > "$work/plain"

# Prints the median seconds and the largest peak resident size (KiB) of RUNS runs of a command.
measure() {
  local label=$1
  shift
  local times=() peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null
    read -r seconds kib < "$work/time"
    times+=("$seconds")
    ((kib > peak)) && peak=$kib
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  printf '%-16s %6s s  %7s KiB peak\n' "$label" "$median" "$peak"
}

openssl_enc=(openssl enc -provider legacy -provider default -bf-cbc -K "$key" -iv "$iv")

echo "${mebibytes} MiB, median of ${runs} runs:"
measure "qvbase encode" "$qvbase" encode --password-file "$work/password" "$work/plain" "$work/q.csk"
measure "openssl encode" "${openssl_enc[@]}" -e -in "$work/plain" -out "$work/o.csk"
measure "qvbase decode" "$qvbase" decode --password-file "$work/password" "$work/q.csk" "$work/q.ask"
measure "openssl decode" "${openssl_enc[@]}" -d -in "$work/o.csk" -out "$work/o.ask"
cmp -s "$work/q.csk" "$work/o.csk" && echo "encoded files identical" || echo "encoded files DIFFER"
cmp -s "$work/q.ask" "$work/plain" && echo "qvbase round trip exact" || echo "qvbase round trip DIFFERS"
