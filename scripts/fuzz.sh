#!/usr/bin/env bash
# Runs one fuzz target for a while:  scripts/fuzz.sh TARGET [SECONDS] [LIBFUZZER-OPTIONS...]
# TARGET is fuzz_gif_data or fuzz_view_picture (see fuzz/). Builds it with
# clang, AddressSanitizer and UBSan into build-fuzz/, seeds it from the shared
# corpus (../shared/corpus, else the copies in tests/data) and keeps what it
# finds under build-fuzz/: new inputs in corpus/TARGET, crashing or leaking
# inputs in artifacts/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 1)); then
  echo "usage: scripts/fuzz.sh fuzz_gif_data|fuzz_view_picture [SECONDS] [LIBFUZZER-OPTIONS...]" >&2
  exit 2
fi
target=$1
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
case $target in
  fuzz_gif_data) kinds=(gif) ;;
  fuzz_view_picture) kinds=(gif bmp jpeg formats) ;;
  *) echo "fuzz.sh: unknown target $target" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVIK_BUILD_TESTS=OFF -DORVIK_BUILD_FUZZ=ON >/dev/null
cmake --build build-fuzz --target "$target"

seeds=()
for kind in "${kinds[@]}"; do
  if [ -d ../shared/corpus/$kind ]; then seeds+=("../shared/corpus/$kind"); elif [ -d tests/data/$kind ]; then seeds+=("tests/data/$kind"); fi
done
work=build-fuzz/corpus/$target
artifacts=build-fuzz/artifacts/$target
mkdir -p "$work" "$artifacts"

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go to the first folder; the seed folders are only read.
exec "build-fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" "$work" "${seeds[@]}"
