#!/usr/bin/env bash
# Cross-builds ZEPRAD for 64-bit Windows on Debian (as root or with sudo,
# like tools/build.sh) into ./build-windows (or BUILD_DIR): zeprad.exe, the
# Windows test programs (CTest runs them under Wine) and
# zeprad-VERSION-windows-x64.zip. Extra arguments go to the CMake configure
# step.
#
# What Debian has no MinGW package for comes from Debian's own source
# packages of the versions this machine has (apt-get source through a
# deb-src list made from the machine's own apt sources): SQLite, linked into
# the program, and libpq, a DLL beside it. Each is built once into
# BUILD_DIR/deps/NAME-VERSION and reused from there. The header-only
# libraries (CLI11, nlohmann-json, toml++) are Debian's -dev headers;
# GoogleTest is built from Debian's /usr/src/googletest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(
    g++-mingw-w64-x86-64-posix  # the cross compiler (GCC 12, posix threads)
    wine64 wine                 # runs the tests and the program
    cmake make                  # the build
    dpkg-dev                    # dpkg-source, for apt-get source
    tcl                         # SQLite's amalgamation is made by Tcl scripts
    bzip2 xz-utils              # the source packages' archives
    zip unzip                   # the package, and the look into it in CI
    libtomlplusplus-dev nlohmann-json3-dev libcli11-dev  # header-only, used as they are
    googletest                  # GoogleTest's sources, built for Windows
    tmux                        # the full-screen program's test under Wine
)
. tools/install-packages.sh
install_packages tools/build-windows.sh --no-install-recommends "${packages[@]}"

build_dir="${BUILD_DIR:-build-windows}"
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
deps="$build_dir/deps"
jobs="${JOBS:-$(nproc)}"
host=x86_64-w64-mingw32
cc=$host-gcc-posix
mkdir -p "$deps"

# --- A private apt: deb-src entries for the Debian archives this machine
# already uses (its own hosts, suites and keys), with lists of their own, so
# that the machine's apt setup stays as it is.
apt_dir="$deps/apt"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root")
apt_ready=false
prepare_apt() {
    $apt_ready && return
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local out="$apt_dir/sources.list.d/debian-src.sources"
    : >"$out"
    # deb822 files: each stanza of Types deb signed by Debian's archive key.
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v RS= -v ORS='\n\n' '
            /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /debian-archive-keyring/ {
                sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
            }' "$f" >>"$out"
    done
    # One-line files: each "deb" line of a Debian archive.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -E '/debian(-security)?/?[[:space:]]' |
            sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >"$apt_dir/sources.list.d/$(basename "$f").list" || true
    done
    if ! grep -qs . "$out" "$apt_dir"/sources.list.d/*.list; then
        echo "tools/build-windows.sh: no Debian archive found in /etc/apt/sources.list(.d)" >&2
        exit 1
    fi
    apt-get "${apt_opts[@]}" update -qq
    apt_ready=true
}

# The version of source package $1 that this machine's binary package $2
# comes from (falling back to the archive's newest).
source_version() {
    local v
    v=$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)
    if [ -z "$v" ]; then
        prepare_apt
        v=$(apt-cache "${apt_opts[@]}" showsrc "$1" | awk '/^Version:/ {print $2; exit}')
    fi
    echo "$v"
}

# Unpacks source package $1 version $2 into $3 (Debian's patches applied).
unpack_source() {
    prepare_apt
    local work="$deps/src"
    mkdir -p "$work"
    (cd "$work" && apt-get "${apt_opts[@]}" source --download-only -qq "$1=$2" >/dev/null)
    rm -rf "$3"
    dpkg-source --no-check -x "$work/${1}_${2#*:}.dsc" "$3" >/dev/null
}

# --- SQLite: the amalgamation made from Debian's source, compiled into a
# static library (SQLite is in the public domain).
sqlite_version=$(source_version sqlite3 libsqlite3-0)
sqlite_prefix="$deps/sqlite-$sqlite_version"
if [ ! -f "$sqlite_prefix/.done" ]; then
    echo "Building SQLite $sqlite_version for Windows"
    src="$deps/src/sqlite3-$sqlite_version"
    unpack_source sqlite3 "$sqlite_version" "$src"
    gen="$deps/src/sqlite3-gen"
    rm -rf "$gen" "$sqlite_prefix"
    mkdir -p "$gen" "$sqlite_prefix/include" "$sqlite_prefix/lib" "$sqlite_prefix/share/licenses"
    (cd "$gen" && "$src/configure" --disable-tcl >configure.log 2>&1 && make -j"$jobs" sqlite3.c >make.log 2>&1)
    "$cc" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_OMIT_LOAD_EXTENSION \
        -c "$gen/sqlite3.c" -o "$gen/sqlite3.o"
    $host-ar rcs "$sqlite_prefix/lib/libsqlite3.a" "$gen/sqlite3.o"
    cp "$gen/sqlite3.h" "$src/src/sqlite3ext.h" "$sqlite_prefix/include/" 2>/dev/null ||
        cp "$gen/sqlite3.h" "$sqlite_prefix/include/"
    cp "$src/debian/copyright" "$sqlite_prefix/share/licenses/sqlite3.copyright"
    echo "$sqlite_version" >"$sqlite_prefix/.done"
    rm -rf "$gen" "$src"
fi

# --- libpq: PostgreSQL's client library from Debian's postgresql source, as
# libpq.dll beside the program.
pg_source=$(dpkg-query -W -f='${source:Package}' libpq5 2>/dev/null || echo postgresql-15)
pg_version=$(source_version "$pg_source" libpq5)
pq_prefix="$deps/libpq-$pg_version"
if [ ! -f "$pq_prefix/.done" ]; then
    echo "Building libpq $pg_version for Windows"
    src="$deps/src/$pg_source-$pg_version"
    unpack_source "$pg_source" "$pg_version" "$src"
    b="$deps/src/libpq-build"
    rm -rf "$b" "$pq_prefix"
    mkdir -p "$b" "$pq_prefix/include" "$pq_prefix/lib" "$pq_prefix/bin" "$pq_prefix/share/licenses"
    (cd "$b" && "$src/configure" --host=$host CC="$cc" --without-readline --without-zlib --without-icu \
        --without-openssl --without-llvm --disable-nls >configure.log 2>&1 &&
        make -C src/interfaces/libpq -j"$jobs" >make.log 2>&1) || {
        tail -30 "$b/configure.log" "$b/make.log" >&2 || true
        exit 1
    }
    cp "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/interfaces/libpq/libpq-events.h" \
        "$src/src/include/postgres_ext.h" "$b/src/include/pg_config_ext.h" "$pq_prefix/include/"
    cp "$b/src/interfaces/libpq/libpq.dll" "$pq_prefix/bin/"
    cp "$b/src/interfaces/libpq/libpq.a" "$pq_prefix/lib/libpq.dll.a"
    cp "$src/COPYRIGHT" "$pq_prefix/share/licenses/libpq.COPYRIGHT"
    echo "$pg_version" >"$pq_prefix/.done"
    rm -rf "$b" "$src"
fi

# --- The header-only libraries, seen by the cross compiler through a folder
# of their own (never all of /usr/include, which is the Linux C library's).
headers="$deps/headers"
mkdir -p "$headers"
for d in toml++ nlohmann CLI; do ln -sfn "/usr/include/$d" "$headers/$d"; done

# The end-to-end test runs the Linux build's simulator (LINUX_BUILD_DIR,
# ./build by default) when there is one.
linux_build="${LINUX_BUILD_DIR:-$root/build}"
linux_option=()
[ -x "$linux_build/zeprad-radiosim" ] && [ -x "$linux_build/zeprad" ] &&
    linux_option=(-DZEPRAD_LINUX_BUILD="$(cd "$linux_build" && pwd)")

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DZEPRAD_WINDOWS_DEPS="$sqlite_prefix;$pq_prefix;$headers" "${linux_option[@]}" "$@"
cmake --build "$build_dir" -j"$jobs"
cmake --build "$build_dir" --target zeprad_windows_zip
