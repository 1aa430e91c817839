#!/usr/bin/env bash
# Installs what is missing, builds, and runs Pelidor.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
"$root/build/src/cli/pelidor-cli" --help
