# Shared by the scripts in this folder: where things are, how to build, and
# how to run a command without network access. Sourced, not run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${OSTRA_BUILD_DIR:-$root/build}

# Lets ccache reuse objects across clones in other folders (JUCE is most of the build).
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1

configure_and_build() # [targets...]
{
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTRA_BUILD_TESTS=ON -DCMAKE_INSTALL_PREFIX=/usr > /dev/null

    local targets=()
    for target in "$@"; do
        targets+=(--target "$target")
    done

    cmake --build "$build" -j "$(nproc)" "${targets[@]}"
}

# Runs a command in a fresh network namespace with only loopback up, so
# nothing it starts can reach another machine.
in_private_network() # command [args...]
{
    local unshare_args=(-n)
    if [[ $(id -u) -ne 0 ]]; then
        unshare_args=(-rn)
    fi

    unshare "${unshare_args[@]}" bash -c 'ip link set lo up && exec "$@"' in_private_network "$@"
}
