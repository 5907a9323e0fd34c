#!/usr/bin/env bash
# Builds the JSON reader and record reader fuzz target with clang's libFuzzer and runs it for a
# bounded time (seconds, default 30) from the seed corpus in tests/fuzz/json_corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
out="$root/build/fuzz"
mkdir -p "$out/corpus"
clangxx=$(command -v clang++ || true)
if [[ -z "$clangxx" ]]; then
  echo "clang++ not installed: fuzzing skipped" >&2
  exit 0
fi
sources=("$root"/src/core/json/*.cpp "$root"/src/base/sha256.cpp "$root"/src/base/hex.cpp "$root"/src/core/system_tray/tray_messages.cpp "$root"/tests/fuzz/json_fuzz.cpp)
binary="$out/json_fuzz"
newest=$(ls -t "${sources[@]}" "$root"/src/core/json/*.h "$root"/src/core/system_tray/*.h | head -1)
if [[ ! -x "$binary" || "$newest" -nt "$binary" ]]; then
  "$clangxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "${sources[@]}" -lcrypto -o "$binary"
fi
cp -n "$root"/tests/fuzz/json_corpus/* "$out/corpus/" 2>/dev/null || true
"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
  -dict="$root/tests/fuzz/json.dict" "$out/corpus" 2>&1 | tail -n 15
