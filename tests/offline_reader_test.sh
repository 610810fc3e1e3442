#!/bin/sh
# A real offline reader against the door: the sample board's packet is read
# in MultiMail (driven in tmux), a reply is written there, and the reply
# packet MultiMail makes is posted by the door's upload. Then a packet whose
# last message has no text: MultiMail lists it, and shows every conference
# with the count the door's summary gave.
#
#   offline_reader_test.sh BIN_DIR
#
# Exits 77 (skipped) when MultiMail or tmux is not installed.
set -u
bin=$(cd "$1" && pwd)
command -v mm >/dev/null 2>&1 || { echo "MultiMail (mm) not installed"; exit 77; }
command -v tmux >/dev/null 2>&1 || { echo "tmux not installed"; exit 77; }

tmp=$(mktemp -d /tmp/korvex-reader.XXXXXX)
session="korvex-reader-$$"
export TMUX_TMPDIR="$tmp"
cleanup() {
  tmux kill-server >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tmux capture-pane -p -t "$session" 2>/dev/null
  for log in "$board"/KORVEX/*.log; do
    [ -f "$log" ] && { echo "--- $log:"; cat -v "$log" | tail -40; }
  done
  [ -n "${KEEP:-}" ] && trap - EXIT; exit 1
}

# Waits up to 10 seconds for a text on the reader's screen.
wait_for() {
  i=0
  while [ $i -lt 100 ]; do
    tmux capture-pane -p -t "$session" 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  fail "the reader's screen never showed \"$1\""
}

keys() {
  tmux send-keys -t "$session" "$@"
  sleep 0.4
}

board="$tmp/board"
"$bin/mksample" "$board" >/dev/null || fail "mksample"
export KORVEX_DRIVE_C="$board"
export PATH="$bin:$PATH"

# The sysop downloads in a local session; the packet lands in C:\QWK\.
(cd "$board/KORVEX" && PCBDOOR="D;Y;Q" korvex LOCAL </dev/null >download.log 2>&1) ||
  fail "download run"
packet="$board/QWK/KORVEXBB.QWK"
[ -f "$packet" ] || fail "no packet in $board/QWK"

cat >"$tmp/editor" <<'EOF'
#!/bin/sh
# Stands in for the caller's editor: writes the reply's text.
for file; do :; done
sleep 1
printf 'Reply written offline in MultiMail.\n' >"$file"
EOF
chmod +x "$tmp/editor"

# Starts MultiMail in the tmux session $session on the packet $2, with a
# home of its own ($tmp/$1); reply packets go where LOCALREP of $board looks.
start_reader() {
  home="$tmp/$1"
  mkdir -p "$home/mmail/up" "$home/mmail/save"
  cat >"$home/.mmailrc" <<EOF
Version: 0.52
UserName: SYSOP
mmHomeDir: $home/mmail
TempDir: $home/mmail
PacketDir: $board/QWK
ReplyDir: $board/QWK
SaveDir: $home/mmail/save
editor: $tmp/editor
UseColors: No
UseTaglines: No
Mouse: No
zipUncompressCommand: unzip -joLq
zipCompressCommand: zip -jkq
EOF
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "HOME='$home' TERM=xterm mm '$2'; sleep 600" || fail "tmux"
}
start_reader home "$packet"

# The welcome screen, then the offer of bulletins and new files.
wait_for "Welcome to the Korvex sample board"
keys q
wait_for "View bulletins / new files?"
keys n

# Every conference of the packet is an area with its name and count.
wait_for "Active Areas"
screen=$(tmux capture-pane -p -t "$session")
for area in "MAIN BOARD" "GENERAL" "PROGRAMMING"; do
  echo "$screen" | grep -qF "$area" || fail "area $area not listed"
done
echo "$screen" | grep -q "GENERAL  *3  *3" || fail "GENERAL does not hold 3 new messages"

# Read the first message of GENERAL and answer it.
keys Down Down Enter
wait_for "Unread in GENERAL"
wait_for "Private note"
keys Enter
wait_for "First post in general chat."
keys r
wait_for "Reply goes to area:"
keys Enter
wait_for "Re: Hello"
keys Enter
wait_for "Make letter private?"
keys Enter
sleep 2
keys q
wait_for "Unread in GENERAL"
keys q
wait_for "Active Areas"
keys q
wait_for "Thanks for trying the Korvex sample board."
keys q
i=0
while [ $i -lt 100 ] && ! ls "$board/QWK" | grep -qi '^korvexbb\.rep$'; do
  sleep 0.1
  i=$((i + 1))
done
ls "$board/QWK" | grep -qi '^korvexbb\.rep$' || fail "MultiMail wrote no reply packet"

# The door takes the reply packet from C:\QWK\ and posts the reply.
(cd "$board/KORVEX" && PCBDOOR="U;Q" korvex LOCAL </dev/null >upload.log 2>&1) ||
  fail "upload run"
general="$board/PCB/CONF1/MSGS"
grep -qaF "Reply written offline in MultiMail." "$general" ||
  fail "the reply's text is not in GENERAL's message base"
grep -qaF "Re: Hello" "$general" || fail "the reply's subject is not in GENERAL's message base"
tmux kill-session -t "$session" >/dev/null 2>&1

# A fresh sample board. The sysop's reply packet holds a reply without text
# to PROGRAMMING, the packet's last conference, then one with a line to
# GENERAL (a header block that is the file's last is no reply); one session
# uploads it and downloads, so the packet ends with the message without text.
board="$tmp/board2"
"$bin/mksample" "$board" >/dev/null || fail "mksample"
export KORVEX_DRIVE_C="$board"
field() { printf '%-*.*s' "$1" "$1" "$2"; }
reply_header() { # conference, subject, blocks
  printf ' '
  field 7 "$1"; field 8 12-24-26; field 5 10:00; field 25 ALL; field 25 SYSOP
  field 25 "$2"; field 12 ""; field 8 " 0"; field 6 " $3"
  printf '\341'
  field 5 ""
}
mkdir "$tmp/rep"
{
  field 128 KORVEXBB
  reply_header 2 "Nothing more to say" 1
  reply_header 1 "One more thing" 2
  field 128 "Said in one line."
} >"$tmp/rep/KORVEXBB.MSG"
(cd "$tmp/rep" && zip -qj "$board/QWK/KORVEXBB.REP" KORVEXBB.MSG) || fail "zip of the reply packet"
(cd "$board/KORVEX" && PCBDOOR="U;D;Y;Q" korvex LOCAL </dev/null >empty.log 2>&1) ||
  fail "upload and download run"
packet="$board/QWK/KORVEXBB.QWK"
[ -f "$packet" ] || fail "no packet in $board/QWK"

# The door's conference lines, as "number taken".
tr '\r' '\n' <"$board/KORVEX/empty.log" | sed 's/\x1b\[[0-9;]*[A-Za-z]//g; s/\x1b.//g' |
  grep -E '^[ YA]  [ 0-9]{3}[0-9]  [^ ]' | awk '{ print substr($0, 4, 4) + 0, $NF }' >"$tmp/summary"
[ "$(wc -l <"$tmp/summary")" -eq 3 ] || fail "the door did not show three conference lines"
grep -qx "2 4" "$tmp/summary" || fail "the door did not pack 4 messages of PROGRAMMING"

session="korvex-reader-empty-$$"
start_reader home2 "$packet"
wait_for "Welcome to the Korvex sample board"
keys q
wait_for "View bulletins / new files?"
keys n
wait_for "Active Areas"
# Each area's line: frame, number, name, total, unread, frame.
screen=$(tmux capture-pane -p -t "$session" | sed 's/^[^ ]*//; s/[^ ]*$//')
while read -r number taken; do
  total=$(echo "$screen" | awk -v n="$number" '$1 == n { print $(NF - 1) }')
  [ "$total" = "$taken" ] ||
    fail "conference $number: MultiMail shows ${total:-no area}, the door packed $taken"
done <"$tmp/summary"

# PROGRAMMING lists the message without text.
keys Down Down Down Enter
wait_for "Unread in PROGRAMMING"
wait_for "Nothing more to say"
echo "ok: packet read in MultiMail, its reply posted by the door; a last message without text listed"
