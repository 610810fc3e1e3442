#!/bin/sh
# Receives the caller's reply packet with Ymodem (rz of lrzsz) into the
# current directory, which the door has made its work directory.
#
# The door runs it as:  KXRY.BAT <port>
#   <port>  the COM port number: the line is the device in $KORVEX_COM<n>
#           (else /dev/ttyS<n-1>); or a device path; or fd:N, a line the
#           door holds open as descriptor N, which this script inherits.
# rz runs restricted: a sent name with a directory part or ".." is refused.
# The exit status is the transfer's: 0 only when a file arrived.

port=$1
if [ -z "$port" ]; then
  echo "usage: KXRY.BAT port" >&2
  exit 2
fi

case $port in
  [1-9])
    eval "line=\${KORVEX_COM$port:-}"
    [ -n "$line" ] || line=/dev/ttyS$((port - 1))
    ;;
  *) line=$port ;;
esac

case $line in
  fd:*)
    fd=${line#fd:}
    case $fd in
      '' | *[!0-9]*) echo "KXRY.BAT: not a descriptor: $line" >&2; exit 2 ;;
    esac
    exec rz --ymodem -b -R <&"$fd" >&"$fd"
    ;;
  *)
    exec rz --ymodem -b -R <"$line" >"$line"
    ;;
esac
