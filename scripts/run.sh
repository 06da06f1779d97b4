#!/usr/bin/env bash
# Installs what is missing, builds Corvexa and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target corvexa
exec build/default/app/corvexa "$@"
