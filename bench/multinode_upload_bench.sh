#!/bin/bash
# Uploads on several nodes of one board in multinode mode, through the real
# door (PCBDOOR="U;Q" korvex NODEk.CFG LOCAL, each node with its own
# configuration file, work directory and reply packet of distinct replies
# into conference 0): all nodes at once beside the same nodes one after
# another, timed in the same run. After every run the base is checked (no
# number given twice, every reply posted). A benchmark, not a test: it
# prints medians with min and max of RUNS runs, replies per second and the
# ratio of the medians.
#
#   bench/multinode_upload_bench.sh [BUILD_DIR [RUNS [NODES [REPLIES_PER_NODE]]]]
#       (default: build 5 8 1250)
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
nodes=${3:-8}
replies=${4:-1250}
bin=$(cd "$build/bin" && pwd)
bench=$(cd "$build/bench" && pwd)
for p in "$bin/korvex" "$bin/PKUNZIP" "$bench/mkbenchboard"; do
  [ -x "$p" ] || { echo "no $p: build first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
board=$work/board
. bench/timing.sh  # the directory is the tree's top (above)

"$bench/mkbenchboard" board "$board" 20000
"$bench/mkbenchboard" caller "$board" 20000 allnew
export KORVEX_DRIVE_C=$board
for k in $(seq "$nodes"); do
  grep -v -e '^WORK=' -e '^LOCALREP=' "$board/KORVEX/KORVEX.CFG" >"$board/KORVEX/NODE$k.CFG"
  printf 'WORK=C:\\KORVEX\\WORK%s\\\r\nLOCALREP=C:\\QWK%s\\\r\nMULTINODE=YES\r\n' "$k" "$k" \
    >>"$board/KORVEX/NODE$k.CFG"
  mkdir -p "$board/KORVEX/WORK$k" "$board/QWK$k" "$work/p$k"
  "$bench/mkbenchboard" replies "$work/p$k" "$replies" $(((k - 1) * replies))
  (cd "$work/p$k/QWK" && zip -q -j "$board/QWK$k/KXBENCH.REP" KXBENCH.MSG)
done
base=$board/PCB/MAIN/MSGS
mkdir -p "$board/save"
cp "$base" "$base.NDX" "$board/PCB/USERS.SYS" "$board/KORVEX/KORVEX.USR" "$board/save/"
grown=$(($(stat -c %s "$base.NDX") + 4 * replies * nodes))

reset() {
  cp "$board/save/MSGS" "$board/save/MSGS.NDX" "$board/PCB/MAIN/"
  cp "$board/save/USERS.SYS" "$board/PCB/"
  cp "$board/save/KORVEX.USR" "$board/KORVEX/"
  rm -f "$board/KORVEX/KORVEX.DUP" "$board"/KORVEX/WORK*/*
}
node() {
  (cd "$board/KORVEX" && PCBDOOR="U;Q" "$bin/korvex" "NODE$1.CFG" LOCAL </dev/null \
    >"$work/node$1.log" 2>&1)
}
check() {
  [ "$(stat -c %s "$base.NDX")" = "$grown" ] || { echo "not every reply was posted" >&2; exit 1; }
  "$bench/mkbenchboard" check "$base" || { echo "the base is not whole" >&2; exit 1; }
}

together=() apart=()
for _ in $(seq "$runs"); do
  reset
  t0=$(now)
  pids=()
  for k in $(seq "$nodes"); do node "$k" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || { echo "a node failed" >&2; exit 1; }; done
  together+=($(($(now) - t0)))
  check
  reset
  t0=$(now)
  for k in $(seq "$nodes"); do node "$k" || { echo "a node failed" >&2; exit 1; }; done
  apart+=($(($(now) - t0)))
  check
done
total=$((replies * nodes))
rate() { echo "$total $1" | awk '{ printf "%d replies/s", $1 * 1e6 / $2 }'; }
printf '%s nodes, %s replies each\n' "$nodes" "$replies"
printf '  at once:           %s ms  %s\n' "$(summary "${together[@]}")" "$(rate "$(median "${together[@]}")")"
printf '  one after another: %s ms  %s\n' "$(summary "${apart[@]}")" "$(rate "$(median "${apart[@]}")")"
echo "$(median "${together[@]}") $(median "${apart[@]}")" |
  awk '{ printf "  at once / one after another: %.2f of the time\n", $1 / $2 }'
