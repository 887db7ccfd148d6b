#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (with clang++, which compiles this build about four times as
# fast as g++) and runs the tests there (not those labelled long). Every
# process the tests start (marlin at a pseudo-terminal as well) writes its
# sanitizer report to build-asan/reports/; any report fails the run, even
# from a process whose end the test did not look at.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMARLIN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"

reports="$PWD/build-asan/reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
status=0
(cd build-asan && ctest --output-on-failure -j"$jobs" -LE long) || status=$?
if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:"
  for report in "$reports"/*; do
    echo "== $report"
    head -n 60 "$report"
  done
  status=1
fi
exit $status
