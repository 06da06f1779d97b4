#!/usr/bin/env bash
# Installs what building and running need, if missing, builds Corvexa and
# starts its window; arguments go to the program (scripts/run.sh --help).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset default >/dev/null
cmake --build --preset default --target corvexa
exec build/default/app/corvexa "$@"
