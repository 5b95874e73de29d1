#!/usr/bin/env bash
# Makes Wine answer the version query of one program as a given Windows (winxp, win7, ...).
# Usage: wine_version.sh PROGRAM.exe VERSION
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:?WINEPREFIX must be set}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$1" /v Version /d "$2" /f >/dev/null 2>&1
