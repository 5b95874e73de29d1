#!/usr/bin/env bash
# The README's collection of Linux servers over ssh, tried on this machine: its lines, taken from
# between the README's ssh-collect markers and run as they stand, against an sshd of this test's
# own on 127.0.0.1 (local_sshd.sh: a free port, a host key and a user's key made for the run,
# host keys checked). The hosts file names this machine, a host that cannot be reached and names that
# must never reach a command. The profile brought back replays as qcpu's report here, the
# summary counts one machine, the copy on the host is gone, and the other names leave no file
# and run nothing. Skipped, with the reason, where ssh, sshd or sudo is missing, sudo asks for a
# password, or sshd cannot start or be logged into here.
#   ssh_collect.sh README NATIVE-BUILD-FOLDER
set -euo pipefail
readme=$1
native=$(cd "$2" && pwd)
umask 077  # the keys, the configurations and every folder of the run: this user's alone
work=$(mktemp -d)
# shellcheck source=local_sshd.sh
. "$(dirname "$0")/local_sshd.sh"
stop() {
  local_sshd_stop
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

local_sshd_require >"$work/why" || skip "$(cat "$work/why")"

# The README's lines, between its markers, without the code fence.
sed -n '/^<!-- ssh-collect: begin -->$/,/^<!-- ssh-collect: end -->$/p' "$readme" >"$work/block"
[ "$(grep -c '^<!-- ssh-collect' "$work/block")" -eq 2 ] &&
  [ "$(grep -c '^```' "$work/block")" -eq 2 ] ||
  fail "$readme: no code block, or more than one, between <!-- ssh-collect: begin --> and end"
grep -v -e '^<!-- ssh-collect' -e '^```' "$work/block" >"$work/collect.sh"

mkdir "$work/sshd" "$work/bin" "$work/tree"
status=0
local_sshd_start "$work/sshd" >"$work/why" || status=$?
case $status in
  0) ;;
  1) skip "$(cat "$work/why")" ;;
  *) fail "$(cat "$work/why")" ;;
esac
port=$sshd_port

# ssh as the README's reader has it set up: the port, the key and the known host key in an ssh
# configuration, here given by ssh and scp first on PATH. "unreachable" is 127.0.0.1 on port 1,
# where no sshd of this test listens and whose key is not known.
cat "$work/sshd/ssh_config" - >"$work/ssh_config" <<EOF
Host unreachable
  HostName 127.0.0.1
  Port 1
EOF
for tool in ssh scp; do
  # shellcheck disable=SC2016  # the variable is the wrapper's, expanded when it runs
  printf '#!/bin/sh\nexec "%s" -F "$SSH_COLLECT_CONFIG" "$@"\n' "$(command -v "$tool")" >"$work/bin/$tool"
  chmod 700 "$work/bin/$tool"
done
export SSH_COLLECT_CONFIG="$work/ssh_config"
export PATH="$work/bin:$PATH"

# The names that must reach no command: ssh options (-G alone of the characters of a name), a
# way out of profiles/, a shell's ';'.
cat >"$work/tree/hosts" <<EOF
# the servers, one a line
-oProxyCommand=touch $work/option-ran
-G
../outside
x;touch $work/semicolon-ran

unreachable
127.0.0.1
EOF
mkdir "$work/tree/build"
ln -s "$native" "$work/tree/build/native"
status=0
(cd "$work/tree" && timeout 180 bash "$work/collect.sh") >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "the README's loop: exit status $status; it said: $(cat "$work/err")"

for name in '-oProxyCommand=touch '"$work"'/option-ran' -G ../outside "x;touch $work/semicolon-ran"; do
  grep -qxF "skipped: '$name' is not a host name" "$work/err" || fail "'$name' not skipped by name"
done
grep -qxF "unreachable: not reached" "$work/err" || fail "no word of the host that was not reached"
for left in option-ran semicolon-ran tree/outside.profile; do
  [ ! -e "$work/$left" ] || fail "a name from the hosts file reached a command or a path: $left"
done
found=$(cd "$work/tree/profiles" && ls -A)
[ "$found" = 127.0.0.1.profile ] || fail "profiles/ holds '$found', not 127.0.0.1.profile alone"
[ -z "$(ls -A "$work/sshd/remote")" ] || fail "the copy on the host is left: $(ls -A "$work/sshd/remote")"

# The profile brought back is this machine's: it replays as qcpu's report here.
profile=$work/tree/profiles/127.0.0.1.profile
"$native/qcpu" >"$work/expected"
"$native/qcpu-replay" "$profile" >"$work/replayed" 2>"$work/replay.err" ||
  fail "qcpu-replay of the collected profile: status $?: $(cat "$work/replay.err")"
diff "$work/expected" "$work/replayed" || fail "the collected profile does not replay as qcpu's report"

# The summary, the loop's last line, counts one machine, as its JSON's totals say.
grep -q . "$work/out" || fail "the loop's summary printed nothing"
"$native/qcpu-replay" --summary --json "$work/tree/profiles" >"$work/summary.json"
machines=$(jq -r .totals.machines "$work/summary.json")
[ "$machines" = 1 ] || fail "the summary counts '$machines' machines, not 1: $(jq -c .totals "$work/summary.json")"
echo "ssh collection over 127.0.0.1:$port: $(sed -n 4p "$work/replayed");" \
  "the summary counts 1 machine; 4 names skipped, 1 host not reached"
