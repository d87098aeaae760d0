#!/usr/bin/env bash
# Sets up, builds and runs the service from FOLDER (the folder holding
# settings.json); with no folder, on the demo data in examples/demo.
# Standard output is the service's alone: set-up and build write to
# standard error.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
folder="${1:-$root/examples/demo}"
if [ ! -d "$folder" ]; then
  echo "run.sh: no such folder: $folder" >&2
  exit 2
fi
bash "$root/scripts/build.sh" >&2
cd "$folder"
exec "${WAYMARROW_BUILD_DIR:-$root/build}/waymarrow"
