#!/usr/bin/env bash
# Boots one guest of a chosen shape, with a firmware UUID of its own where given, and records it
# with the native qcpu-record as root: the profile that a machine of that shape and UUID gives,
# for the checks of machines that change between two recordings (same_machine.sh). No Wine.
#
#   record.sh --sockets S --cores C --threads T [--cpu MODEL] [--uuid UUID] [--name HOST] --out FILE
#
# The emulator's -uuid sets the System Information's UUID; --name sets the profile's host
# (the guest's host name). Status 0 when FILE holds the profile; 1 when the guest or the recorder
# failed (said on standard error); 2 for bad arguments.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab.sh
. "$here/lab.sh"

bad() { echo "record.sh: $*" >&2; exit 2; }
count() { [[ $2 =~ ^[1-9][0-9]{0,3}$ ]] || bad "$1 must be a whole number from 1, not '$2'"; }
cpu=qemu64 sockets='' cores='' threads='' uuid='' name=lab out=''
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || bad "$1 needs a value"
  case $1 in
    --cpu) [[ $2 =~ ^[A-Za-z0-9_.-]+$ ]] || bad "unknown CPU model '$2'"; cpu=$2 ;;
    --sockets) count "$1" "$2"; sockets=$2 ;;
    --cores) count "$1" "$2"; cores=$2 ;;
    --threads) count "$1" "$2"; threads=$2 ;;
    --uuid)
      [[ $2 =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]] ||
        bad "--uuid takes a UUID in lower case, not '$2'"
      uuid=$2 ;;
    --name) [[ $2 =~ ^[A-Za-z0-9][A-Za-z0-9.-]{0,62}$ ]] || bad "--name takes a host name, not '$2'"; name=$2 ;;
    --out) out=$2 ;;
    *) bad "unknown option '$1'" ;;
  esac
  shift 2
done
[ -n "$sockets" ] && [ -n "$cores" ] && [ -n "$threads" ] && [ -n "$out" ] ||
  bad "--sockets, --cores, --threads and --out are required"
reason=$(lab_can_run) || { echo "record.sh: the lab cannot run here: $reason" >&2; exit 1; }
native=${QCPU_NATIVE_DIR:-$lab_root/build/native}
[ -f "$native/qcpu-record" ] || { echo "record.sh: $native/qcpu-record is not built" >&2; exit 1; }
total=$((sockets * cores * threads))

lab_image || { echo "record.sh: the guest's image could not be made" >&2; exit 1; }
job=$(lab_job record) || exit 1
trap 'rm -rf "$job"' EXIT
native=$(cd "$native" && pwd -P)
printf '%s=%q\n' NATIVE "$native" GUEST_NAME "$name" >>"$job/params"
printf '%s\n' "$native" >"$job/visible"
status=0
lab_boot "$job" "$((300 + 8 * total))" 512 -cpu "$cpu,-smap" \
  -smp "$total,sockets=$sockets,cores=$cores,threads=$threads" ${uuid:+-uuid "$uuid"} ||
  status=$?
case $status in
  0) ;;
  2) echo "record.sh: the emulator refuses this machine" >&2; exit 2 ;;
  *) echo "record.sh: the guest failed or did not finish (status $status)" >&2; exit 1 ;;
esac
if [ "$(cat "$job/status")" != 0 ] || [ "$(cat "$job/out/record-native.status" 2>/dev/null)" != 0 ]; then
  cat "$job/out/record-native.err" >&2 2>/dev/null
  echo "record.sh: the recorder failed in the guest" >&2
  exit 1
fi
cp "$job/out/record-native.out" "$out"
