#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and uses the result as a user
# would: every file in its place, the desktop entry valid, the manual page
# clean, and the installed program playing from an unrelated folder.
#
#   install_tree.sh CMAKE BUILD_DIR PREFIX BINDIR DATADIR MANDIR DOCDIR
set -euo pipefail
cmake=$1 build=$2 prefix=$3 bindir=$4 datadir=$5 mandir=$6 docdir=$7

scratch=$(mktemp -d /tmp/trevalon_install_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install_tree: $*" >&2; exit 1; }

DESTDIR=$scratch/stage "$cmake" --install "$build" >"$scratch/install.log" || {
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
}
root=$scratch/stage$prefix
echo "installed under $prefix:"
(cd "$root" && find . -type f | sort | sed 's|^\./|  |')

icon_sizes=(16 24 32 48 64 128 256 512)
expected=("$bindir/trevalon" "$datadir/trevalon/data.dat" "$datadir/applications/trevalon.desktop"
          "$mandir/man6/trevalon.6" "$docdir/README.md")
for size in "${icon_sizes[@]}"; do expected+=("$datadir/icons/hicolor/${size}x${size}/apps/trevalon.png"); done
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "missing $file"
done
[ -x "$root/$bindir/trevalon" ] || fail "$bindir/trevalon is not executable"
cmp -s "$build/data.dat" "$root/$datadir/trevalon/data.dat" || fail "the installed data.dat differs from the build's"

# Each icon is a PNG of the size its folder names (width and height from the header).
for size in "${icon_sizes[@]}"; do
    png=$root/$datadir/icons/hicolor/${size}x${size}/apps/trevalon.png
    header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ $((16#${header:32:8})) -eq "$size" ] && [ $((16#${header:40:8})) -eq "$size" ] ||
        fail "$png is not ${size}x${size}"
done

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/setup installs it)"
desktop-file-validate "$root/$datadir/applications/trevalon.desktop" || fail "the desktop entry is not valid"
grep -qx 'Exec=trevalon' "$root/$datadir/applications/trevalon.desktop" || fail "the desktop entry does not run trevalon"

command -v groff >/dev/null || fail "groff is missing (scripts/setup installs it)"
lint=$(groff -ww -man -z "$root/$mandir/man6/trevalon.6" 2>&1)
[ -z "$lint" ] || fail "the manual page has warnings: $lint"

# The installed program, from a folder that has nothing to do with it.
elsewhere=$scratch/elsewhere
mkdir "$elsewhere"
version=$(cd "$elsewhere" && "$root/$bindir/trevalon" --version) || fail "--version failed"
[[ $version == "trevalon "* ]] || fail "--version printed \"$version\""
echo "$version"
status=0
(cd "$elsewhere" && env -u SDL_AUDIODRIVER SDL_VIDEODRIVER=offscreen timeout -s KILL 120 \
    "$root/$bindir/trevalon" --headless --no-intro --frames 30 </dev/null) || status=$?
[ "$status" -eq 0 ] || fail "the installed program ended with $status after a headless run of 30 frames"
echo "the installed program played 30 frames headless from $elsewhere: exit 0"
