#!/usr/bin/env bash
# Fails when a file below pusher/ includes one of a layer above its own, or a project header
# by a path not rooted at pusher/. Each layer may include itself and the layers listed for it.
set -euo pipefail
cd "$(dirname "$0")/../pusher"

declare -A allowed=(
  [base]="base"
  [headset]="base headset"
  [archive]="base archive"
  [site]="base site"
  [library]="base headset archive site library"
  [server]="base headset archive site library server"
  [desktop]="base headset archive site library server desktop"
)

status=0
for layer in "${!allowed[@]}"; do
  [[ -d $layer ]] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    inc=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"${rest#*:}")
    top=${inc%%/*}
    if [[ $inc != */* || -z ${allowed[$top]+x} ]]; then
      echo "pusher/$file:$line: \"$inc\" is not rooted at pusher/ (base/, headset/, ...)"
      status=1
    elif [[ " ${allowed[$layer]} " != *" $top "* ]]; then
      echo "pusher/$file:$line: $layer/ may not include \"$inc\" (a layer above it)"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer" \
             --include='*.h' --include='*.cpp' --include='*.mm' || true)
done
if ((status)); then
  echo "layers: base <- headset, archive, site <- library <- server <- desktop; see docs/internals.md" >&2
fi
exit $status
