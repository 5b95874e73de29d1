#!/usr/bin/env bash
# The README's collection of Linux servers over ssh, tried on this machine: its lines, taken from
# between the README's ssh-collect markers and run as they stand, against an sshd of this test's
# own on 127.0.0.1 (a free port, a host key and a user's key made for the run, host keys
# checked). The hosts file names this machine, a host that cannot be reached and names that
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
sshd_pid=
made_privsep=
stop() {
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  if [ -n "$made_privsep" ]; then
    rmdir /run/sshd 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

for tool in ssh scp ssh-keygen; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian package openssh-client)"
done
sshd=
for candidate in "$(command -v sshd || true)" /usr/sbin/sshd; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then
    sshd=$candidate
    break
  fi
done
[ -n "$sshd" ] || skip "sshd is not installed (Debian package openssh-server)"
command -v sudo >/dev/null || skip "sudo is not installed (Debian package sudo): the loop records with it"
sudo -n true 2>/dev/null || skip "sudo asks $(id -un) for a password: the loop records with sudo -n"

# The README's lines, between its markers, without the code fence.
sed -n '/^<!-- ssh-collect: begin -->$/,/^<!-- ssh-collect: end -->$/p' "$readme" >"$work/block"
[ "$(grep -c '^<!-- ssh-collect' "$work/block")" -eq 2 ] &&
  [ "$(grep -c '^```' "$work/block")" -eq 2 ] ||
  fail "$readme: no code block, or more than one, between <!-- ssh-collect: begin --> and end"
grep -v -e '^<!-- ssh-collect' -e '^```' "$work/block" >"$work/collect.sh"

user=$(id -un)
ssh-keygen -q -t ed25519 -N '' -C qcpu-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C qcpu-test-user -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
mkdir "$work/remote" "$work/bin" "$work/tree"

# Run as root, sshd needs its privilege-separation folder, which the service makes when it starts.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 755 /run/sshd
  made_privsep=1
fi

# start_sshd PORT: sshd on 127.0.0.1:PORT in the background, its own configuration only (no
# system file), a time bound of its own; succeeds once it listens. StrictModes is off because
# its files lie below the system's temporary folder, which everyone may write to and which
# sshd's strict modes refuse; the test's own folder is this user's alone (umask 077).
start_sshd() {
  cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1:$1
HostKey $work/host_key
PidFile none
AuthorizedKeysFile $work/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
UsePAM no
StrictModes no
SetEnv TMPDIR=$work/remote
Subsystem sftp internal-sftp
EOF
  timeout 300 "$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 100); do
    grep -q "Server listening on 127.0.0.1 port $1" "$work/sshd.log" && return 0
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sshd_pid" 2>/dev/null || true
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=
  return 1
}
port=
for _ in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 40000))
  if start_sshd "$candidate"; then
    port=$candidate
    break
  fi
  grep -q 'Address already in use' "$work/sshd.log" || break
done
[ -n "$port" ] || skip "sshd cannot start here: $(grep -v '^$' "$work/sshd.log" | tail -n 1)"

# ssh as the README's reader has it set up: the port, the key and the known host key in an ssh
# configuration, here given by ssh and scp first on PATH. "unreachable" is 127.0.0.1 on port 1,
# where no sshd of this test listens and whose key is not known.
printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d ' ' -f 1,2 "$work/host_key.pub")" >"$work/known_hosts"
cat >"$work/ssh_config" <<EOF
Host 127.0.0.1
  Port $port
Host unreachable
  HostName 127.0.0.1
  Port 1
Host *
  User $user
  IdentityFile $work/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  ServerAliveInterval 5
  ServerAliveCountMax 3
  LogLevel ERROR
EOF
for tool in ssh scp; do
  # shellcheck disable=SC2016  # the variable is the wrapper's, expanded when it runs
  printf '#!/bin/sh\nexec "%s" -F "$SSH_COLLECT_CONFIG" "$@"\n' "$(command -v "$tool")" >"$work/bin/$tool"
  chmod 700 "$work/bin/$tool"
done
export SSH_COLLECT_CONFIG="$work/ssh_config"
export PATH="$work/bin:$PATH"

remote_tmp=$(ssh -n -- 127.0.0.1 'printf %s "$TMPDIR"' 2>"$work/login.err") ||
  skip "sshd on 127.0.0.1:$port started but does not let $user in:" \
    "$(tail -n 1 "$work/login.err"); sshd: $(grep -v '^$' "$work/sshd.log" | tail -n 1)"
[ "$remote_tmp" = "$work/remote" ] || fail "the login's TMPDIR is '$remote_tmp', not the test's"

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
[ -z "$(ls -A "$work/remote")" ] || fail "the copy on the host is left: $(ls -A "$work/remote")"

# The profile brought back is this machine's: it replays as qcpu's report here.
profile=$work/tree/profiles/127.0.0.1.profile
"$native/qcpu" >"$work/expected"
"$native/qcpu-replay" "$profile" >"$work/replayed" 2>"$work/replay.err" ||
  fail "qcpu-replay of the collected profile: status $?: $(cat "$work/replay.err")"
diff "$work/expected" "$work/replayed" || fail "the collected profile does not replay as qcpu's report"

# The summary, the loop's last line, counts one machine; its CSV's totals row says so.
grep -q . "$work/out" || fail "the loop's summary printed nothing"
"$native/qcpu-replay" --summary --csv "$work/tree/profiles" | tr -d '\r' >"$work/summary.csv"
machines=$(awk -F , 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "machines") column = i }
  $1 == "TOTAL" { print $column }' "$work/summary.csv")
[ "$machines" = 1 ] || fail "the summary counts '$machines' machines, not 1: $(cat "$work/summary.csv")"
echo "ssh collection over 127.0.0.1:$port: $(sed -n 4p "$work/replayed");" \
  "the summary counts 1 machine; 4 names skipped, 1 host not reached"
