#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in build-fuzz/ and runs each
# for the given number of seconds (one process each, one after the other).
# New inputs gather in build-fuzz/corpus/<target>/, on top of the seeds in
# tests/fuzz/corpus/<target>/; a crash leaves its input in
# build-fuzz/artifacts/ and fails the run.
#   tests/fuzz/run_fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bdos ccp debugger terminal disks dap)

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMARLIN_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  log="build-fuzz/fuzz_$target.log"
  echo "fuzz_$target: $seconds s"
  if ! (cd build-fuzz && "./fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
          -artifact_prefix="artifacts/$target-" "corpus/$target" "../tests/fuzz/corpus/$target") >"$log" 2>&1; then
    echo "fuzz_$target found a fault (input in build-fuzz/artifacts/):"
    grep -v -e '^#' -e '^INFO' "$log" | tail -n 60
    status=1
    continue
  fi
  grep -E 'stat::(number_of_executed_units|new_units_added)|^Done' "$log" | sed 's/^/  /'
done
exit $status
