#!/bin/sh
# Fails when a C++ source under src, tests, tools, bench or fuzz is not laid out
# as .clang-format says, naming each line that differs. Changes nothing.
#
#   tools/check_format.sh
set -eu
cd "$(dirname "$0")/.."
case ${1:-} in
  "") ;;
  -h | --help)
    echo "usage: tools/check_format.sh"
    echo "Fails when a tracked C++ source is not laid out as .clang-format says."
    exit 0
    ;;
  *)
    echo "check_format.sh: unexpected argument $1" >&2
    exit 2
    ;;
esac
# Installed by tools/install_dependencies.sh --format. Another version lays out
# the same file differently, so only this one is asked.
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "check_format.sh: $formatter is missing; tools/install_dependencies.sh --format installs it" >&2
  exit 2
fi
sources=$(git ls-files -- src tests tools bench fuzz | grep -E '\.(cpp|h)$' || true)
if [ -z "$sources" ]; then
  echo "check_format.sh: no C++ sources tracked under src, tests, tools, bench or fuzz" >&2
  exit 2
fi
# No file name in the tree has a blank in it, so the list splits on lines.
# shellcheck disable=SC2086
if ! "$formatter" --style=file --dry-run -Werror $sources; then
  differing=$("$formatter" --style=file --dry-run $sources 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: .*/\1/p' | sort -u)
  # shellcheck disable=SC2086
  echo "check_format.sh: not laid out as .clang-format says:" $differing "($formatter -i FILE... lays them out)" >&2
  exit 1
fi
