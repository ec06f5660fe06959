#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/parallel-search.sh (installed as quorna-search-hosts) against one
# local run of the same quorna-search, in two parts:
#  1. a stand-in ssh that runs the jobs here and loses a host in the middle of
#     the run: the jobs are tried again on the other host, nothing is printed
#     twice, what no host searched is listed, and --resume finishes the run;
#  2. real ssh: two sshd on 127.0.0.1 (key login, everything in a temporary
#     folder), text, -n, --json and -c over both hosts, then one sshd killed
#     while it runs jobs. Skipped (status 77) with the reason when sshd cannot start.
#
#   tests/search_hosts_test.sh BUILD/bin/quorna-search
set -uo pipefail
program=$(realpath "$1")
script=$(realpath "$(dirname "$0")/../scripts/parallel-search.sh")
command -v parallel >/dev/null || { echo "SKIP: GNU parallel is not installed"; exit 77; }

tmp=$(mktemp -d)
sshd_pids=()
cleanup() {
    local pid
    for pid in "${sshd_pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
check() { # $1: what; the rest: a command that must succeed
    local what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# The files: hits and misses, a blank and a non-UTF-8 byte in names, one broken file.
data=$tmp/data
mkdir -p "$data/latin"
for i in $(seq 0 29); do
    if [ $((i % 3)) -eq 0 ]; then
        printf '<r><v>hit %d</v><c>Café %d</c></r>\n' "$i" "$i" >"$data/m$i.xml"
    else
        printf '<r><v>miss %d</v></r>\n' "$i" >"$data/m$i.xml"
    fi
done
printf '<r><v>hit 1 au lait</v></r>\n' >"$data/with blank.xml"
printf '<r><v>caf\xe9 hit</v></r>\n' >"$data/latin/n"$'\xe9'".xml"
printf '<r>\n<v>hit</r>\n' >"$data/bad.xml"
list=$tmp/list
{
    printf '%s\0' "$data/with blank.xml" "$data/bad.xml" "$data/latin/n"$'\xe9'".xml"
    for i in $(seq 0 29); do printf '%s\0' "$data/m$i.xml"; done
} >"$list"

option_sets=(
    "text|-i -e caf -e hit"
    "-n|-n -e hit -e au lait"
    "--json|--json -i -e caf -e hit"
    "-c|-c -e hit"
)
options_of() { # the options of one set, "au lait" kept as one text
    local opts=${1#*|}
    if [[ $opts == *"au lait"* ]]; then
        read -r -a words <<<"${opts% -e au lait}"
        words+=(-e "au lait")
    else
        read -r -a words <<<"$opts"
    fi
}

# Runs one set locally and spread with the given script options; compares
# standard output, standard error and status.
compare() { # $1: label, $2: option set, the rest: the script's options
    local label=$1 set=$2
    shift 2
    options_of "$set"
    local one_status=0 spread_status=0
    "$program" "${words[@]}" --files0-from "$list" >"$tmp/one.out" 2>"$tmp/one.err" || one_status=$?
    "$script" "$@" --program "$program" -- "${words[@]}" <"$list" >"$tmp/spread.out" 2>"$tmp/spread.err" ||
        spread_status=$?
    # The time a run took is its own; everything else is the same bytes.
    sed -i 's/"elapsed_seconds":[0-9.]*/"elapsed_seconds":T/' "$tmp/one.out" "$tmp/spread.out"
    local ok=true
    cmp -s "$tmp/one.out" "$tmp/spread.out" || { ok=false; diff "$tmp/one.out" "$tmp/spread.out" | head -n 10; }
    cmp -s "$tmp/one.err" "$tmp/spread.err" || { ok=false; diff "$tmp/one.err" "$tmp/spread.err" | head -n 10; }
    [ "$one_status" = "$spread_status" ] || { ok=false; echo "status $spread_status, one run $one_status"; }
    check "$label, ${set%%|*}: the bytes and the status ($one_status) of one run" $ok
}

# --- 1. A stand-in ssh: the jobs run here; host "lost" answers its first two
# jobs, then goes away in the middle of its third (half its rows written).
fake=$tmp/fake-bin
mkdir -p "$fake"
cat >"$fake/ssh" <<EOF
#!/usr/bin/env bash
while [[ \$1 == -* ]]; do case \$1 in -o | -O | -l | -p | -F | -i) shift 2 ;; --) break ;; *) shift ;; esac; done
host=\$1; shift; [ "\${1:-}" = -- ] && shift
[ \$# -gt 0 ] || exit 0
# sshd gives every session the account's shell; parallel's worker runs the job with it.
export SHELL=\$(getent passwd "\$(id -un)" | cut -d: -f7)
input=\$(mktemp); cat >"\$input"
lost() { rm -f "\$input"; echo "ssh: connection to \$host closed" >&2; exit 255; }
# FAKE_FAIL: the jobs whose share holds a path that matches fail on every host.
[ -n "\${FAKE_FAIL:-}" ] && grep -qa "\$FAKE_FAIL" "\$input" && lost
[ "\$host" = gone ] && lost
if [ "\$host" = lost ]; then
    n=\$( (echo x >>"$tmp/lost.count"; wc -l <"$tmp/lost.count") )
    [ "\$n" -gt 2 ] && { echo "<r>half a row"; lost; }
fi
bash -c "\$*" <"\$input"; s=\$?; rm -f "\$input"; exit \$s
EOF
chmod +x "$fake/ssh"
export PATH="$fake:$PATH"
for set in "${option_sets[0]}" "${option_sets[3]}"; do
    rm -f "$tmp/lost.count"
    compare "a host lost in the middle" "$set" -S 1/lost,1/alive -n 4 --joblog "$tmp/jobs"
done
check "the job log names the host that took over" grep -q $'\talive\t' "$tmp/jobs"

# Every try of some jobs fails: their files are listed, status 2; --resume runs only those.
rm -f "$tmp/jobs"
status=0
"$script" -S 1/gone -n 4 --retries 2 --joblog "$tmp/jobs" --failed-list "$tmp/failed" --program "$program" \
    -- -c -e hit <"$list" >"$tmp/first.out" 2>"$tmp/first.err" || status=$?
check "no host: status 2" [ "$status" = 2 ]
check "no host: every path in the failed list" cmp -s "$list" "$tmp/failed"
check "no host: the failed list is named on standard error" grep -q "listed in $tmp/failed" "$tmp/first.err"
status=0
"$script" -S 1/gone -n 4 --retries 1 --program "$program" -- -c -e hit <"$list" >/dev/null 2>"$tmp/first.err" ||
    status=$?
check "no host: the paths on standard error, one per line" grep -qxF "$data/m29.xml" "$tmp/first.err"
# The jobs holding m1.xml to m5.xml fail on every host; a resumed run finishes them.
rm -f "$tmp/jobs"
status=0
FAKE_FAIL='m[1-5]\.xml' "$script" -S 1/h -n 4 --joblog "$tmp/jobs" --failed-list "$tmp/failed" \
    --program "$program" -- -c -e hit <"$list" >"$tmp/first.out" 2>/dev/null || status=$?
check "some jobs failed everywhere: status 2" [ "$status" = 2 ]
check "some jobs failed everywhere: m1.xml to m5.xml among the failed" \
    bash -c "tr '\0' '\n' <'$tmp/failed' | grep -c 'm[1-5]\.xml' | grep -qx 5"
"$script" -S 1/h -n 4 --joblog "$tmp/jobs" --resume --program "$program" -- -c -e hit \
    <"$list" >"$tmp/second.out" 2>/dev/null
"$program" -c -e hit --files0-from "$list" >"$tmp/one.out" 2>/dev/null
check "resumed: the first run and the resumed one hold the rows of one run" \
    cmp -s <(sort "$tmp/one.out") <(sort "$tmp/first.out" "$tmp/second.out")
check "resumed: only the failed jobs ran again" \
    bash -c "[ \$(wc -l <'$tmp/second.out') -lt \$(wc -l <'$tmp/one.out') ]"
export PATH=${PATH#"$fake:"}

# --- 2. Real ssh to two sshd on 127.0.0.1.
skip() {
    echo "SKIP the ssh part: $*"
    [ "$failures" -eq 0 ] || exit 1
    exit 77
}
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "sshd is not installed (openssh-server)"
command -v ssh >/dev/null && command -v ssh-keygen >/dev/null || skip "ssh or ssh-keygen is missing"
me=$(id -un)
# sshd started by root wants its empty run-time folder, which the ssh service
# makes when it starts; a machine whose service is off may not have it.
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd 2>/dev/null || skip "cannot make /run/sshd for sshd"
fi
ssh-keygen -q -t ed25519 -N '' -f "$tmp/host_key" || skip "ssh-keygen failed"
ssh-keygen -q -t ed25519 -N '' -f "$tmp/user_key" || skip "ssh-keygen failed"
cp "$tmp/user_key.pub" "$tmp/authorized_keys"
chmod 600 "$tmp/authorized_keys"
ports=()
start_sshd() { # starts one sshd on a free port; adds it to ports and sshd_pids
    local port config pid
    for _ in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        config=$tmp/sshd_config.$port
        cat >"$config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $tmp/host_key
AuthorizedKeysFile $tmp/authorized_keys
PidFile $tmp/sshd.$port.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowUsers $me
EOF
        "$sshd" -D -e -f "$config" 2>"$tmp/sshd.$port.log" &
        pid=$!
        disown "$pid"
        for _ in $(seq 50); do
            grep -q "Server listening" "$tmp/sshd.$port.log" 2>/dev/null && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if grep -q "Server listening" "$tmp/sshd.$port.log"; then
            ports+=("$port")
            sshd_pids+=("$pid")
            return 0
        fi
        kill "$pid" 2>/dev/null
        grep -q "Address already in use" "$tmp/sshd.$port.log" || break
    done
    skip "sshd does not start: $(tail -n 1 "$tmp/sshd.$port.log")"
}
start_sshd
start_sshd
key=$(cut -d ' ' -f 1-2 "$tmp/host_key.pub")
cat >"$tmp/ssh_config" <<EOF
Host h1
    HostName 127.0.0.1
    Port ${ports[0]}
Host h2
    HostName 127.0.0.1
    Port ${ports[1]}
Host *
    User $me
    IdentityFile $tmp/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $tmp/known_hosts
    StrictHostKeyChecking yes
    BatchMode yes
EOF
printf '[127.0.0.1]:%s %s\n' "${ports[0]}" "$key" "${ports[1]}" "$key" >"$tmp/known_hosts"
real=$tmp/ssh-bin
mkdir -p "$real"
printf '#!/bin/sh\nexec %s -F %s "$@"\n' "$(command -v ssh)" "$tmp/ssh_config" >"$real/ssh"
chmod +x "$real/ssh"
export PATH="$real:$PATH"
ssh h1 true 2>"$tmp/login.err" || skip "no key login to the test's sshd: $(tail -n 1 "$tmp/login.err")"

for set in "${option_sets[@]}"; do
    compare "ssh to two hosts" "$set" -S 2/h1,2/h2 -n 5 --joblog "$tmp/ssh-jobs"
done
check "ssh: both hosts ran jobs" bash -c "grep -q \$'\\th1\\t' '$tmp/ssh-jobs' && grep -q \$'\\th2\\t' '$tmp/ssh-jobs'"

# A stand-in quorna-search that, in its second job on h2, kills that sshd and
# its own session there: h2 is gone in the middle of the run.
standin=$tmp/standin
cat >"$standin" <<EOF
#!/usr/bin/env bash
port=\$(echo "\${SSH_CONNECTION:-}" | cut -d ' ' -f 4)
if [ "\$port" = "${ports[1]}" ]; then
    n=\$( (echo x >>"$tmp/h2.count"; wc -l <"$tmp/h2.count") )
    if [ "\$n" -ge 2 ]; then
        kill -9 ${sshd_pids[1]} 2>/dev/null
        pid=\$\$
        while [ "\$pid" -gt 1 ]; do
            pid=\$(awk '/^PPid:/ { print \$2 }' /proc/\$pid/status)
            [ "\$(cat /proc/\$pid/comm 2>/dev/null)" = sshd ] && kill -9 "\$pid"
        done
        sleep 5
    fi
fi
exec "$program" "\$@"
EOF
chmod +x "$standin"
program_real=$program
program=$standin
compare "ssh, h2 killed in the middle" "text|-i -e caf -e hit" -S 2/h1,2/h2 -n 3 --joblog "$tmp/kill-jobs"
program=$program_real
check "ssh, h2 killed: its second job was taken over" test -s "$tmp/h2.count"
check "ssh, h2 killed: h1 ran the jobs after it" grep -q $'\th1\t' "$tmp/kill-jobs"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
