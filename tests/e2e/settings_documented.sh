#!/bin/sh
# Every setting of the README's settings table is named in --help and in
# both man pages, and every CPM_ setting the sources read is in the table.
# Arguments: the source folder, the marlin program.
src=$1
marlin=$2
names=$(awk '/^## Settings/ { inside = 1; next } /^## / { inside = 0 } inside && /^\| `/' "$src/README.md" |
    cut -d'`' -f2 | grep -v -e '^/B$' -e '^PROG')
[ -n "$names" ] || { echo "no settings table in README.md"; exit 1; }
usage=$("$marlin" --help) || { echo "marlin --help failed"; exit 1; }
status=0
for name in $names; do
    printf '%s\n' "$usage" | grep -qF -- "$name" || { echo "$name: not in --help"; status=1; }
    for page in man/marlin.1 man/de/marlin.1; do
        sed 's/\\-/-/g' "$src/$page" | grep -qF -- "$name" || { echo "$name: not in $page"; status=1; }
    done
done
read=$(cd "$src" && grep -rhoE '"CPM_[A-Z_]*[A-Z]"' --include='*.cpp' --include='*.h' \
    ccp console cpm debugger devices disks host machine programs terminal 2>/dev/null | tr -d '"' | sort -u)
for name in $read; do
    printf '%s\n' "$names" | grep -qxF -- "$name" || { echo "$name: read by the sources, not in the README's settings table"; status=1; }
done
exit $status
