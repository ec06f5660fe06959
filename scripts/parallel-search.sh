#!/usr/bin/env bash
# One quorna-search over a list of files, spread over several machines by GNU
# parallel, with the output of a single run: the same bytes, in list order.
#
#   find /archive -name '*.xml' -print0 |
#       scripts/parallel-search.sh -S 8/host1,8/host2 -- --json -e forge
#
# The paths come on standard input, each ended by NUL (find -print0). Each job
# runs "quorna-search OPTIONS --files0-from -" on its share of the list, on one
# of the hosts (-S as parallel(1) takes it: "N/host" runs N jobs there, ":" is
# this machine; without -S, every job runs here). Every host needs quorna-search
# on its PATH and the files under the same paths (a shared or copied archive).
# --keep-order prints each job's output once it and all jobs before it are done,
# so the output follows the list. The text rows get one heading, as one run
# prints it (with --heading or --export-format); --json gets one summary
# record at the end, the jobs' summaries added up; --xlsx cannot be joined and
# is refused.
#
# Exit status as quorna-search's: 2 when any job failed (a file that failed, or a
# job that did not finish: a host that went away during the run, named on
# standard error with the job's status; that job's rows are missing, the other
# jobs' rows are printed in order), else 0 when any job found a row, else 1. A
# host that cannot be reached at the start is left out with a warning, and the
# others take its jobs; with no host left, the status is 2.
set -euo pipefail

usage() {
    echo "Usage: $0 [-S SSHLOGIN[,SSHLOGIN]...]... [-n FILES-PER-JOB] -- QUORNA-SEARCH-OPTION..." >&2
    echo "Reads the paths to search from standard input, each ended by NUL (find -print0)." >&2
    exit 2
}

hosts=()
per_job=100
while [ $# -gt 0 ]; do
    case $1 in
    -S) [ $# -ge 2 ] || usage; hosts+=(-S "$2"); shift 2 ;;
    -n) [ $# -ge 2 ] || usage; per_job=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[ $# -gt 0 ] || usage
[[ $per_job =~ ^[1-9][0-9]*$ ]] || { echo "$0: -n needs a number of files of at least 1" >&2; exit 2; }
started=$(date +%s%N)
json=0
# Long options as quorna-search takes them, shortened too.
for option in "$@"; do
    case $option in
    --xl | --xls | --xlsx | --xl=* | --xls=* | --xlsx=*)
        echo "$0: the workbooks of several jobs cannot be joined; leave out --xlsx" >&2; exit 2 ;;
    --js | --jso | --json) json=1 ;;
    esac
done
command -v parallel >/dev/null || { echo "$0: GNU parallel is missing (apt-get install parallel)" >&2; exit 2; }

# The heading, if the options print one, is what a run over no file prints. This
# also checks the options here, once, before any host is asked.
heading=$(mktemp)
joblog=$(mktemp)
trap 'rm -f "$heading" "$joblog"' EXIT
probe=0
quorna-search "$@" --files0-from /dev/null </dev/null >"$heading" || probe=$?
if [ "$probe" -ge 2 ]; then
    exit "$probe"
fi
# JSON has no heading; its summary comes at the end.
[ "$json" = 1 ] || cat "$heading"

# The jobs' summary records of --json, added up into one at the end.
join_summaries() {
    if [ "$json" = 0 ]; then
        cat
        return
    fi
    awk -v started="$started" '
        function field(name) {
            return match($0, "\"" name "\":[0-9]+") ? substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 3) + 0 : 0
        }
        /^\{"type":"summary",/ { files += field("files"); failures += field("failures"); rows += field("rows"); nodes += field("nodes"); next }
        { print }
        END {
            "date +%s%N" | getline now
            printf "{\"type\":\"summary\",\"files\":%d,\"failures\":%d,\"rows\":%d,\"nodes\":%d,\"elapsed_seconds\":%.3f}\n",
                files, failures, rows, nodes, (now - started) / 1e9
        }'
}

# Hosts that cannot be reached at the start are left out (parallel warns), and
# their jobs run on the others. -q quotes each option for the remote shell, so
# texts with blanks or quotes arrive whole.
filter=()
[ ${#hosts[@]} -eq 0 ] || filter=(--filter-hosts)
status=0
parallel "${filter[@]}" --pipe --recend '\0' -N "$per_job" --keep-order --joblog "$joblog" "${hosts[@]}" \
    -q quorna-search "$@" --no-heading --files0-from - | join_summaries || status=$?
# 1 to 101 count the jobs that did not end with 0, which includes "no rows";
# 255 is parallel's own failure (no host left, a wrong -S).
if [ "$status" -gt 101 ]; then
    echo "$0: parallel failed (status $status); the search did not run to its end" >&2
    exit 2
fi

# Each job's status: Exitval is the 7th field of the job log, Signal the 8th.
awk -F '\t' -v script="$0" '
    NR == 1 { next }
    { jobs++ }
    $7 == 0 && $8 == 0 { rows = 1; next }
    $7 == 1 && $8 == 0 { next }
    $7 == 2 && $8 == 0 { failed = 1; next }
    {
        failed = 1
        printf "%s: job %s on %s ended with status %s (signal %s); its files were not all searched\n",
            script, $1, ($2 == "" || $2 == ":" ? "this machine" : $2), $7, $8 > "/dev/stderr"
    }
    END { exit failed ? 2 : (rows ? 0 : 1) }
' "$joblog"
