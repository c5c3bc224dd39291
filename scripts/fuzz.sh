#!/usr/bin/env bash
# The libFuzzer targets (tests/fuzz/fuzz_NAME.cpp), built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (undefined behaviour stops a run: the targets are built not to
# recover). Every target the build makes is run, over its seeds in tests/fuzz/corpus/NAME (the page
# view's target over the page parser's seeds).
#
#   scripts/fuzz.sh replay
#       Runs every seed, and every finding kept in build/fuzz/findings/NAME, once through its
#       target, and explores nothing: the same inputs pass or fail the same way on every run.
#       The test command runs this.
#   scripts/fuzz.sh explore [SECONDS]
#       Fuzzes every target for SECONDS each (300 by default). New inputs go to a scratch folder
#       (build/fuzz/scratch/NAME), never to the seeds.
#
# A finding is a crash, undefined behaviour, a leak, or an input that takes longer than the time
# limit (QV_FUZZ_TIMEOUT seconds, 3 by default): a page must never freeze the view. Exploring
# keeps each in build/fuzz/findings/NAME/, and replay fails on it until it is mended. Then the
# finding becomes a seed: move it into tests/fuzz/corpus/NAME under a name that says what it is,
# and commit it with its mend, so the test command replays it for good.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
seconds=${2:-300}
limit=${QV_FUZZ_TIMEOUT:-3}
case "$mode" in
  replay | explore) ;;
  *) echo "usage: $0 replay | explore [SECONDS per target]" >&2; exit 2 ;;
esac

# The targets read no settings, but nothing they start may meet the machine's own station either.
places=build/fuzz/places
mkdir -p "$places/station" "$places/config" "$places/data"
export XDG_CONFIG_DIRS=$PWD/$places/station XDG_CONFIG_HOME=$PWD/$places/config
export XDG_DATA_HOME=$PWD/$places/data
# The targets that keep a station's files make a folder of their own below TMPDIR; a tmpfs there
# spares the disk the journal's syncs, which otherwise slow them twentyfold.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

targets=()
for source in tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

# The Qt parts are built too, for the page view's target; the tests are not.
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_WERROR=ON -DQV_GUI=ON -DQV_TESTS=OFF -DQV_BENCH=OFF
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"

seeds_of() {
  case "$1" in
    fuzz_html_view) echo tests/fuzz/corpus/html ;;
    *) echo "tests/fuzz/corpus/${1#fuzz_}" ;;
  esac
}

failed=()
for name in "${targets[@]}"; do
  target=build/fuzz/tests/fuzz/$name
  seeds=$(seeds_of "$name")
  findings=build/fuzz/findings/$name
  [[ -d $seeds ]] || { echo "$name has no seeds in $seeds" >&2; exit 1; }
  # Qt and fontconfig keep caches for the whole process, which the leak checker would report.
  if [[ $name == fuzz_html_view ]]; then export ASAN_OPTIONS=detect_leaks=0; else unset ASAN_OPTIONS; fi
  if [[ $mode == replay ]]; then
    inputs=("$seeds")
    if [[ -n $(ls -A "$findings" 2>/dev/null) ]]; then inputs+=("$findings"); fi
    echo "== $name: replaying ${inputs[*]}"
    # The input that fails is named in the output; libFuzzer's copy of it goes to build/fuzz/.
    "$target" -runs=0 -timeout="$limit" -rss_limit_mb=2048 -artifact_prefix=build/fuzz/ \
      "${inputs[@]}" || failed+=("$name")
  else
    scratch=build/fuzz/scratch/$name
    mkdir -p "$scratch" "$findings"
    echo "== $name: exploring for ${seconds}s"
    "$target" -max_total_time="$seconds" -timeout="$limit" -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" "$scratch" "$seeds" || failed+=("$name")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Findings in: ${failed[*]} (kept in build/fuzz/findings/; see the head of $0)" >&2
  exit 1
fi
echo "Every fuzz target passed ($mode)."
