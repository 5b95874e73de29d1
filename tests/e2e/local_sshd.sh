# shellcheck shell=bash
# An sshd of one's own on 127.0.0.1, for the tests and the benchmark that collect over ssh
# (tests/e2e/ssh_collect.sh, tests/e2e/ansible_collect.sh, bench/collect), sourced by them: a
# free port, a host key and a user's key made for the run, host keys checked, no system file
# read. Everything lives in one folder that the caller makes, this user's alone (umask 077):
#
#   local_sshd_require               ssh, scp, ssh-keygen, sshd and sudo without a password;
#                                    prints why not and fails where one is missing
#   local_sshd_start FOLDER [SECONDS]
#                                    the keys and sshd on 127.0.0.1:$sshd_port, in the
#                                    background, ended after SECONDS (1200); prints why not and
#                                    fails (status 1) where it cannot start or be logged into,
#                                    or (status 2) where the login is not as made. Writes
#                                    FOLDER/ssh_config (ssh -F: the port, the key, the known
#                                    host key, batch mode) and FOLDER/known_hosts; a login's
#                                    TMPDIR is FOLDER/remote, which the caller checks is empty
#                                    at the end; FOLDER/cp is for the clients' control sockets
#   local_sshd_stop                  closes the masters left in FOLDER/cp, ends sshd, and takes
#                                    away the privilege-separation folder if it made it; call
#                                    it from the caller's EXIT trap, before removing FOLDER

sshd_bin=
sshd_dir=
sshd_pid=
sshd_port=
sshd_made_privsep=
sshd_seconds=1200

local_sshd_require() {
  local tool candidate
  for tool in ssh scp ssh-keygen; do
    command -v "$tool" >/dev/null || {
      echo "$tool is not installed (Debian package openssh-client)"
      return 1
    }
  done
  for candidate in "$(command -v sshd || true)" /usr/sbin/sshd; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
      sshd_bin=$candidate
      break
    fi
  done
  [ -n "$sshd_bin" ] || {
    echo "sshd is not installed (Debian package openssh-server)"
    return 1
  }
  command -v sudo >/dev/null || {
    echo "sudo is not installed (Debian package sudo): the recorder runs as root through it"
    return 1
  }
  sudo -n true 2>/dev/null || {
    echo "sudo asks $(id -un) for a password: the recorder runs with sudo -n"
    return 1
  }
}

# _local_sshd_listen PORT: sshd on 127.0.0.1:PORT, its own configuration only. StrictModes is
# off because its files lie below the system's temporary folder, which everyone may write to and
# which sshd's strict modes refuse; the folder itself is this user's alone.
_local_sshd_listen() {
  cat >"$sshd_dir/sshd_config" <<EOF
ListenAddress 127.0.0.1:$1
HostKey $sshd_dir/host_key
PidFile none
AuthorizedKeysFile $sshd_dir/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
UsePAM no
StrictModes no
MaxStartups 100:30:200
SetEnv TMPDIR=$sshd_dir/remote
Subsystem sftp internal-sftp
EOF
  timeout "$sshd_seconds" "$sshd_bin" -D -e -f "$sshd_dir/sshd_config" 2>"$sshd_dir/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 100); do
    grep -q "Server listening on 127.0.0.1 port $1" "$sshd_dir/sshd.log" && return 0
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sshd_pid" 2>/dev/null || true
  wait "$sshd_pid" 2>/dev/null || true
  sshd_pid=
  return 1
}

local_sshd_start() {
  sshd_dir=$1
  sshd_seconds=${2:-1200}
  local user candidate remote_tmp
  user=$(id -un)
  ssh-keygen -q -t ed25519 -N '' -C qcpu-test-host -f "$sshd_dir/host_key"
  ssh-keygen -q -t ed25519 -N '' -C qcpu-test-user -f "$sshd_dir/user_key"
  cp "$sshd_dir/user_key.pub" "$sshd_dir/authorized_keys"
  mkdir "$sshd_dir/remote" "$sshd_dir/cp"
  # Run as root, sshd needs its privilege-separation folder, which the service makes when it
  # starts.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd
    sshd_made_privsep=1
  fi
  for _ in 1 2 3 4 5; do
    candidate=$((20000 + RANDOM % 40000))
    if _local_sshd_listen "$candidate"; then
      sshd_port=$candidate
      break
    fi
    grep -q 'Address already in use' "$sshd_dir/sshd.log" || break
  done
  [ -n "$sshd_port" ] || {
    echo "sshd cannot start here: $(grep -v '^$' "$sshd_dir/sshd.log" | tail -n 1)"
    return 1
  }
  printf '[127.0.0.1]:%s %s\n' "$sshd_port" "$(cut -d ' ' -f 1,2 "$sshd_dir/host_key.pub")" \
    >"$sshd_dir/known_hosts"
  cat >"$sshd_dir/ssh_config" <<EOF
Host 127.0.0.1
  Port $sshd_port
Host *
  User $user
  IdentityFile $sshd_dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $sshd_dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  ServerAliveInterval 5
  ServerAliveCountMax 3
  LogLevel ERROR
EOF
  remote_tmp=$(ssh -F "$sshd_dir/ssh_config" -n -- 127.0.0.1 'printf %s "$TMPDIR"' \
    2>"$sshd_dir/login.err") || {
    echo "sshd on 127.0.0.1:$sshd_port started but does not let $user in:" \
      "$(tail -n 1 "$sshd_dir/login.err"); sshd: $(grep -v '^$' "$sshd_dir/sshd.log" | tail -n 1)"
    return 1
  }
  [ "$remote_tmp" = "$sshd_dir/remote" ] || {
    echo "the login's TMPDIR is '$remote_tmp', not $sshd_dir/remote"
    return 2
  }
}

local_sshd_stop() {
  local socket
  if [ -n "$sshd_dir" ] && [ -d "$sshd_dir/cp" ]; then
    for socket in "$sshd_dir"/cp/*; do
      [ -S "$socket" ] || continue
      ssh -F "$sshd_dir/ssh_config" -o ControlPath="$socket" -O exit 127.0.0.1 >/dev/null 2>&1 || true
    done
  fi
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=
  fi
  if [ -n "$sshd_made_privsep" ]; then
    rmdir /run/sshd 2>/dev/null || true
    sshd_made_privsep=
  fi
}
