#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer, UBSan and
# LeakSanitizer into build-asan/ (-O1: fast to build and still quick to run)
# and runs them with ctest. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DORVIK_SANITIZE=ON -DORVIK_BUILD_TESTS=ON >/dev/null
cmake --build build-asan
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Left out: one test takes away every free file descriptor on purpose, and
# UBSan's check of a virtual call then cannot probe the vtable (it does so
# through a pipe) and reports a false "invalid vptr". It runs in the normal
# suite.
skip='^MainFormTest\.OtherLoadErrorsGoToTheErrorBoxAndStopTheHandler$'
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 -E "$skip" "$@"
