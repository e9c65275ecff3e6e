#!/bin/sh
# Installs, from the distribution's packages, what building sc1resize needs;
# with --tests also what its tests use, with --bench what the benchmarks
# use, with --format the formatter that tools/check_format.sh runs. Packages
# already there are left alone.
#
#   tools/install_dependencies.sh [--tests | --bench | --format] [EXTRA_PACKAGE...]
set -eu
usage="usage: tools/install_dependencies.sh [--tests | --bench | --format] [EXTRA_PACKAGE...]"
case ${1:-} in
  -h | --help)
    echo "$usage"
    echo "Installs the packages that building sc1resize needs; with --tests also those of its tests,"
    echo "with --bench those of its benchmarks, with --format the formatter that tools/check_format.sh runs."
    exit 0
    ;;
esac
packages="cmake make g++ libcli11-dev nlohmann-json3-dev rapidjson-dev"
if [ "${1:-}" = "--tests" ]; then
  shift
  # strace makes system calls fail on purpose; man renders the manual page;
  # xmllint checks the map as XML, rsvg-convert renders it and python3 reads the picture;
  # Chromium, driven through WebDriver by python3-selenium, opens the map page.
  packages="$packages libgtest-dev strace man-db groff-base bash libxml2-utils librsvg2-bin python3"
  packages="$packages chromium chromium-driver python3-selenium"
  # setfacl gives a folder a default ACL, and getfacl reads what a new file got;
  # setfattr and getfattr (attr) give and read a replaced file's extended attributes.
  packages="$packages acl attr"
  # File systems without second names or permissions, mounted through FUSE from
  # an image: exFAT (made by exfatprogs) and FAT (made by dosfstools).
  packages="$packages exfat-fuse exfatprogs fusefat dosfstools"
  # bindfs shows a folder as a FUSE file system, which does not say how it
  # compares names; mkfs.ext4 with chattr (e2fsprogs) makes folders that fold
  # case, where the kernel mounts them.
  packages="$packages bindfs e2fsprogs"
  # The documents' examples take a listing's JSON apart with jq.
  packages="$packages jq"
  # mkfs.xfs and mkfs.btrfs make the loop images of file systems that share
  # extents between files, where an edit is a clone and its changed blocks.
  packages="$packages xfsprogs btrfs-progs"
elif [ "${1:-}" = "--bench" ]; then
  shift
  # The same loop images for bench/shared_extents.sh, which sets an edit there
  # against a clone made by cp and its changed blocks; strace counts the
  # bytes read, filefrag (e2fsprogs) tells the extents shared.
  packages="$packages xfsprogs btrfs-progs strace e2fsprogs"
elif [ "${1:-}" = "--format" ]; then
  shift
  # One version, by its own name: another formats the same files differently.
  # It is Debian 12's; tools/check_format.sh runs it by this name.
  packages="$packages clang-format-14"
fi
# Only the first argument may be an option; a dash further on is a typo that
# apt-get would take as one of its own options.
for package in "$@"; do
  case $package in
    -*)
      echo "install_dependencies.sh: unknown option $package" >&2
      echo "$usage" >&2
      exit 2
      ;;
  esac
done
packages="$packages $*"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
else
  as_root="sudo"
fi
echo "Installing:$missing" >&2
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
