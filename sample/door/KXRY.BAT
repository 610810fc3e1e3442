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
  0)
    echo "KXRY.BAT: the session has no COM port" >&2
    exit 2
    ;;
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
    # sh reaches descriptors 0 to 9 only; bash, or /dev/fd, reaches the rest.
    if [ "$fd" -le 9 ]; then
      exec rz --ymodem -b -R <&"$fd" >&"$fd"
    elif command -v bash >/dev/null 2>&1; then
      exec bash -c 'exec rz --ymodem -b -R <&"$1" >&"$1"' bash "$fd"
    else
      exec rz --ymodem -b -R <"/dev/fd/$fd" >"/dev/fd/$fd"
    fi
    ;;
  *)
    exec rz --ymodem -b -R <"$line" >"$line"
    ;;
esac
