#!/usr/bin/env bash
# zeb-quoted under load beside its floor: nginx serving a static file of
# the same bytes, both on the same number of cores (taskset), both asked by
# wrk for the 50-symbol target Zeb sends, with 100 and then 200 keep-alive
# clients. The two sides take turns, round after round; min and median of
# the rounds are printed, and the ratios of the medians.
#
#   bench/quoted_load.sh [BUILD_DIR]
#
# CORES (2) cores for each server, WRK_THREADS (4) wrk threads on cores of
# their own, DURATION (5) seconds a run, ROUNDS (3), CLIENTS ("100 200").
# Goal: requests/s at least 0.5 of nginx's, p99 at most 2 of nginx's, and
# every client answered within 2 s (no time-outs, no errors).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZEB_BUILD_DIR:-$here/build}}
quoted=$build/zeb-quoted
cores=${CORES:-2}
wrk_threads=${WRK_THREADS:-4}
duration=${DURATION:-5}
rounds=${ROUNDS:-3}
clients=${CLIENTS:-100 200}

for tool in wrk nginx curl taskset; do
    if ! command -v "$tool" >/dev/null; then
        echo "quoted_load: $tool is not installed (scripts/setup.sh installs it)" >&2
        exit 77
    fi
done
if [ ! -x "$quoted" ]; then
    echo "quoted_load: no $quoted; build first" >&2
    exit 1
fi

# The cores this script may use: the first ones for the servers, the next
# for wrk.
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
if ((${#allowed[@]} < cores + 1)); then
    echo "quoted_load: ${#allowed[@]} cores allowed, at least $((cores + 1)) needed" >&2
    exit 77
fi
join() { local IFS=,; echo "$*"; }
server_cpus=$(join "${allowed[@]:0:cores}")
left=$((${#allowed[@]} - cores))
wrk_cpus=$(join "${allowed[@]:cores:$((wrk_threads < left ? wrk_threads : left))}")

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The request target a refresh of 50 symbols sends.
symbols=MSFT,IBM,AAPL,INTC,ORCL,CSCO,GE,KO,XOM,JPM,WMT,DELL,^DJI,^IXIC,^GSPC,^FTSE,RY.TO,TD.TO,SHOP.TO
symbols+=,BP.L,VOD.L,HSBA.L,SAP.DE,SIE.DE,BMW.DE,AIR.PA,MC.PA,BHP.AX,0005.HK,NESN.SW,ENI.MI,ERIC-B.ST
for s in ACME BOLT CRUX DYNA EPIC FLUX GRID HALO IRIS JADE KILN LUMA MESA NOVA ONYX PIKE QUAY ROOK; do
    symbols+=,$s
done
target="/d/quotes.csv?s=\"$symbols\"&d=t&f=sperl1c1p2vj1kjd1t1ghnj2"
cat > "$work/request.lua" <<EOF
wrk.path = '$target'
EOF

taskset -c "$server_cpus" "$quoted" --port 0 > "$work/quoted.port" 2> "$work/quoted.err" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/quoted.port" ] && break; sleep 0.1; done
quoted_port=$(head -1 "$work/quoted.port")
[ -n "$quoted_port" ] || { echo "quoted_load: zeb-quoted did not start" >&2; cat "$work/quoted.err" >&2; exit 1; }
encoded=${target//\"/%22}
encoded=${encoded//^/%5E}
curl -sf "http://127.0.0.1:$quoted_port$encoded" -o "$work/answer.csv"
bytes=$(wc -c < "$work/answer.csv")

# nginx, from its Debian package, on a free port, serving those bytes for
# any target, with keep-alive as long as the clients want it.
free_port() {
    local p
    for p in $(seq 18100 18999); do
        (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
    done
    return 1
}
nginx_port=$(free_port)
mkdir -p "$work/html" "$work/logs"
cp "$work/answer.csv" "$work/html/answer.csv"
chmod 755 "$work" "$work/html"
chmod 644 "$work/html/answer.csv"
cat > "$work/nginx.conf" <<EOF
worker_processes $cores;
daemon off;
error_log $work/logs/error.log;
pid $work/logs/nginx.pid;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    open_file_cache max=16;
    keepalive_requests 10000000;
    keepalive_timeout 65;
    types { text/csv csv; }
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/html;
        location / { try_files /answer.csv =404; }
    }
}
EOF
taskset -c "$server_cpus" nginx -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" &
pids+=($!)
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.1; done
nginx_bytes=$(curl -sf "http://127.0.0.1:$nginx_port$encoded" | wc -c)
[ "$nginx_bytes" = "$bytes" ] || { echo "quoted_load: nginx serves $nginx_bytes bytes, not $bytes" >&2; exit 1; }

# One wrk run: requests/s, p99 in ms, max latency in ms, errors.
run() {
    local port=$1 conns=$2 secs=$3 out
    out=$(taskset -c "$wrk_cpus" wrk -t"$wrk_threads" -c"$conns" -d"${secs}s" --timeout 2s --latency \
        -s "$work/request.lua" "http://127.0.0.1:$port/")
    echo "$out" | awk '
        function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
        /Requests\/sec/ { rps = $2 }
        /^ +99%/ { p99 = ms($2) }
        /^ +Latency +[0-9]/ { max = ms($4) }
        /Socket errors/ { gsub(",", ""); errors = $4 + $6 + $8 + $10 }
        /Non-2xx/ { errors += $5 }
        END { printf "%s %.3f %.3f %d\n", rps, p99, max, errors }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -g | head -1; }
maximum() { sort -g | tail -1; }

echo "zeb-quoted against nginx $(nginx -v 2>&1 | sed 's/.*\///'), $bytes-byte answers, $cores cores each (cpus $server_cpus), wrk $wrk_threads threads (cpus $wrk_cpus), ${duration} s runs, $rounds rounds"
echo "$(uname -srm); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); $(nproc) cpus"
for c in $clients; do
    run "$quoted_port" "$c" 1 >/dev/null
    run "$nginx_port" "$c" 1 >/dev/null
    : > "$work/q.$c"
    : > "$work/n.$c"
    for r in $(seq "$rounds"); do
        if ((r % 2)); then
            run "$quoted_port" "$c" "$duration" >> "$work/q.$c"
            run "$nginx_port" "$c" "$duration" >> "$work/n.$c"
        else
            run "$nginx_port" "$c" "$duration" >> "$work/n.$c"
            run "$quoted_port" "$c" "$duration" >> "$work/q.$c"
        fi
    done
done

printf '\n%-8s %-11s %20s %20s %7s %16s %16s %7s %9s %7s\n' clients side "req/s min" "req/s median" ratio \
    "p99 ms min" "p99 ms median" ratio "max ms" errors
verdict=0
for c in $clients; do
    for side in q n; do
        f=$work/$side.$c
        rps_min=$(cut -d' ' -f1 "$f" | minimum); rps_med=$(cut -d' ' -f1 "$f" | median)
        p99_min=$(cut -d' ' -f2 "$f" | minimum); p99_med=$(cut -d' ' -f2 "$f" | median)
        max=$(cut -d' ' -f3 "$f" | maximum); errors=$(cut -d' ' -f4 "$f" | awk '{ s += $1 } END { print s }')
        eval "${side}_rps=$rps_med ${side}_p99=$p99_med ${side}_max=$max ${side}_errors=$errors"
        if [ "$side" = q ]; then
            name=zeb-quoted
            rps_ratio=""; p99_ratio=""
        else
            name=nginx
            rps_ratio=$(awk -v a="$q_rps" -v b="$rps_med" 'BEGIN { printf "%.2f", a / b }')
            p99_ratio=$(awk -v a="$q_p99" -v b="$p99_med" 'BEGIN { printf "%.2f", a / b }')
        fi
        printf '%-8s %-11s %20s %20s %7s %16s %16s %7s %9s %7s\n' "$c" "$name" "$rps_min" "$rps_med" "$rps_ratio" \
            "$p99_min" "$p99_med" "$p99_ratio" "$max" "$errors"
    done
    ok=$(awk -v r="$rps_ratio" -v p="$p99_ratio" -v m="$q_max" -v e="$q_errors" \
        'BEGIN { print (r >= 0.5 && p <= 2 && m < 2000 && e == 0) ? "yes" : "no" }')
    echo "         $c clients: ratio of requests/s $rps_ratio (goal >= 0.5), of p99 $p99_ratio (goal <= 2), slowest answer ${q_max} ms, $q_errors errors: goal met: $ok"
    [ "$ok" = yes ] || verdict=1
done
exit $verdict
