#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one: first the seed corpus is replayed,
# then the target fuzzes for a few seconds. New inputs go to a scratch folder, never to the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QV_FUZZ_SECONDS:-10}

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_WERROR=ON -DQV_GUI=OFF -DQV_TESTS=OFF
cmake --build build/fuzz -j "$(nproc)"

for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  target=build/fuzz/tests/fuzz/fuzz_$name
  scratch=build/fuzz/scratch/$name
  mkdir -p "$scratch"
  echo "== fuzz_$name: replaying seeds"
  "$target" -runs=0 "$seeds"
  echo "== fuzz_$name: fuzzing for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/ "$scratch" "$seeds"
done
