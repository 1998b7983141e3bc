#!/usr/bin/env bash
# Runs a test's command when every file named before -- exists; otherwise
# exits 77, which CTest counts as skipped (never as passed), naming the file.
#   run_if_present.sh [--own-network] FILE... -- COMMAND [ARGUMENT...]
# --own-network: where one can be made, in a network namespace of its own that
# holds only the loopback interface. The Windows VMs' own NetworkInterface code,
# which seeding SecureRandom runs, overruns its JNI local references when Wine
# shows it the machine's several interfaces, and -Xcheck:jni says so on
# standard error.
set -u
net=()
if [ "${1-}" = --own-network ]; then
    shift
    if unshare -n true 2>/dev/null; then net=(unshare -n); fi
fi
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    if [ ! -e "$1" ]; then
        echo "skipped: no $1 (scripts/dist makes dist/, scripts/setup --all the Java runtimes)"
        exit 77
    fi
    shift
done
shift
exec "${net[@]}" "$@"
