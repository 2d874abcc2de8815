#!/usr/bin/env bash
# Fails when a source file includes a project header from its own layer's side or from
# above. The layers, bottom to top (folders of one rank side by side, neither sees the other):
#   content <- render, audio <- scene, platform <- timeline <- production <- app <- tools
# Also fails when content/, timeline/ or production/ include a GL header or call GL.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A rank=([content]=0 [render]=1 [audio]=1 [scene]=2 [platform]=2 [timeline]=3 [production]=4 [app]=5 [tools]=6)

status=0
for folder in "${!rank[@]}"; do
    [ -d "$folder" ] || continue
    while IFS=: read -r file line include; do
        target=${include%%/*}
        [ -n "${rank[$target]+set}" ] || continue
        if [ "$target" != "$folder" ] && [ "${rank[$target]}" -ge "${rank[$folder]}" ]; then
            echo "$file:$line: $folder/ may not include $include (layer $target is not below $folder)"
            status=1
        fi
    done < <(grep -rnoE --include='*.h' --include='*.cpp' '^#include "[a-z]+/[^"]+"' "$folder" |
             sed -E 's/#include "([^"]+)"/\1/')
done
# The timeline and the layers of plain data evaluate and hold values; the layers that draw
# make the GL calls.
while IFS= read -r hit; do
    echo "$hit: GL belongs to the layers that draw (render/, scene/, app/)"
    status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' '#include <GL/|\bgl[A-Z][A-Za-z0-9]*\(|\bGL[a-z]+\b' \
             content timeline production 2>/dev/null || true)
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
