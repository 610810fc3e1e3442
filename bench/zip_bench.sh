#!/bin/sh
# Packs a packet-sized set of files with the PKZIP stand-in and with Info-ZIP
# zip at matching levels (-ex against -9, -es against -1) and prints the best
# time of several runs and the archive sizes. A benchmark, not a test.
#
#   bench/zip_bench.sh [BUILD_DIR [MEGABYTES [RUNS]]]    (default: build 5 5)
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
megabytes=${2:-5}
runs=${3:-5}
pkzip=$build/bin/PKZIP
[ -x "$pkzip" ] || { echo "no $pkzip: build first" >&2; exit 2; }
command -v zip >/dev/null || { echo "Info-ZIP zip is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# MESSAGES.DAT as a packet holds it: 128-byte blocks, a header block and text
# blocks of words from a small vocabulary, lines ended by the 0xE3 mark.
LC_ALL=C awk -v size=$((megabytes * 1048576)) '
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
}' >"$work/MESSAGES.DAT"
head -c 40000 /dev/urandom >"$work/001.NDX"
printf 'My Board\r\nSomewhere\r\n555-1212\r\nSysop\r\n' >"$work/CONTROL.DAT"
head -c 2004 /dev/zero >"$work/MYBBS.PNT"
for f in MESSAGES.DAT 001.NDX CONTROL.DAT MYBBS.PNT; do echo "$work/$f"; done >"$work/INCLUDE.FLS"
input=$(cat "$work"/MESSAGES.DAT "$work"/001.NDX "$work"/CONTROL.DAT "$work"/MYBBS.PNT | wc -c)

now() { date +%s.%N; }

# best_of COMMAND...: the shortest wall time of $runs runs, in seconds.
best_of() {
  best=
  i=0
  while [ "$i" -lt "$runs" ]; do
    rm -f "$work/OUT.QWK" "$work/OUT.ZIP"
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    best=$(echo "$start $end ${best:-999999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    i=$((i + 1))
  done
  echo "$best"
}

printf 'input: %d bytes (MESSAGES.DAT %d MB and three small files), best of %d runs\n' \
  "$input" "$megabytes" "$runs"
printf '%-26s %10s %12s\n' "program" "seconds" "bytes"
for pair in "-ex -9" "-es -1"; do
  set -- $pair
  t=$(best_of "$pkzip" -A "$1" "$work/OUT.QWK" "@$work/INCLUDE.FLS")
  s=$(wc -c <"$work/OUT.QWK")
  printf '%-26s %10.3f %12d\n' "PKZIP -A $1" "$t" "$s"
  pt=$t ps=$s
  t=$(best_of sh -c 'cd "$1" && zip -q -j '"$2"' OUT.ZIP MESSAGES.DAT 001.NDX CONTROL.DAT MYBBS.PNT' \
    sh "$work")
  s=$(wc -c <"$work/OUT.ZIP")
  printf '%-26s %10.3f %12d\n' "zip $2" "$t" "$s"
  echo "$pt $t $ps $s" | awk '{ printf "  PKZIP/zip: time %.2fx, size %+.2f %%\n", $1 / $2, ($3 - $4) * 100 / $4 }'
done
