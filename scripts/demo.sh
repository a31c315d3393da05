#!/usr/bin/env bash
# Installs what is needed, builds TALVO and runs it on its built-in demo signal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
exec build/talvo --dir build --input demo "$@"
