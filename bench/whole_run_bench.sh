#!/bin/bash
# Whole runs of the door, each timed with its start-up, extras, PKZIP or
# PKUNZIP and exit, beside its physical floor timed in the same run:
#   D, "all new, default limits" and "Y mode everywhere, largest packet":
#       cat of every message file and index of the board to /dev/null, then
#       zip -1 of a MESSAGES.DAT of the packet's size (the packet's own)
#   D, "few new" (one new message per conference): cat of every message file
#   U, 10,000 replies into conference 0: a copy of its base (message file and
#       index), then the replies' text appended to the copy
# Boards of 500 conferences are written by mkbenchboard into a temporary
# directory and removed at the end. A benchmark, not a test: it prints
# medians with min and max of RUNS runs and the ratio of the medians, and
# the peak resident memory of one more download.
#
#   bench/whole_run_bench.sh [BUILD_DIR [RUNS [MESSAGES...]]]
#       (default: build 5 20000 200000; add 1000000 for the largest board)
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
shift $(($# > 2 ? 2 : $#))
sizes=${*:-20000 200000}
replies=10000
bin=$(cd "$build/bin" && pwd)
bench=$(cd "$build/bench" && pwd)
for p in "$bin/korvex" "$bin/PKZIP" "$bin/PKUNZIP" "$bench/mkbenchboard"; do
  [ -x "$p" ] || { echo "no $p: build first" >&2; exit 2; }
done
command -v zip >/dev/null || { echo "Info-ZIP zip is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
tmp=$work/floor
mkdir -p "$tmp"

. bench/timing.sh  # the directory is the tree's top (above)
# ratio DOOR_TIMES FLOOR_TIMES (as two quoted lists): of the medians.
ratio() {
  echo "$(median $1) $(median $2)" | awk '{ printf "%.2f", $1 / $2 }'
}

fail() {
  echo "whole_run_bench: $*; the door's output:" >&2
  tail -n 20 "$work/door.log" >&2
  exit 1
}

# The caller's files as written, put back before every run (a download
# saves the advanced pointers, an upload the counters).
save_caller() {
  mkdir -p "$board/save"
  cp "$board/PCB/USERS.SYS" "$board/KORVEX/KORVEX.USR" "$board/save/"
}
# The message files as written, put back before every run too: a download
# marks the caller's messages received, and a header that already carries
# this minute's mark is not written again, so a run after another would
# measure less work than a caller's first download of them.
save_bases() {
  for f in "${bases[@]}"; do cp "$f" "$f.SAVED"; done
}
reset_caller() {
  cp "$board/save/USERS.SYS" "$board/PCB/USERS.SYS"
  cp "$board/save/KORVEX.USR" "$board/KORVEX/KORVEX.USR"
  for f in "${bases[@]}"; do cp "$f.SAVED" "$f"; done
  rm -f "$board"/KORVEX/KXWORK/* "$board"/QWK/*.QWK
}

door() { PCBDOOR="$1" "$bin/korvex" LOCAL </dev/null >"$work/door.log" 2>&1; }

# Messages taken: the records of the packet's conference indexes.
taken() {
  unzip -l "$board/QWK/KXBENCH.QWK" | awk '$4 ~ /^[0-9][0-9][0-9]\.NDX$/ { s += $1 } END { print s / 5 }'
}

printf '%-9s %-8s %7s | %-28s | %-28s | %5s | %s\n' board caller taken \
  "door ms: median (min to max)" "floor ms: median (min to max)" ratio "peak RSS"
for size in $sizes; do
  board=$work/board$size
  start=$(now)
  "$bench/mkbenchboard" board "$board" "$size"
  made=$((($(now) - start) / 1000))
  export KORVEX_DRIVE_C=$board
  cd "$board/KORVEX"
  bases=()
  for d in "$board"/PCB/MAIN "$board"/PCB/CONF*; do bases+=("$d/MSGS"); done
  indexes=("${bases[@]/%/.NDX}")
  save_bases

  for caller in allnew ymode fewnew; do
    "$bench/mkbenchboard" caller "$board" "$size" "$caller"
    save_caller
    reset_caller
    door "D;Y;Q" || fail "download failed"
    [ -s "$board/QWK/KXBENCH.QWK" ] || fail "no packet"
    count=$(taken)
    rm -f "$tmp/MESSAGES.DAT"
    unzip -q -o "$board/QWK/KXBENCH.QWK" MESSAGES.DAT -d "$tmp"
    doors=() floors=()
    for _ in $(seq "$runs"); do
      reset_caller
      t0=$(now)
      door "D;Y;Q" || fail "download failed"
      t1=$(now)
      doors+=($((t1 - t0)))
      [ "$(taken)" = "$count" ] || fail "a packet of $(taken) messages, not $count"
      rm -f "$tmp/floor.zip"
      if [ "$caller" = fewnew ]; then
        t0=$(now)
        cat "${bases[@]}" >/dev/null
        t1=$(now)
      else
        t0=$(now)
        cat "${bases[@]}" "${indexes[@]}" >/dev/null
        zip -1 -q -j "$tmp/floor.zip" "$tmp/MESSAGES.DAT"
        t1=$(now)
      fi
      floors+=($((t1 - t0)))
    done
    reset_caller
    /usr/bin/time -f %M -o "$work/rss" env PCBDOOR="D;Y;Q" "$bin/korvex" LOCAL \
      </dev/null >"$work/door.log" 2>&1 || fail "download failed"
    printf '%-9s %-8s %7s | %-28s | %-28s | %5s | %.1f MB\n' "$size" "$caller" "$count" \
      "$(summary "${doors[@]}")" "$(summary "${floors[@]}")" "$(ratio "${doors[*]}" "${floors[*]}")" \
      "$(awk '{ print $1 / 1024 }' "$work/rss")"
  done

  # Upload: the replies go to conference 0, whose base is put back each run.
  "$bench/mkbenchboard" caller "$board" "$size" allnew
  save_caller
  "$bench/mkbenchboard" replies "$board" "$replies"
  rm -f "$board/QWK/KXBENCH.REP"
  (cd "$board/QWK" && zip -q -j KXBENCH.REP KXBENCH.MSG)
  mv "$board/QWK/KXBENCH.MSG" "$work/KXBENCH.MSG"
  base=$board/PCB/MAIN/MSGS
  cp "$base" "$base.NDX" "$board/save/"
  grown=$(($(stat -c %s "$base.NDX") + 4 * replies))
  doors=() floors=()
  for _ in $(seq "$runs"); do
    reset_caller
    cp "$board/save/MSGS" "$board/save/MSGS.NDX" "$board/PCB/MAIN/"
    rm -f "$board/KORVEX/KORVEX.DUP"
    t0=$(now)
    door "U;Q" || fail "upload failed"
    t1=$(now)
    doors+=($((t1 - t0)))
    [ "$(stat -c %s "$base.NDX")" = "$grown" ] || fail "not every reply was posted"
    t0=$(now)
    cp "$base" "$base.NDX" "$tmp/"
    tail -c +129 "$work/KXBENCH.MSG" >>"$tmp/MSGS"
    t1=$(now)
    floors+=($((t1 - t0)))
  done
  printf '%-9s %-8s %7s | %-28s | %-28s | %5s | %s\n' "$size" upload "$replies" \
    "$(summary "${doors[@]}")" "$(summary "${floors[@]}")" "$(ratio "${doors[*]}" "${floors[*]}")" \
    "$(echo "$replies $(median "${doors[@]}")" | awk '{ printf "%d replies/s", $1 * 1e6 / $2 }')"
  cd - >/dev/null
  rm -rf "$board"
  echo "  (board of $size messages written in $made ms)"
done
