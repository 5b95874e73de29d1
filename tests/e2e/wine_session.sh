#!/usr/bin/env bash
# A Wine server on its way out fails no program of the next test. Debian's server ends with its
# session, a second after the last Windows program; a program that starts while it is exiting
# retries for some five seconds and then ends with status 1 ("a wine server seems to be
# running, but I cannot connect to it"), and a loaded machine can take that long to let the
# server go. Here a server that has stopped taking clients is held there (SIGSTOP) longer than
# that, as such a machine would hold it, and a test starts meanwhile: through wine_require its
# program must run and print the report.
# Usage: wine_session.sh 32|64 QCPU.EXE
set -euo pipefail
bits=$1
exe=$2
hold=8
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/wine.sh
. "$here/../../scripts/wine.sh"
if ! reason=$(wine_can_run "$bits"); then
  echo "SKIPPED: $reason"
  exit 77
fi
work=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill -CONT "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Prints the pid of the prefix's wine server once it has stopped it on its way out: it took
# clients, then its socket refuses them while the process lives. Status 1 if it went first.
catch_exiting_server() {
  perl -MIO::Socket::UNIX -e '
    my ($prefix) = @ARGV;
    my (%accepting, $tries);
    while ($tries++ < 20000) {
      for my $dir (glob "/proc/[0-9]*") {
        open(my $comm, "<", "$dir/comm") or next;
        next unless <$comm> =~ /^wineserver(32|64)?$/;
        open(my $env, "<", "$dir/environ") or next;
        next unless grep { $_ eq "WINEPREFIX=$prefix\0" } do { local $/ = "\0"; <$env> };
        my ($pid) = $dir =~ /(\d+)$/;
        open(my $stat, "<", "$dir/stat") or next;
        next if (split " ", <$stat>)[2] eq "Z";
        my $socket = (readlink("$dir/cwd") // next) . "/socket";
        if (IO::Socket::UNIX->new(Peer => $socket)) {
          $accepting{$pid} = 1;
        } elsif ($accepting{$pid}) {
          kill "STOP", $pid;
          print "$pid\n";
          exit 0;
        }
      }
      select(undef, undef, undef, 0.002);
    }
    exit 1;' "$WINEPREFIX"
}

wine_prefix
for _ in 1 2 3 4 5; do
  wine_server -w 2>/dev/null || true
  "$(wine_loader "$bits")" cmd.exe /c exit >/dev/null 2>&1 || fail "cmd.exe: exit status $?"
  if server=$(catch_exiting_server); then
    break
  fi
  server=""
done
if [ -z "$server" ]; then
  echo "SKIPPED: the wine server exited before it could be held on its way out (5 tries)"
  exit 77
fi
# Let it go after $hold seconds even if this script is killed before its trap runs.
setsid sh -c "sleep $hold; kill -CONT $server" </dev/null >/dev/null 2>&1 &

start=$(date +%s)
wine_require "$bits"
status=0
wine_run "$bits" "$exe" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] ||
  fail "qcpu.exe while a server was on its way out: exit status $status; Wine said:"$'\n'"$(wine_said "$work/err")"
head -n 1 "$work/out" | grep -q '^Quorvantel CPU Counting Utility 2\.0' ||
  fail "qcpu.exe while a server was on its way out printed: $(cat "$work/out")"
echo "qcpu.exe ($bits-bit) ran after $(($(date +%s) - start)) s, while the server before it was held" \
  "on its way out for ${hold} s"
