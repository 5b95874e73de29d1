# shellcheck shell=bash
# The estate that the summary's benchmarks share, sourced by them: many machines of a varied mix.

# make_estate FOLDER COUNT: COUNT profiles in FOLDER, profile n the nth machine of
# tests/machines and tests/machines-whole in turn, as host sv-NNNN with a date, so that about
# half hold a whole machine, the largest of 384 processors. Run from the top of the tree.
make_estate() {
  local folder=$1 count=$2 n
  local fixtures=(tests/machines/*.profile tests/machines-whole/*.profile)
  mkdir -p "$folder"
  for ((n = 0; n < count; n++)); do
    {
      printf 'host sv-%04d\ndate 2026-12-14T09:00:00Z\n' "$n"
      cat "${fixtures[n % ${#fixtures[@]}]}"
    } >"$folder/sv-$(printf %04d "$n").profile"
  done
}
