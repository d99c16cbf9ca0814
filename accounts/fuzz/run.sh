#!/usr/bin/env bash
# Builds the account database fuzz target with clang and runs it for a
# bounded time (default 20 seconds) from freshly written seed files.
#   accounts/fuzz/run.sh [SECONDS]
# A crash or hang fails the run and leaves the input in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-20}
build=build-fuzz
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
CC=$cc CXX=$cxx cmake -S accounts/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target account_database_fuzzer account_database_seeds

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$build/account_database_seeds" "$corpus"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/account_database_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -artifact_prefix="$build/" -print_final_stats=1 "$corpus"
