#!/bin/sh
# The sysop documentation's commands, run as written. Every code block of
# docs/*.md, README.md and the manual pages (docs/man/*.scd) that holds a
# command line carries a marker in the line before it (an HTML comment,
# invisible on the page; in a manual page a comment line "; runs-in-test"):
#
#   <!-- runs-in-test -->                  run here, must end with status 0
#   <!-- runs-in-test: NAME=VALUE ... -->  run with these settings (below)
#   <!-- not-in-test: REASON -->           shown, never run
#
# A block with a command line and no marker fails the test, so a command
# added to the docs is either run here or says why it cannot be.
#
# The blocks run in a private mount and network namespace: /srv and /tmp
# are empty tmpfs and /usr a private overlay, so /srv/bbs/c,
# /srv/korvex-try, /tmp/board, the package's paths under /usr and the
# prefix /usr/local are the docs' own paths and nothing of the machine is
# touched; the network has its own loopback, so port 2323 is free. The
# build is installed there first, with `cmake --install BUILD --prefix
# /usr/local` and again with `--prefix /usr` (the Debian package's layout),
# and PATH is /usr/local/bin, /usr/bin, then BUILD/bin (for programs that
# are not installed) and the system's. Blocks run from a directory that
# stands for the source tree (sample/, scripts/ and build/ lead to the real
# ones), in the order of the files below, each under `sh -e -x` within 30
# seconds. The whole run takes about 20 seconds.
#
# Settings of a marker (shell words):
#   PCBDOOR=...   the sysop's keys typed ahead for the door
#   before=CMD    run first (what the sysop did beforehand, for example
#                 writing NODE2.CFG)
#   dir=DIR       the directory the block starts in
#   after=CMD     must succeed after the block (what the page promises of
#                 it, for example that it left another board as it was)
#   expect=TEXT   the block's output must hold TEXT
#   status=N      the exit status the block must end with (default 0)
#   keys=CMD      run on a pseudo-terminal of 80 x 25 whose keys CMD prints
#   background=1  a server: started and left running for the blocks after
#                 it (stopped at the end of its file); the block's port must
#                 listen within 10 seconds (port=N)
#
# Not run (each marked so where it stands, with its reason):
#   README.md             ./scripts/run-sample, ./scripts/test: the set-up,
#                         which .ci/run runs on a clean clone
#   docs/quick-start.md   ./scripts/install-deps, ./scripts/package and
#                         apt install of the package (the network, the
#                         system's own /usr); cmake -S/--build/--install of
#                         the tree (this test installs its build the same
#                         way instead)
#   docs/telnet-host.md   adduser, chown, the systemd units' copy,
#                         systemctl (a system user and a service manager;
#                         tests/telnet_host_test.cpp runs the units' command
#                         under systemd-socket-activate)
#   docs/archivers-and-transfers.md  the PKZIP and PKUNZIP synopses
#   docs/troubleshooting.md          what the check prints
# A modem is never needed: the door scripts that name /dev/ttyS0 run on the
# sample board, whose PCBOARD.SYS describes a local call.
#
#   docs_commands_test.sh SOURCE_DIR BIN_DIR
#
# Exits 77 (skipped) when no private mount namespace can be made.
set -u
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
build=$(dirname "$bin")

if [ -z "${KORVEX_DOCS_NAMESPACE:-}" ]; then
  for how in "-m -n" "-r -m -n"; do
    # shellcheck disable=SC2086
    if unshare $how true 2>/dev/null; then
      KORVEX_DOCS_NAMESPACE=1 exec unshare $how sh "$0" "$@"
    fi
  done
  echo "no private mount namespace (unshare -m -n): skipped"
  exit 77
fi

# /tmp is private too (the manual pages write /tmp/board); all scratch
# files live there and go with the namespace. A source tree or build under
# /tmp (a CI clone, say) is bound back into the new /tmp at its own path.
keep=""
for dir in "$src" "$build"; do
  case "$dir" in /tmp/*) keep="$keep $dir" ;; esac
done
if [ -n "$keep" ]; then
  old=/mnt/korvex-docs-old-tmp
  if ! mount -t tmpfs tmpfs /mnt || ! mkdir -p "$old" || ! mount --bind /tmp "$old"; then
    echo "cannot keep the tree under /tmp in view: skipped"
    exit 77
  fi
fi
if ! mount -t tmpfs tmpfs /tmp; then
  echo "cannot mount a tmpfs over /tmp: skipped"
  exit 77
fi
for dir in $keep; do
  mkdir -p "$dir" && mount --bind "$old/${dir#/tmp/}" "$dir" || {
    echo "cannot bind $dir back into the private /tmp: skipped"
    exit 77
  }
done
tmp=$(mktemp -d /tmp/korvex-docs.XXXXXX)
cleanup() {
  stop_servers
  cd /
  umount -l /usr 2>/dev/null
}
servers=""
stop_servers() {
  for pid in $servers; do
    kill -- "-$pid" 2>/dev/null
  done
  servers=""
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The namespace's loopback starts down; the socat examples listen on it.
ip link set lo up || { echo "cannot bring up the loopback (ip, from iproute2): skipped"; exit 77; }
mkdir -p /srv "$tmp/usr" "$tmp/usr-local" "$tmp/tree"
if ! mount -t tmpfs tmpfs /srv; then
  echo "cannot mount a tmpfs over /srv: skipped"
  exit 77
fi
# /usr under a private overlay takes both installs; without overlays only
# /usr/local gets one, over a scratch directory.
prefixes="/usr/local /usr"
if ! mount -t tmpfs tmpfs "$tmp/usr" || ! mkdir "$tmp/usr/upper" "$tmp/usr/work" ||
  ! mount -t overlay overlay -o "lowerdir=/usr,upperdir=$tmp/usr/upper,workdir=$tmp/usr/work" /usr; then
  echo "no overlay over /usr: the package's paths under /usr are missing"
  prefixes=/usr/local
  mount --bind "$tmp/usr-local" /usr/local || exit 77
fi
export PATH="/usr/local/bin:/usr/bin:$bin:/bin:/usr/sbin:/sbin"
export HOME="$tmp/home"
mkdir -p "$HOME"
# A sysop's fresh shell: none of the door's variables set.
for var in $(env | sed -n 's/^\(KORVEX_[A-Za-z0-9_]*\)=.*/\1/p'); do unset "$var"; done
unset PCBDOOR BOARD CALL NODES LINE_FD
for prefix in $prefixes; do
  cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || {
    cat "$tmp/install.log"
    echo "FAIL: cmake --install $build --prefix $prefix"
    exit 1
  }
done
for name in sample scripts; do ln -s "$src/$name" "$tmp/tree/$name"; done
ln -s "$build" "$tmp/tree/build"

# Splits a doc into its code blocks: for each one BLOCKS/N.sh (the text,
# without the indent) and BLOCKS/N.info (file, line, marker, settings).
extract() {
  awk -v out="$2" -v doc="$1" -v scd="$3" '
    function flush() {
      if (n == 0) return
      while (n > 0 && body[n] ~ /^[ \t]*$/) n--
      count++
      f = out "/" count
      for (i = 1; i <= n; i++) {
        if (scd) gsub(/\\\\/, "\\", body[i])
        print body[i] > (f ".sh")
      }
      close(f ".sh")
      printf "%s\t%d\t%s\t%s\n", doc, start, kind, opts > (f ".info")
      close(f ".info")
      n = 0; kind = ""; opts = ""
    }
    function mark(line) {
      sub(/^[ \t]*(<!--|;)[ \t]*/, "", line); sub(/[ \t]*-->[ \t]*$/, "", line)
      kind = line; opts = ""
      if (index(line, ":") > 0) {
        kind = substr(line, 1, index(line, ":") - 1)
        opts = substr(line, index(line, ":") + 1)
        sub(/^[ \t]+/, "", opts)
      }
      marked = NR
    }
    BEGIN { count = 0; n = 0; fence = 0; prevblank = 1 }
    fence {
      if ($0 ~ /^[ \t]*```/) { fence = 0; flush(); prevblank = 0; next }
      body[++n] = $0; next
    }
    /^[ \t]*```/ { flush(); fence = 1; start = NR; if (marked == 0) kind = ""; marked = 0; next }
    indent && /^([ \t]*$|    |\t)/ {
      line = $0
      if (line !~ /^[ \t]*$/) line = substr(line, indent + 1)
      body[++n] = line; next
    }
    indent { indent = 0; flush() }
    /^[ \t]*(<!--|;)[ \t]*(runs-in-test|not-in-test)/ { mark($0); prevblank = 1; next }
    prevblank && /^(    |\t)/ {
      match($0, /^[ \t]+/); indent = RLENGTH; start = NR
      if (marked == 0) kind = ""
      marked = 0
      body[++n] = substr($0, indent + 1); next
    }
    /^[ \t]*$/ { prevblank = 1; next }
    { prevblank = 0
      if (marked) { printf "%s:%d: a marker with no code block after it\n", doc, marked > "/dev/stderr"; marked = 0; kind = "" } }
    END { flush() }
  ' "$1"
}

# Whether a block holds a command line: a line whose first word, after
# variable settings and sudo, names a program of the door or a command a
# sysop types to set it up.
has_command() {
  awk '
    { sub(/^[ \t]*(\$[ \t]+)?/, "")
      if ($0 ~ /^#/) next
      for (i = 1; i <= NF && ($i ~ /^[A-Za-z_][A-Za-z0-9_]*=/ || $i == "sudo"); i++) ;
      if (i > NF) next
      w = $i; sub(/^\.\//, "", w)
      if (w ~ /^(korvex|korvex-node|kxadd|kxdel|kxsysm|mksample|PKZIP|PKUNZIP|cd|cp|cmake|socat|telnet|systemctl|adduser|chown|apt|apt-get|dpkg|man|journalctl|unzip|exec|sh|scripts\/.*|build\/bin\/.*|\/usr\/.*bin\/.*)$/) found = 1
    }
    END { exit !found }
  ' "$1"
}

# Waits up to 10 seconds for a TCP port to listen.
wait_listen() {
  hex=$(printf '%04X' "$1")
  i=0
  while [ $i -lt 100 ]; do
    grep -q ":$hex [0-9A-F:]* 0A " /proc/net/tcp /proc/net/tcp6 2>/dev/null && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Runs one marked block; its output goes to LOG.
run_block() {
  script=$1 opts=$2 log=$3
  (
    PCBDOOR="" before="" after="" dir="" expect="" status=0 keys="" background="" port=""
    eval "$opts"
    [ -n "$PCBDOOR" ] && export PCBDOOR
    cd "$tmp/tree" || exit 1
    if [ -n "$before" ]; then sh -e -c "$before" >>"$log" 2>&1 || { echo "before: $before failed" >>"$log"; exit 1; }; fi
    if [ -n "$dir" ]; then cd "$dir" || exit 1; fi
    if [ -n "$background" ]; then
      setsid sh -e -x "$script" >>"$log" 2>&1 </dev/null &
      echo "$!" >"$tmp/server.pid"
      wait_listen "$port" || { echo "nothing listens on port $port" >>"$log"; exit 1; }
      exit 0
    fi
    if [ -n "$keys" ]; then
      sh -c "$keys" | timeout 30 script -qec "stty rows 25 cols 80; sh -e -x '$script'" /dev/null >>"$log" 2>&1
    else
      timeout 30 sh -e -x "$script" >>"$log" 2>&1 </dev/null
    fi
    got=$?
    [ "$got" -eq "$status" ] || { echo "exit status $got, not $status" >>"$log"; exit 1; }
    if [ -n "$expect" ] && ! tr -d '\r' <"$log" | grep -qF -- "$expect"; then
      echo "the output holds no \"$expect\"" >>"$log"
      exit 1
    fi
    if [ -n "$after" ] && ! (cd "$tmp/tree" && sh -e -c "$after") >>"$log" 2>&1; then
      echo "after: $after failed" >>"$log"
      exit 1
    fi
    exit 0
  )
}

ran=0
done_docs=""
skipped=0
for doc in docs/quick-start.md docs/running-on-linux.md docs/configuration.md \
  docs/troubleshooting.md docs/conference-tools.md docs/system-manager.md \
  docs/archivers-and-transfers.md docs/telnet-host.md README.md \
  $(cd "$src" && ls docs/*.md docs/man/*.scd); do
  case " $done_docs " in *" $doc "*) continue ;; esac
  done_docs="$done_docs $doc"
  [ -f "$src/$doc" ] || continue
  blocks="$tmp/blocks/$(echo "$doc" | tr / _)"
  mkdir -p "$blocks"
  case "$doc" in *.scd) scd=1 ;; *) scd="" ;; esac
  (cd "$src" && extract "$doc" "$blocks" "$scd") 2>"$tmp/extract.err"
  if [ -s "$tmp/extract.err" ]; then
    fail "$(cat "$tmp/extract.err")"
  fi
  n=1
  while [ -f "$blocks/$n.info" ]; do
    IFS='	' read -r file line kind opts <"$blocks/$n.info"
    where="$file:$line"
    case "$kind" in
      runs-in-test)
        log="$blocks/$n.log"
        if run_block "$blocks/$n.sh" "$opts" "$log"; then
          echo "ok   $where"
          [ -f "$tmp/server.pid" ] && servers="$servers $(cat "$tmp/server.pid")" && rm -f "$tmp/server.pid"
          ran=$((ran + 1))
        else
          fail "$where: the block did not run as written"
          sed 's/^/    | /' "$blocks/$n.sh"
          tail -n 30 "$log" | sed 's/^/    > /'
        fi
        ;;
      not-in-test)
        echo "skip $where: $opts"
        skipped=$((skipped + 1))
        ;;
      *)
        if has_command "$blocks/$n.sh"; then
          fail "$where: a command block without a runs-in-test or not-in-test marker"
          sed 's/^/    | /' "$blocks/$n.sh"
        fi
        ;;
    esac
    n=$((n + 1))
  done
  stop_servers
done

echo "$ran blocks ran, $skipped not runnable here, $failures failed"
[ "$failures" -eq 0 ]
