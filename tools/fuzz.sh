#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (into build-fuzz, or FUZZ_BUILD_DIR)
# and runs each one for FUZZ_SECONDS (default 30) from its seed corpus in
# fuzz/corpus/<name>. Fails on the first finding; the crashing input is left
# in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
install() {
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}
command -v clang++ >/dev/null || install clang
# libFuzzer's runtime comes in a package of its own on some releases.
probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
    major=$(clang++ -dumpversion | cut -d. -f1)
    install "libclang-rt-$major-dev" || install libclang-rt-dev
fi
rm -rf "$probe"

CC=clang CXX=clang++ cmake -S . -B "$build" -DZEPRAD_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

status=0
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target"); name=${name#fuzz_}
    work=$(mktemp -d)
    mkdir -p "$root/fuzz/corpus/$name"
    case $name in *_keys) max_len=512 ;; *) max_len=16384 ;; esac
    echo "== fuzzing $name for ${seconds}s"
    if ! (cd "$build" && "$target" -max_total_time="$seconds" -max_len=$max_len -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=0 \
            -artifact_prefix="$build/$name-" "$work" "$root/fuzz/corpus/$name" \
            >"$build/$name.log" 2>&1); then
        echo "fuzz target $name found a problem:"; tail -n 40 "$build/$name.log"
        status=1
    else
        tail -n 1 "$build/$name.log"
    fi
    rm -rf "$work"
done
exit $status
