#!/usr/bin/env bash
# Fails when a C++ file of ours differs from .clang-format; lists each one.
# Usage: tools/check-format.sh [source tree]   (default: this tree)
set -euo pipefail

root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
formatter=${CLANG_FORMAT:-clang-format-19}

cd "$root"
mapfile -t files < <(find app engine outputs ui update tools tests bench -name '*.cpp' -o -name '*.h' | sort)

status=0
for file in "${files[@]}"; do
    if ! "$formatter" --dry-run -Werror "$file" > /dev/null 2>&1; then
        echo "not formatted: $file"
        status=1
    fi
done

echo "format: ${#files[@]} files checked, $([[ $status -eq 0 ]] && echo ok || echo 'some differ')"
exit $status
