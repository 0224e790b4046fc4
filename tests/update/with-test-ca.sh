#!/usr/bin/env bash
# Runs the update tests' HTTPS cases against the program's own TLS client,
# with its certificate checks as they ship.
#
# The client (libcurl) trusts the certificates in the bundle file built into
# it. This script makes a self-signed certificate for 127.0.0.1 and localhost
# and, in a private mount namespace of its own, lays a bundle holding it over
# that file, so only the test process trusts it. A second certificate is made
# and never trusted, for the test that shows a refusal.
#
# Usage: with-test-ca.sh <ostra_update_tests> [more test arguments...]
# Must already run in a private network namespace (ctest does, see
# scripts/test.sh). Exits 77, which ctest counts as skipped, when it can't
# set up what it needs, saying why.
set -euo pipefail

tests='*/https:UpdateHttpsTrustTest.*'

skip()
{
    echo "with-test-ca.sh: SKIPPED: $*" >&2
    exit 77
}

if [[ "${1:-}" == --inside ]]; then
    # Second stage, in the private mount namespace.
    dir=$2 bundle=$3 binary=$4
    shift 4

    mount --bind "$dir/bundle.pem" "$bundle"

    if ! cmp -s "$dir/bundle.pem" "$bundle"; then
        echo "with-test-ca.sh: the test bundle did not replace $bundle" >&2
        exit 1
    fi

    exec env OSTRA_TEST_TLS_CERT="$dir/trusted.pem" OSTRA_TEST_TLS_KEY="$dir/trusted.key" \
        OSTRA_TEST_UNTRUSTED_TLS_CERT="$dir/untrusted.pem" OSTRA_TEST_UNTRUSTED_TLS_KEY="$dir/untrusted.key" \
        "$binary" --gtest_filter="$tests" "$@"
fi

binary=${1:?usage: with-test-ca.sh <ostra_update_tests> [more test arguments...]}
shift

# The servers listen on loopback addresses; nothing may reach another machine.
interfaces=$(awk -F: 'NR > 2 { gsub (/ /, "", $1); print $1 }' /proc/self/net/dev | sort -u | tr '\n' ' ')
if [[ "$interfaces" != "lo " ]]; then
    skip "not in a private network namespace (interfaces: $interfaces); run ctest through scripts/test.sh," \
         "or inside: unshare -rn bash -c 'ip link set lo up && ...'"
fi

for tool in openssl unshare mount cmp; do
    command -v "$tool" > /dev/null || skip "$tool is missing (scripts/bootstrap.sh installs it)"
done

# The bundle the client reads: the one its build names, or Debian's.
bundle=$(curl-config --ca 2> /dev/null || true)
bundle=${bundle:-/etc/ssl/certs/ca-certificates.crt}
[[ -f "$bundle" ]] || skip "no certificate bundle at $bundle to stand in for (Debian package ca-certificates)"

if [[ $(id -u) -eq 0 ]]; then
    namespace=(unshare --mount --propagation private)
else
    namespace=(unshare --map-root-user --mount --propagation private)
fi

if ! error=$("${namespace[@]}" true 2>&1); then
    skip "cannot make a private mount namespace with '${namespace[*]}': $error"
fi

if [[ $("$binary" --gtest_list_tests --gtest_filter="$tests" | grep -c '^  ') -eq 0 ]]; then
    echo "with-test-ca.sh: $binary has no tests matching $tests" >&2
    exit 1
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

for name in trusted untrusted; do
    if ! error=$(openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
            -subj "/CN=Ostra test $name" -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
            -keyout "$dir/$name.key" -out "$dir/$name.pem" 2>&1); then
        echo "with-test-ca.sh: openssl could not make a certificate: $error" >&2
        exit 1
    fi
done

cat "$bundle" "$dir/trusted.pem" > "$dir/bundle.pem"

status=0
"${namespace[@]}" "$(readlink -f "${BASH_SOURCE[0]}")" --inside "$dir" "$bundle" "$binary" "$@" || status=$?
exit $status
