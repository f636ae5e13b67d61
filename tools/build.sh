#!/usr/bin/env bash
# Installs what ZEPRAD needs to build and test (on Debian or Ubuntu, as root
# or with sudo), then configures and builds it into ./build (or the folder
# given in BUILD_DIR). Extra arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every package the build or the tests use, one per line; add new ones here.
packages=(
    g++              # the compiler (C++20)
    make             # CMake's generator
    cmake            # 3.22 or newer (Debian 12 has 3.25)
    libncurses-dev   # ncursesw, the terminal backend
    libgtest-dev     # GoogleTest, the test suite
    tmux             # the tests that run the real program in a terminal
    libcups2-dev     # printing through CUPS
    libtomlplusplus-dev  # the settings file and the TOML export
    nlohmann-json3-dev   # the JSON export and the command line's --json results
    scdoc            # the man pages
    libcli11-dev     # CLI11, the command line's parser
    libgcrypt20-dev  # libgcrypt's SHA-256, the configuration's digest in the history
    pkgconf          # finds libgcrypt, libsqlite3, libpq and gensio for CMake
    libsqlite3-dev   # the store on one station: an SQLite file (WAL, busy timeout)
    libpq-dev        # the store shared by several stations: PostgreSQL's client library
    postgresql       # the tests start a PostgreSQL server of their own (initdb, pg_ctl)
    libgensio-dev    # gensio: Telnet/RFC 2217 and TCP for ports on a network serial server
    ser2net          # for the tests: the network serial server in front of simulated radios
    # for the tests: a CUPS server with a PDF queue, PDF text, man pages
    cups printer-driver-cups-pdf ghostscript poppler-utils man-db
    bash-completion  # the completion tests load it
    clang-format     # CI checks that every C++ file is formatted (tools/format.sh --check)
    valgrind         # CI: a program and a read against the simulator under memcheck
)

. tools/install-packages.sh
install_packages tools/build.sh "${packages[@]}"

build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}"
