#!/usr/bin/env bash
# The Ansible playbook that records an estate (collect/record-linux.yml), tried on this machine
# against an sshd of this test's own on 127.0.0.1 (local_sshd.sh: a free port, keys made for the
# run, host keys checked), with forks. The inventory names this machine many times over, as
# sv-01 to sv-NN; sv-gone, on a port of 127.0.0.1 where nothing listens; sv-nobody, reached but
# whose recorder cannot run (sudo to a user that does not exist); and names and an address that
# must never reach a command or a path: an ssh option as a name and as an address, a way out of
# the profiles' folder and a shell's ";". Each sv-NN's profile comes back under its
# name and replays as qcpu's report here, no folder is left on the host, sv-gone alone is in
# unreachable.txt and sv-nobody and the odd names in failed.txt, nothing ran, and the status
# says that not every host was recorded. Skipped, with the reason, where ansible-playbook, ssh,
# sshd or sudo is missing, sudo asks for a password, or sshd cannot start here.
#   ansible_collect.sh PLAYBOOK NATIVE-BUILD-FOLDER [ALIASES]
set -euo pipefail
playbook=$(realpath "$1")
native=$(cd "$2" && pwd)
aliases=${3:-20}
umask 077 # the keys, the configurations and every folder of the run: this user's alone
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

command -v ansible-playbook >/dev/null || skip "ansible-playbook is not installed (Debian package ansible)"
command -v python3 >/dev/null || skip "python3 is not installed: Ansible runs its modules with it"
local_sshd_require >"$work/why" || skip "$(cat "$work/why")"
mkdir "$work/sshd" "$work/ansible" "$work/ansible-remote"
status=0
local_sshd_start "$work/sshd" >"$work/why" || status=$?
case $status in
  0) ;;
  1) skip "$(cat "$work/why")" ;;
  *) fail "$(cat "$work/why")" ;;
esac

# The inventory, as JSON (which Ansible reads as YAML), so that each name is taken as it stands.
python3 - "$work" "$sshd_port" "$aliases" >"$work/inventory.yml" <<'PYTHON'
import json, sys
work, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
here = {"ansible_host": "127.0.0.1", "ansible_port": port}
hosts = {"sv-%02d" % n: dict(here) for n in range(1, count + 1)}
hosts["sv-gone"] = {"ansible_host": "127.0.0.1", "ansible_port": 1}
hosts["sv-nobody"] = dict(here, ansible_become_user="qcpu-no-such-user")
hosts["-oProxyCommand=touch %s/option-ran" % work] = {"ansible_port": port}
hosts["sv-odd-address"] = {"ansible_host": "-oProxyCommand=touch %s/address-ran" % work}
hosts["../outside"] = dict(here)
hosts["x;touch %s/semicolon-ran" % work] = dict(here)
print(json.dumps({"all": {"hosts": hosts}}, indent=1))
PYTHON

# Ansible's own files in the run's folder: its home, the control sockets, and its working
# folder on the hosts, which is checked to be left empty too. Every host is this machine, whose
# two processors run all of them at once: pipelining (a module sent through the connection it
# runs in, not copied first) and a long wait for a connection and for sudo keep a busy machine
# from failing a host.
cat >"$work/ansible.cfg" <<EOF
[defaults]
home = $work/ansible
local_tmp = $work/ansible/tmp
remote_tmp = $work/ansible-remote
interpreter_python = auto_silent
host_key_checking = True
nocolor = True
timeout = 120
[ssh_connection]
ssh_args = -F $work/sshd/ssh_config -o ControlMaster=auto -o ControlPersist=60s
control_path_dir = $work/sshd/cp
pipelining = True
EOF
export ANSIBLE_CONFIG="$work/ansible.cfg"

status=0
timeout 900 ansible-playbook -i "$work/inventory.yml" -f 10 "$playbook" \
  -e qcpu_record="$native/qcpu-record" -e qcpu_profiles="$work/profiles" \
  >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "the playbook's status is 0 with hosts not recorded: $(tail -n 30 "$work/out")"
[ "$status" -ne 124 ] || fail "the playbook did not end within 900 s: $(tail -n 30 "$work/out")"
grep -q "$aliases recorded in $work/profiles" "$work/out" ||
  fail "the playbook (status $status) did not say that it recorded $aliases hosts: $(tail -n 40 "$work/out")"

for left in option-ran address-ran semicolon-ran outside.profile; do
  [ ! -e "$work/$left" ] || fail "a name from the inventory reached a command or a path: $left"
done
expected=$(
  for ((n = 1; n <= aliases; n++)); do printf 'sv-%02d.profile\n' "$n"; done
  printf '%s\n' failed.txt unreachable.txt
)
found=$(find "$work/profiles" -mindepth 1 -printf '%f\n' | LC_ALL=C sort)
[ "$found" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "the profiles' folder holds: $(echo "$found" | tr '\n' ' '), not sv-01 to sv-$aliases's profiles and the two lists"
[ -z "$(ls -A "$work/sshd/remote")" ] || fail "left on the host: $(ls -A "$work/sshd/remote")"
[ -z "$(ls -A "$work/ansible-remote")" ] || fail "Ansible left on the host: $(ls -A "$work/ansible-remote")"

printf 'sv-gone\n' >"$work/unreachable.expected"
diff "$work/unreachable.expected" "$work/profiles/unreachable.txt" ||
  fail "unreachable.txt names other hosts than sv-gone"
printf '%s\n' sv-nobody sv-odd-address ../outside "-oProxyCommand=touch $work/option-ran" \
  "x;touch $work/semicolon-ran" |
  LC_ALL=C sort >"$work/failed.expected"
diff "$work/failed.expected" "$work/profiles/failed.txt" ||
  fail "failed.txt names other hosts than sv-nobody and the odd names"

# Each profile is this machine's: it replays as qcpu's report here.
"$native/qcpu" >"$work/expected"
for profile in "$work"/profiles/*.profile; do
  "$native/qcpu-replay" "$profile" >"$work/replayed" 2>"$work/replay.err" ||
    fail "qcpu-replay $(basename "$profile"): status $?: $(cat "$work/replay.err")"
  diff "$work/expected" "$work/replayed" >/dev/null ||
    fail "$(basename "$profile") does not replay as qcpu's report"
done
echo "the playbook over 127.0.0.1:$sshd_port with 10 forks: $aliases profiles brought back and" \
  "replayed, 1 host unreachable, 5 failed and named; status $status"
