#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one: first the seed corpus is replayed,
# then the target fuzzes for a few seconds. New inputs go to a scratch folder, never to the seeds.
# An input that takes longer than the time limit is a finding, as a crash is: a page must never
# freeze the view. Undefined behaviour stops the run (the targets are built not to recover).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${QV_FUZZ_SECONDS:-10}
limit=${QV_FUZZ_TIMEOUT:-3}

# The Qt parts are built too, for the page view's target; the tests are not.
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_WERROR=ON -DQV_GUI=ON -DQV_TESTS=OFF
cmake --build build/fuzz -j "$(nproc)" --target fuzz_base fuzz_decipher_text fuzz_html fuzz_ini \
  fuzz_html_view

# target:corpus; the page view's target runs over the parser's seeds.
for pair in base:base decipher_text:decipher_text html:html ini:ini html_view:html; do
  name=${pair%%:*}
  seeds=tests/fuzz/corpus/${pair##*:}
  target=build/fuzz/tests/fuzz/fuzz_$name
  scratch=build/fuzz/scratch/$name
  mkdir -p "$scratch"
  # Qt and fontconfig keep caches for the whole process, which the leak checker would report.
  if [ "$name" = html_view ]; then export ASAN_OPTIONS=detect_leaks=0; else unset ASAN_OPTIONS; fi
  echo "== fuzz_$name: replaying seeds"
  "$target" -runs=0 -timeout="$limit" "$seeds"
  echo "== fuzz_$name: fuzzing for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout="$limit" -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/ "$scratch" "$seeds"
done
