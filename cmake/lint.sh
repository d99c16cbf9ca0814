#!/usr/bin/env bash
# The lint step of ./test, over the build folder given (default build/);
# --no-tidy (./test --quick) leaves clang-tidy out:
#   format  every tracked C++ file is as clang-format-14 writes it (.clang-format);
#           platform/ui/, console/ and wizards/ only in the files this branch
#           changes, until their own reformatting lands
#   tidy    clang-tidy-14 (.clang-tidy) on the C++ sources this branch changes
#           against its merge base with main
#   layers  every include within the declared dependencies of its target
# Exits non-zero, after printing what is wrong, when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=1
[ "${2:-}" = "--no-tidy" ] && tidy=0
status=0

base=$(git merge-base HEAD main 2>/dev/null || true)
changed=()
if [ -n "$base" ]; then
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
fi

echo "== lint: format"
mapfile -t formatted < <(
  { git ls-files -- '*.cpp' '*.h' ':!platform/ui/*' ':!console/*' ':!wizards/*'
    printf '%s\n' "${changed[@]}"; } | sort -u | grep -v '^$' || true)
if [ ${#formatted[@]} -gt 0 ]; then
  out=$(clang-format-14 --dry-run --Werror "${formatted[@]}" 2>&1 || true)
  if [ -n "$out" ]; then
    printf '%s\n' "$out" | grep 'error:' | head -20
    echo "lint: files not formatted (clang-format-14 -i FILE formats one)"
    status=1
  fi
fi

sources=()
for f in "${changed[@]}"; do
  case "$f" in *.cpp) sources+=("$f") ;; esac
done
[ $tidy -eq 1 ] && echo "== lint: tidy (${#sources[@]} changed sources)"
if [ $tidy -eq 1 ] && [ ${#sources[@]} -gt 0 ]; then
  out=$(printf '%s\n' "${sources[@]}" |
        xargs -P 8 -n 4 clang-tidy-14 -p "$build" --quiet --extra-arg=-w 2>/dev/null || true)
  if printf '%s\n' "$out" | grep -E 'error:|warning:'; then
    echo "lint: clang-tidy findings"
    status=1
  fi
fi

echo "== lint: layers"
"$build/vantrel-layer-check" . "$build/layers.txt" || status=1
exit $status
