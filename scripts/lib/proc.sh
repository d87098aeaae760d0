# Sourced by the scripts that watch a process they started: its figures as
# /proc shows them, each printed as one number, 0 once the process is gone
# (so that a script notes a process that ended instead of stopping there).
#
#   . "$root/scripts/lib/proc.sh"
#   proc_rss_kib PID       resident memory now (VmRSS)
#   proc_hwm_kib PID       the most it was ever resident (VmHWM)
#   proc_cpu_ticks PID     CPU time used, user and system (clock ticks)
#   proc_user_ticks PID    of that, in user mode
#   proc_tree_ticks PID    CPU time of PID and of its running children
#   proc_threads PID       threads
#   proc_fds PID           open descriptors

proc_rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
proc_hwm_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
proc_cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
proc_user_ticks() { awk '{print $14}' "/proc/$1/stat" 2>/dev/null || echo 0; }
proc_tree_ticks() {
  local total pid
  total="$(proc_cpu_ticks "$1")"
  for pid in $(ps -o pid= --ppid "$1" 2>/dev/null); do total=$((total + $(proc_cpu_ticks "$pid"))); done
  echo "$total"
}
proc_threads() { ls "/proc/$1/task" 2>/dev/null | wc -l; }
proc_fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
