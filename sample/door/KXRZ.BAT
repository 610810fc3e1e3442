#!/bin/sh
# Receives the caller's reply packet with Zmodem (rz of lrzsz) into the
# current directory, which the door has made its work directory.
#
# The door runs it as:  KXRZ.BAT <port>
#   <port>  the COM port number: the line is the device in $KORVEX_COM<n>
#           (else /dev/ttyS<n-1>); or a device path; or fd:N, a line the
#           door holds open as descriptor N, which this script inherits.
# rz runs restricted: a sent name with a directory part or ".." is refused,
# so nothing is stored outside the current directory, and an existing file
# is never overwritten. The exit status is 0 only when a file arrived.

port=$1
if [ -z "$port" ]; then
  echo "usage: KXRZ.BAT port" >&2
  exit 2
fi

case $port in
  0)
    echo "KXRZ.BAT: the session has no COM port" >&2
    exit 2
    ;;
  [1-9])
    eval "line=\${KORVEX_COM$port:-}"
    [ -n "$line" ] || line=/dev/ttyS$((port - 1))
    ;;
  *) line=$port ;;
esac

# Runs rz on the line and returns its status.
receive() {
  case $line in
    fd:*)
      fd=${line#fd:}
      case $fd in
        '' | *[!0-9]*) echo "KXRZ.BAT: not a descriptor: $line" >&2; return 2 ;;
      esac
      # sh reaches descriptors 0 to 9 only; bash, or /dev/fd, reaches the rest.
      if [ "$fd" -le 9 ]; then
        rz -b -R <&"$fd" >&"$fd"
      elif command -v bash >/dev/null 2>&1; then
        bash -c 'exec rz -b -R <&"$1" >&"$1"' bash "$fd"
      else
        rz -b -R <"/dev/fd/$fd" >"/dev/fd/$fd"
      fi
      ;;
    *)
      rz -b -R <"$line" >"$line"
      ;;
  esac
}

# rz also ends with 0 when it refused every file offered, so success is
# judged by a new file in the directory (rz never overwrites one here).
files_here() {
  ls -A | wc -l
}

before=$(files_here)
receive
status=$?
[ "$status" -eq 0 ] || exit "$status"
if [ "$(files_here)" -le "$before" ]; then
  echo "KXRZ.BAT: no file was received" >&2
  exit 1
fi
exit 0
