#!/usr/bin/env bash
# Sets up, builds and runs the service from FOLDER (the folder holding
# settings.json); with no folder, on the demo data in examples/demo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
folder="${1:-$root/examples/demo}"
bash "$root/scripts/build.sh"
cd "$folder"
exec "${WAYMARROW_BUILD_DIR:-$root/build}/waymarrow"
