# Timing helpers of the whole-run benchmarks, sourced by them.

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds

# median TIMES...: the median, in microseconds.
median() {
  printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END {
    print (NR % 2) ? t[(NR + 1) / 2] : int((t[NR / 2] + t[NR / 2 + 1]) / 2) }'
}
# summary TIMES...: "median (min to max)" in ms.
summary() {
  printf '%s\n' "$@" | sort -n | awk -v m="$(median "$@")" 'NR == 1 { lo = $1 } { hi = $1 } END {
    printf "%7.1f (%.1f to %.1f)", m / 1000, lo / 1000, hi / 1000 }'
}
