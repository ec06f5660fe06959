#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One quorna-search over a list of files, spread over several machines by GNU
# parallel over ssh, with the output of a single run: the same bytes, in list
# order. Installed as quorna-search-hosts; see its manual page.
#
#   find /archive -name '*.xml' -print0 |
#       quorna-search-hosts -S 8/host1,8/host2 -- --json -e forge
#
# The paths come on standard input, each ended by NUL (find -print0). Each job
# runs "quorna-search OPTIONS --files0-from -" on its share of the list on one
# of the hosts (-S as parallel(1) takes it: "N/host" runs N jobs there, ":" is
# this machine; without -S, every job runs here). Every host needs quorna-search
# and the files under the same paths. --keep-order prints each job's output
# once it and all jobs before it are done, so the output follows the list.
#
# A job whose host fails (ssh ends with 255: the host went away or cannot be
# reached, or quorna-search did not run to its end there) is tried again on
# another host, up to --retries tries; only a job's last try is printed. What
# no try could search is listed on standard error, one path per line, or
# written to --failed-list FILE ended by NUL, and the status is 2. With
# --joblog FILE and --resume, a run started again with the same list and
# options runs only the jobs that did not finish.
#
# Exit status as quorna-search's: 2 when a file failed or a job could not run
# anywhere, else 0 when any job found a row, else 1.
set -euo pipefail

name=$(basename "$0")
usage() {
    cat >&2 <<EOF
Usage: $name [OPTION]... -- QUORNA-SEARCH-OPTION...
Reads the paths to search from standard input, each ended by NUL (find -print0).
  -S SSHLOGIN[,SSHLOGIN]...  hosts as parallel(1) takes them: N/host runs N jobs there
  -n FILES                   files per job (100)
  --retries N                tries of a job, each on another host if there is one
                             (the number of hosts, plus one)
  --joblog FILE              keep parallel's job log in FILE
  --resume                   run only the jobs FILE does not show done (needs --joblog)
  --failed-list FILE         write the paths no host could search to FILE, NUL after each
  --program PATH             the quorna-search to run on every host (quorna-search)
EOF
    exit 2
}
die() {
    echo "$name: $*" >&2
    exit 2
}

hosts=()
logins=()
per_job=100
retries=
joblog=
resume=false
failed_list=
program=quorna-search
while [ $# -gt 0 ]; do
    case $1 in
    -S) [ $# -ge 2 ] || usage; hosts+=(-S "$2"); IFS=, read -r -a more <<<"$2"; logins+=("${more[@]}"); shift 2 ;;
    -n) [ $# -ge 2 ] || usage; per_job=$2; shift 2 ;;
    --retries) [ $# -ge 2 ] || usage; retries=$2; shift 2 ;;
    --joblog) [ $# -ge 2 ] || usage; joblog=$2; shift 2 ;;
    --resume) resume=true; shift ;;
    --failed-list) [ $# -ge 2 ] || usage; failed_list=$2; shift 2 ;;
    --program) [ $# -ge 2 ] || usage; program=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[ $# -gt 0 ] || usage
[[ $per_job =~ ^[1-9][0-9]*$ ]] || die "-n needs a number of files of at least 1"
[ -z "$retries" ] || [[ $retries =~ ^[1-9][0-9]*$ ]] || die "--retries needs a number of at least 1"
[ -z "$retries" ] && retries=$((${#logins[@]} + 1))
if $resume && [ -z "$joblog" ]; then
    die "--resume needs the --joblog FILE of the run to resume"
fi
started=$(date +%s%N)
json=0
# Long options as quorna-search takes them, shortened too.
for option in "$@"; do
    case $option in
    --xl | --xls | --xlsx | --xl=* | --xls=* | --xlsx=*)
        die "the workbooks of several jobs cannot be joined; leave out --xlsx" ;;
    --js | --jso | --json) json=1 ;;
    esac
done
command -v parallel >/dev/null || die "GNU parallel is missing (apt-get install parallel)"
command -v perl >/dev/null || die "perl is missing"

work=$(mktemp -d)
control=$work/ssh
cleanup() {
    # The shared ssh connections end with the run.
    local login host
    for login in "${logins[@]}"; do
        host=${login#*/}
        [ "$host" = ":" ] || [ ! -d "$control" ] || ssh -o ControlPath="$control/%C" -O exit "$host" >/dev/null 2>&1 || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$control"
[ -n "$joblog" ] || joblog=$work/joblog

# The list is kept, to name the files of a job that could not run.
list=$work/list
cat >"$list"

# The heading, if the options print one, is what a run over no file prints. This
# also checks the options here, once, before any host is asked.
heading=$work/heading
probe=0
"$program" "$@" --files0-from /dev/null </dev/null >"$heading" || probe=$?
if [ "$probe" -ge 2 ]; then
    exit "$probe"
fi
# JSON has no heading; its summary comes at the end.
$resume || [ "$json" = 1 ] || cat "$heading"

# The jobs' summary records of --json, added up into one at the end.
join_summaries() {
    awk -v started="$started" '
        function field(name) {
            return match($0, "\"" name "\":[0-9]+") ? substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 3) + 0 : 0
        }
        /^\{"type":"summary",/ { files += field("files"); failures += field("failures"); rows += field("rows"); nodes += field("nodes"); next }
        { print; fflush() }
        END {
            "date +%s%N" | getline now
            printf "{\"type\":\"summary\",\"files\":%d,\"failures\":%d,\"rows\":%d,\"nodes\":%d,\"elapsed_seconds\":%.3f}\n",
                files, failures, rows, nodes, (now - started) / 1e9
        }'
}

# Each job tells its quorna-search status on its last line of standard error
# (taken out below) and ends with 0 when quorna-search ran to its end, whatever
# it found, so that parallel tries again only a job whose host failed.
marker="quorna-search-hosts: status"
# One ssh connection per host, opened here and shared by its jobs
# (ControlMaster); a job whose host has none (it could not be reached, or went
# away) connects on its own. A host that stops answering is given up after
# about half a minute, and its jobs go to the others.
ssh_options=(-o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=10 -o ServerAliveCountMax=3
    -o ControlPath="$control/%C")
for login in "${logins[@]}"; do
    host=${login#*/}
    [ "$host" = ":" ] || ssh "${ssh_options[@]}" -o ControlMaster=yes -o ControlPersist=yes -f -N "$host" \
        </dev/null >/dev/null 2>&1 &
done
wait
ssh_command="ssh $(printf '%q ' "${ssh_options[@]}")-o ControlMaster=no"
resume_option=()
$resume && resume_option=(--resume-failed)
statuses=$work/statuses
: >"$statuses"
# -q quotes each word for the remote shell, so texts with blanks or quotes arrive
# whole. A job starts in this folder where its host has it, for relative paths.
# The jobs' standard error goes through the filter, their output straight out.
joiner=
if [ "$json" = 1 ]; then
    exec 3> >(join_summaries)
    joiner=$!
else
    exec 3>&1
fi
set +e
parallel --pipe --recend '\0' -N "$per_job" --keep-order --retries "$retries" --joblog "$joblog" \
    "${resume_option[@]}" --ssh "$ssh_command" "${hosts[@]}" \
    -q sh -c 'cd "$0" 2>/dev/null; "$@"; s=$?; echo "'"$marker"' $s" >&2; [ "$s" -le 2 ] || exit "$s"' \
    "$PWD" "$program" "$@" --no-heading --files0-from - <"$list" 2>&1 >&3 3>&- |
    MARKER=$marker perl -ne 'BEGIN { $| = 1; open(S, ">>", shift @ARGV) or die "$!\n"; S->autoflush(1) }
        if (/^\Q$ENV{MARKER}\E (\d+)$/) { print S "$1\n" } else { print STDERR }' "$statuses" 3>&-
codes=("${PIPESTATUS[@]}")
set -e
exec 3>&-
[ -z "$joiner" ] || wait "$joiner"
# 1 to 101 count the jobs that did not end with 0; 255 is parallel's own
# failure (a wrong -S, no host at all).
if [ "${codes[0]}" -gt 101 ]; then
    die "parallel failed (status ${codes[0]}); the search did not run to its end"
fi

# The jobs that no try finished: the last line of each job in the log (a resumed
# run adds lines) with a status or a signal. Exitval is the 7th field, Signal the 8th.
failed_jobs=$(awk -F '\t' -v script="$name" '
    NR == 1 { next }
    { exitval[$1] = $7; signal[$1] = $8; host[$1] = $2 }
    END {
        for (seq in exitval) {
            if (exitval[seq] == 0 && signal[seq] == 0)
                continue
            printf "%s: job %s on %s ended with status %s (signal %s); its files were not all searched\n",
                script, seq, (host[seq] == "" || host[seq] == ":" ? "this machine" : host[seq]),
                exitval[seq], signal[seq] > "/dev/stderr"
            print seq
        }
    }' "$joblog" | sort -n)

status=1
grep -qx 0 "$statuses" && status=0
grep -qx 2 "$statuses" && status=2
if [ -n "$failed_jobs" ]; then
    status=2
    # Job K searched the list's records (K-1)*N+1 to K*N.
    failed_paths() {
        perl -0 -ne 'BEGIN { %f = map { $_ => 1 } split /\n/, shift @ARGV; $n = shift @ARGV }
            print if $f{ int(($. - 1) / $n) + 1 }' "$failed_jobs" "$per_job" "$list"
    }
    if [ -n "$failed_list" ]; then
        failed_paths >"$failed_list"
        echo "$name: the files no host could search are listed in $failed_list" >&2
    else
        echo "$name: not searched on any host:" >&2
        failed_paths | tr '\0' '\n' >&2
    fi
elif [ -n "$failed_list" ]; then
    : >"$failed_list"
fi
exit "$status"
