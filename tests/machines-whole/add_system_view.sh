#!/usr/bin/env bash
# Writes into each whole-machine profile the system's own view of it, as Windows's
# GetLogicalProcessorInformationEx would give it, from the profile's "# os: cpu N package P
# core C" lines: one core record for each core (Flags 1 when it holds two or more processors,
# efficiency class 0), one package record for each package, then the group record, the
# processors in groups of 64 in number order, each group's processors in its mask (64-bit
# masks). A core or package whose processors lie in two groups has an affinity for each. The
# block goes before the first cpuid statement and replaces the one an earlier run wrote.
#   bash tests/machines-whole/add_system_view.sh [PROFILE...]   (every profile here by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
  set -- "$here"/*.profile
fi
marker='# system view:'

for profile in "$@"; do
  awk -v marker="$marker" '
    # Eight hex digits of a value below 2^32, without printf (some awks print it as signed).
    function hex8(v,    text, i) {
      text = ""
      for (i = 0; i < 8; i++) { text = substr("0123456789ABCDEF", v % 16 + 1, 1) text; v = int(v / 16) }
      return text
    }
    function hex16(hi, lo) { return "0x" hex8(hi) hex8(lo) }
    # The affinities of a set of processors: "G:MASK" for each group they lie in, ascending.
    function affinities(list,    n, cpus, i, g, bit, hi, lo, groups, text, k) {
      n = split(list, cpus, " ")
      delete hi; delete lo; delete groups
      for (i = 1; i <= n; i++) {
        g = int(cpus[i] / 64); bit = cpus[i] % 64
        groups[g] = 1
        if (bit >= 32) hi[g] += 2 ^ (bit - 32); else lo[g] += 2 ^ bit
      }
      text = ""
      for (k = 0; k <= maxGroup; k++) {
        if (k in groups) text = text " " k ":" hex16(hi[k] + 0, lo[k] + 0)
      }
      return text
    }
    index($0, marker) == 1 || $1 == "glpiex" { next }   # an earlier run
    /^# os: cpu [0-9]+ package [0-9]+ core [0-9]+$/ {
      cpu = $4; key = $6 " " $8
      if (!(key in coreCpus)) { coreOrder[++cores] = key }
      coreCpus[key] = coreCpus[key] " " cpu; coreSize[key]++
      if (!($6 in packageCpus)) { packageOrder[++packages] = $6 }
      packageCpus[$6] = packageCpus[$6] " " cpu
      g = int(cpu / 64); groupSize[g]++
      if (cpu % 64 >= 32) groupHi[g] += 2 ^ (cpu % 64 - 32); else groupLo[g] += 2 ^ (cpu % 64)
      if (g > maxGroup) maxGroup = g
      seen++
    }
    $1 == "cpuid" && !written {
      if (seen == 0) { print FILENAME ": no os lines" > "/dev/stderr"; exit 1 }
      print marker " GetLogicalProcessorInformationEx as Windows would give it for these"
      print marker " processor numbers (groups of 64, in number order), from the os lines"
      print marker " above, by tests/machines-whole/add_system_view.sh."
      for (i = 1; i <= cores; i++) {
        key = coreOrder[i]
        print "glpiex core " (coreSize[key] > 1 ? 1 : 0) " 0" affinities(coreCpus[key])
      }
      for (i = 1; i <= packages; i++) {
        print "glpiex package" affinities(packageCpus[packageOrder[i]])
      }
      print "glpiex groups " (maxGroup + 1) " " (maxGroup + 1)
      for (g = 0; g <= maxGroup; g++) {
        print "glpiex group " g " " groupSize[g] " " groupSize[g] " " hex16(groupHi[g] + 0, groupLo[g] + 0)
      }
      written = 1
    }
    { print }
  ' "$profile" >"$profile.new"
  mv "$profile.new" "$profile"
done
