#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test:
# the C++ tests (ctest), the web UI's tests (vitest) and the end-to-end tests that
# drive the real mirel_ai through WebKitWebDriver under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/web.sh" --with-e2e
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIREL_SANITIZE=ON >/dev/null
# One compiler job per core, but no more than memory holds (a sanitizer build of a
# record-heavy file takes about a gigabyte).
jobs=$(awk -v cores="$(nproc)" '/MemAvailable/ {j = int($2 / 1048576); if (j > cores) j = cores; if (j < 2) j = 2; print j}' /proc/meminfo)
cmake --build "$build" -j "$jobs"

(cd "$root/web" && npx --no-install vitest run --reporter=dot)

# The screenshot of the main window is kept in build/test/e2e-artifacts.
export MIREL_AI_BINARY="$build/src/mirel_ai"
export MIREL_E2E_ARTIFACTS="$build/e2e-artifacts"
xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
  node --test --test-concurrency=1 --test-reporter=dot "$root/tests/e2e/"
echo "e2e: screenshot in $MIREL_E2E_ARTIFACTS/main-window.png"

# The C++ tests last, so their summary closes the run.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizer/ubsan.supp"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
