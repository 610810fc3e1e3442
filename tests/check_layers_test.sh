#!/bin/sh
# scripts/check-layers on small source trees: a clean tree passes; every way
# of naming a higher layer's header from a data file, a terminal file or a
# tool is refused; test files may use the test support, and the door
# harness only from the session up.
checker=${1:?usage: check_layers_test.sh CHECK-LAYERS}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0

# tree_with FILE LINE: a fresh tree whose FILE holds LINE.
tree_with() {
  rm -rf "$tree"/*
  for d in platform userfile boardfiles doorfiles door/terminal door/session \
    door/packet door/replies door/dialogues conftools sysmgr tools; do
    mkdir -p "$tree/$d"
  done
  echo '#include "platform/files.h"' >"$tree/boardfiles/base.cpp"
  echo '#include "boardfiles/base.h"' >"$tree/door/session/door.cpp"
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "$2" >>"$tree/$1"
}

# expect CODE FILE LINE
expect() {
  tree_with "$2" "$3"
  sh "$checker" "$tree" >/dev/null 2>&1
  got=$?
  if [ "$got" != "$1" ]; then
    echo "FAIL: $2 with '$3' gave $got, expected $1"
    failures=$((failures + 1))
  fi
}

expect 0 door/packet/scan.cpp '#include "door/session/door.h"'
expect 1 boardfiles/base_test.cpp '#include "door/session/door.h"'
expect 1 door/terminal/output_test.cpp '#include "testsupport/door_harness.h"'
expect 0 boardfiles/base_test.cpp '#include "testsupport/board_writer.h"'
expect 0 door/session/board_data_test.cpp '#include "testsupport/door_harness.h"'
expect 1 door/session/board_data_test.cpp '#include "door/packet/scan.h"'
expect 0 sysmgr/kxsysm_test.cpp '#include "testsupport/pty_process.h"'
expect 0 doorfiles/user.cpp '#include "userfile/user_file.h"'
expect 0 sysmgr/main.cpp '#include "doorfiles/door_config.h"'
expect 1 boardfiles/base.cpp '#include "door/session/door.h"'
expect 1 boardfiles/base.cpp '#include <door/session/door.h>'
expect 1 boardfiles/base.cpp '#  include "door/terminal/output.h"'
expect 1 boardfiles/base.cpp '#include "../session/door.h"'
expect 1 boardfiles/more/deep.cpp '#include "door/session/door.h"'
expect 1 doorfiles/user.cpp '#include "boardfiles/base.h"'
expect 1 door/terminal/output.cpp '#include "door/session/door.h"'
expect 1 door/session/door.cpp '#include "door/packet/scan.h"'
expect 1 door/session/door.cpp '#include "testsupport/door_harness.h"'
expect 1 userfile/user_file.h '#include "doorfiles/door_config.h"'
expect 1 platform/files.h '#include "userfile/user_file.h"'
expect 1 conftools/tool.cpp '#include "door/session/door.h"'
expect 1 sysmgr/main.cpp '#include "door/terminal/output.h"'
expect 1 tools/pkzip.cpp '#include "boardfiles/base.h"'
expect 1 door/packet/packet_scan.cpp '#include "door/session/door.h"'
expect 1 door/packet/packet_scan.h '#include "door/replies/protocol.h"'
expect 0 door/packet/packet_scan.cpp '#include "boardfiles/message_base.h"'

[ "$failures" = 0 ] && echo "all cases as expected"
[ "$failures" = 0 ]
