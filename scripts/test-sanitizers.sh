#!/usr/bin/env bash
# Builds Zelp and its tests with GCC's AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs every test there. Any report (memory error, leak, undefined behaviour)
# aborts the test that made it, so the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" -DZELP_BUILD_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build build-asan --parallel "${ZELP_JOBS:-$(nproc)}"

# GCC 12's runtime can mistake a dynamic TLS block for an old glibc's and crash its leak tracer at
# exit ("Tracer caught signal 11"); its __tls_get_addr interceptor is what misreads it.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure --parallel "${ZELP_JOBS:-$(nproc)}"
