#!/bin/sh
# --help of the scripts a sysop or developer runs first: usage on standard
# output, exit 0, and nothing else done. The scripts run on a PATH that holds
# only what printing the usage needs (sh, cat, dirname), so a script that
# went on to install, configure or build would fail on a missing command.
scripts=${1:?usage: scripts_help_test.sh SCRIPTS-DIR}
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
for tool in sh cat dirname; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
failures=0
for script in build run-sample package check-package; do
  for option in --help -h; do
    out=$(PATH="$bin" "$bin/sh" "$scripts/$script" "$option" 2>&1)
    status=$?
    case "$status:$out" in
      0:usage:*) ;;
      *)
        echo "scripts/$script $option: exit $status, said: $out" >&2
        failures=$((failures + 1))
        ;;
    esac
  done
done
[ "$failures" -eq 0 ]
