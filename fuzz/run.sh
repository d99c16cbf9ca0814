#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from
# freshly written seed files.
#   fuzz/run.sh [SECONDS [TARGET...]]
# SECONDS is the time of each target (default 20); TARGET names one of
# tagged_record, request_header, login_record, chunk_file, registry,
# account_database (default: all). A crash or hang fails the run and leaves
# the input in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(tagged_record request_header login_record chunk_file registry account_database)

build=build-fuzz
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
CC=$cc CXX=$cxx cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
build_targets=(fuzz_seeds account_database_seeds)
for t in "${targets[@]}"; do build_targets+=("${t}_fuzzer"); done
cmake --build "$build" -j "$(nproc)" --target "${build_targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  echo "== fuzz $t (${seconds} s)"
  corpus="$work/$t"
  mkdir -p "$corpus"
  if [ "$t" = account_database ]; then
    "$build/account_database_seeds" "$corpus"
  else
    "$build/fuzz_seeds" "$t" "$corpus"
  fi
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    TMPDIR="$work" "$build/${t}_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -artifact_prefix="$build/$t-" -print_final_stats=1 "$corpus" 2>&1 | tail -n 40
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz $t failed"; exit 1; }
done
