#!/bin/sh
# A real offline reader against the door: the sample board's packet is read
# in MultiMail (driven in tmux), a reply is written there, and the reply
# packet MultiMail makes is posted by the door's upload.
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

# MultiMail with its own home, reply packets written where LOCALREP looks.
home="$tmp/home"
mkdir -p "$home/mmail/up" "$home/mmail/save"
cat >"$tmp/editor" <<'EOF'
#!/bin/sh
# Stands in for the caller's editor: writes the reply's text.
for file; do :; done
sleep 1
printf 'Reply written offline in MultiMail.\n' >"$file"
EOF
chmod +x "$tmp/editor"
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
  "HOME='$home' TERM=xterm mm '$packet'; sleep 600" || fail "tmux"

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
echo "ok: packet read in MultiMail, its reply posted by the door"
