#!/bin/bash
# Packs packet-shaped sets of files with the PKZIP stand-in and with Info-ZIP
# zip at matching levels (-ex against -9, -es against -1), both reading the
# names from a list, and prints the median, min and max of several runs, the
# ratio of the medians and the archive sizes. A benchmark, not a test.
#
#   bench/zip_bench.sh [BUILD_DIR [RUNS [MEGABYTES FILES]]]
#
# By default two packets: MESSAGES.DAT of 14 MB with 120 files in all (a
# large packet) and of 0.5 MB with 469 files (a packet of many conferences,
# each with its small index file); MEGABYTES and FILES give one of your own.
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
if [ $# -ge 4 ]; then shapes=("$3 $4"); else shapes=("14 120" "0.5 469"); fi
pkzip=$build/bin/PKZIP
[ -x "$pkzip" ] || { echo "no $pkzip: build first" >&2; exit 2; }
command -v zip >/dev/null || { echo "Info-ZIP zip is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# MESSAGES.DAT as a packet holds it: 128-byte blocks, a header block and text
# blocks of words from a small vocabulary, lines ended by the 0xE3 mark; the
# conference indexes of 5-byte records; CONTROL.DAT and the pointer file.
make_packet() {
  local dir=$1 megabytes=$2 files=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  LC_ALL=C awk -v size="$(awk -v m="$megabytes" 'BEGIN { print int(m * 1048576) }')" '
  BEGIN {
    n = split("the a caller board packet reply message mail conference sysop door " \
              "download upload modem zmodem offline reader new old files bulletin " \
              "please thanks regards hello again today tomorrow yesterday about " \
              "with from when where what which would could should there their", w, " ")
    srand(42)
    printf "%-128s", "Produced by a benchmark"
    total = 128; number = 1
    while (total < size) {
      text = ""
      lines = 3 + int(rand() * 20)
      for (l = 0; l < lines; l++) {
        line = ""
        words = 4 + int(rand() * 10)
        for (k = 0; k < words; k++) line = line w[1 + int(rand() * n)] " "
        text = text line sprintf("%c", 227)
      }
      blocks = int((length(text) + 127) / 128)
      printf " %-7d12-24-2614:30%-25s%-25s%-25s%-12s%-8d%-6d%c%c%c%c%c%c", number, "ALL", \
        "SOME CALLER", "Benchmark message " number, "", 0, blocks + 1, 225, 1, 0, 0, 32, 32
      printf "%-" (blocks * 128) "s", text
      total += (blocks + 1) * 128; number++
    }
  }' >"$dir/MESSAGES.DAT"
  echo "$dir/MESSAGES.DAT" >"$dir/INCLUDE.FLS"
  local k
  for k in $(seq 1 $((files - 3))); do
    local name
    name=$(printf '%03d.NDX' "$k")
    head -c $((5 * (1 + (k * 37) % 200))) /dev/urandom >"$dir/$name"
    echo "$dir/$name" >>"$dir/INCLUDE.FLS"
  done
  printf 'My Board\r\nSomewhere\r\n555-1212\r\nSysop\r\n' >"$dir/CONTROL.DAT"
  head -c 2004 /dev/zero >"$dir/MYBBS.PNT"
  echo "$dir/CONTROL.DAT" >>"$dir/INCLUDE.FLS"
  echo "$dir/MYBBS.PNT" >>"$dir/INCLUDE.FLS"
}

# times COMMAND...: the wall times of $runs runs in microseconds, one a line;
# the archives are removed before each.
times() {
  local i start
  for i in $(seq "$runs"); do
    rm -f "$work/OUT.QWK" "$work/OUT.ZIP"
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null
    echo $((${EPOCHREALTIME/./} - start))
  done
}
median() { sort -n | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f to %.3f", lo / 1e6, hi / 1e6 }'; }

for shape in "${shapes[@]}"; do
  set -- $shape
  dir=$work/packet
  make_packet "$dir" "$1" "$2"
  input=$(cat "$dir"/* | wc -c)
  input=$((input - $(wc -c <"$dir/INCLUDE.FLS")))
  printf '\n%d files, %d bytes (MESSAGES.DAT %s MB); %d runs\n' "$2" "$input" "$1" "$runs"
  printf '%-14s %9s %20s %12s\n' program median "min to max" bytes
  for pair in "-ex -9" "-es -1"; do
    set -- $pair
    p=$(times "$pkzip" -A "$1" "$work/OUT.QWK" "@$dir/INCLUDE.FLS")
    ps=$(wc -c <"$work/OUT.QWK")  # the last run's archive
    z=$(times sh -c 'zip -q -j '"$2"' "$1" -@ <"$2"' sh "$work/OUT.ZIP" "$dir/INCLUDE.FLS")
    zs=$(wc -c <"$work/OUT.ZIP")
    pm=$(echo "$p" | median)
    zm=$(echo "$z" | median)
    printf '%-14s %9.3f %20s %12d\n' "PKZIP -A $1" "$(echo "$pm" | awk '{ print $1 / 1e6 }')" \
      "$(echo "$p" | range)" "$ps"
    printf '%-14s %9.3f %20s %12d\n' "zip $2" "$(echo "$zm" | awk '{ print $1 / 1e6 }')" \
      "$(echo "$z" | range)" "$zs"
    echo "$pm $zm $ps $zs" |
      awk '{ printf "  PKZIP/zip: time %.2fx, size %+.2f %%\n", $1 / $2, ($3 - $4) * 100 / $4 }'
  done
done
