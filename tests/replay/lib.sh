# shellcheck shell=bash
# What the replay scripts share, sourced by them: a profile made to answer as Windows XP, and the
# report read back. They run for every machine, so what can be done in bash starts no process.

# as_windows_xp PROFILE OUT: the profile with its 'windows 6.1' line answering 5.1, so that the
# APIC identifiers count in place of the relationship table; fails when it has no such line.
as_windows_xp() {
  sed 's/^windows 6\.1/windows 5.1/' "$1" >"$2"
  grep -q '^windows 5\.1' "$2"
}

# slurp FILE VARIABLE: the whole file into the variable.
slurp() {
  IFS= read -r -d '' "$2" <"$1" || true
}

# report_counts TEXT VARIABLE: the variable set to a report's logical CPUs, cores and physical
# packages, on one line; empty when the report has no such line.
report_counts() {
  local line re='^Logical CPUs = ([0-9]+), cores = ([0-9]+), physical packages = ([0-9]+)$'
  printf -v "$2" '%s' ""
  while IFS= read -r line; do
    if [[ $line =~ $re ]]; then
      printf -v "$2" '%s %s %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"
    fi
  done <<<"$1"
}
