# Sourced by the scripts that take numbers from their arguments or the
# environment: a wrong one ends the script with status 2, naming it.
#
#   . "$root/scripts/lib/args.sh"
#   args_whole NAME VALUE [MIN [MAX]]   a whole number, from MIN, up to MAX

args_whole() {
  local name="$1" value="$2" min="${3:-}" max="${4:-}"
  case "$value" in '' | *[!0-9]*) echo "$name must be a whole number" >&2; exit 2 ;; esac
  if [ -n "$max" ] && { [ "$value" -lt "$min" ] || [ "$value" -gt "$max" ]; }; then
    echo "$name must be $min..$max" >&2
    exit 2
  fi
  if [ -n "$min" ] && [ "$value" -lt "$min" ]; then echo "$name must be at least $min" >&2; exit 2; fi
}
