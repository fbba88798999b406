#!/usr/bin/env bash
# zeb-quoted under load beside its floor: nginx serving a static file of
# the same size, both on the same number of cores (taskset, on the cores
# that are idlest when the script starts), both asked by wrk (on other
# idle cores) with keep-alive clients. Two loads: one fixed 50-symbol
# target, as one handheld sends it again and again, and random 50-symbol
# sets from a 10,000-symbol market file, as many handhelds send them. The
# two servers take turns, round after round; each round's ratio is printed
# and the min and median of the ratios judged against the goal. From 5,000
# clients on, half-way through each run, NEWCOMERS more connections come at
# once (bench/conn_burst), each timed from its connect(): what wrk cannot
# see, a client left waiting in the listen queue (two thirds through,
# after the resident memory's sample).
#
#   bench/quoted_load.sh [BUILD_DIR]
#
# CORES (2) cores for each server, WRK_THREADS (6) wrk threads on cores of
# their own, DURATION (5) seconds a run, ROUNDS (7), CLIENTS
# ("100 200 1000 5000 20000"), LOADS ("fixed random"), NEWCOMERS (500),
# MAX_CONNECTIONS (6000) for zeb-quoted, so that 5,000 clients are served
# and of 20,000 the ones past it refused. More clients than one wrk can
# hold descriptors for are spread over several.
# Goals: up to 1,000 clients, requests/s at least 0.8 of nginx's and p99
# at most 1.5 of nginx's (medians of the rounds), no errors; at every
# load no request waits past 2 s (each is answered, or refused at once:
# no wrk time-out, no answer or newcomer slower); zeb-quoted's resident
# memory with 5,000 clients at most 64 MB.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZEB_BUILD_DIR:-$here/build}}
quoted=$build/zeb-quoted
cores=${CORES:-2}
wrk_threads=${WRK_THREADS:-6}
duration=${DURATION:-5}
rounds=${ROUNDS:-7}
clients=${CLIENTS:-100 200 1000 5000 20000}
loads=${LOADS:-fixed random}
newcomers=${NEWCOMERS:-500}
max_connections=${MAX_CONNECTIONS:-6000}
burst=$build/bench/conn_burst

for tool in wrk nginx curl taskset; do
    if ! command -v "$tool" >/dev/null; then
        echo "quoted_load: $tool is not installed (scripts/setup.sh installs it)" >&2
        exit 77
    fi
done
if [ ! -x "$quoted" ] || [ ! -x "$burst" ]; then
    echo "quoted_load: no $quoted or $burst; build first" >&2
    exit 1
fi
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# The cores this script may use, idlest first over one second: the first
# ones for the servers, the next for wrk.
mapfile -t allowed < <(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }')
if ((${#allowed[@]} < cores + 1)); then
    echo "quoted_load: ${#allowed[@]} cores allowed, at least $((cores + 1)) needed" >&2
    exit 77
fi
busy() { awk '/^cpu[0-9]/ { id = substr($1, 4); print id, $5 + $6, $2 + $3 + $4 + $7 + $8 }' /proc/stat; }
before=$(busy)
sleep 1
after=$(busy)
mapfile -t idlest < <(join <(echo "$before" | sort) <(echo "$after" | sort) |
    awk -v allowed=" ${allowed[*]} " 'index(allowed, " " $1 " ") { print ($5 - $3) / ($4 + $5 - $2 - $3 + 1), $1 }' |
    sort -g | cut -d' ' -f2)
join_commas() { local IFS=,; echo "$*"; }
server_cpus=$(join_commas "${idlest[@]:0:cores}")
left=$((${#idlest[@]} - cores))
wrk_cpus=$(join_commas "${idlest[@]:cores:$((wrk_threads < left ? wrk_threads : left))}")

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A 10,000-symbol market file: home-exchange symbols and some of London,
# Toronto and Frankfurt.
awk 'BEGIN {
    split(",.L,.TO,.DE", suffix, ",")
    for (i = 0; i < 10000; i++) {
        s = sprintf("Z%04d%s", i, suffix[i % 4 + 1])
        last = 5 + (i * 7919 % 50000) / 100
        printf "%s,Company %d,%.2f,%.2f,%.2f,%.2f,%d,%.2f,%.2f,%.2f,%d,2024-11-21,15:59\n", s, i, last, last * 0.99,
            last * 0.97, last * 1.02, 100000 + i * 37, last / 20, last * 0.7, last * 1.3, 1000000 * (i % 900 + 100)
    }
}' > "$work/market.txt"
cut -d, -f1 "$work/market.txt" > "$work/symbols.txt"

# The fixed target: the 50 symbols of one refresh, the first of the market.
tags=sperl1c1p2vj1kjd1t1ghnj2
fixed_symbols=$(head -50 "$work/symbols.txt" | paste -sd,)
echo "wrk.path = '/d/quotes.csv?s=\"$fixed_symbols\"&d=t&f=$tags'" > "$work/fixed.lua"
# Random targets: 2,000 sets of 50 symbols drawn from the 10,000, each
# thread going through them from its own place.
awk -v tags="$tags" 'BEGIN { srand(22) }
    { s[NR] = $1 }
    END {
        print "local paths = {"
        for (k = 0; k < 2000; k++) {
            line = ""
            for (j = 0; j < 50; j++) line = line (j ? "," : "") s[int(rand() * NR) + 1]
            printf "  \"/d/quotes.csv?s=\\\"%s\\\"&d=t&f=%s\",\n", line, tags
        }
        print "}"
        print "local requests, i = {}, 0"
        print "function init(args) for k, p in ipairs(paths) do requests[k] = wrk.format(\"GET\", p) end i = math.random(#requests) end"
        print "function request() i = i % #requests + 1 return requests[i] end"
    }' "$work/symbols.txt" > "$work/random.lua"

# A fresh zeb-quoted for each row, so that its resident memory is the
# row's, not the largest of the rows before it.
quoted_pid=""
start_quoted() {
    if [ -n "$quoted_pid" ]; then
        kill "$quoted_pid"
        wait "$quoted_pid" 2>/dev/null || true
    fi
    : > "$work/quoted.port"
    taskset -c "$server_cpus" "$quoted" --port 0 --market "$work/market.txt" --max-connections "$max_connections" \
        > "$work/quoted.port" 2> "$work/quoted.err" &
    quoted_pid=$!
    pids+=("$quoted_pid")
    for _ in $(seq 50); do [ -s "$work/quoted.port" ] && break; sleep 0.1; done
    quoted_port=$(head -1 "$work/quoted.port")
    [ -n "$quoted_port" ] || { echo "quoted_load: zeb-quoted did not start" >&2; cat "$work/quoted.err" >&2; exit 1; }
}
start_quoted
target="/d/quotes.csv?s=%22$fixed_symbols%22&d=t&f=$tags"
curl -sf "http://127.0.0.1:$quoted_port$target" -o "$work/answer.csv"
bytes=$(wc -c < "$work/answer.csv")
random_target=$(sed -n 2p "$work/random.lua" | sed 's/^ *"//; s/",$//; s/\\"/%22/g')
random_bytes=$(curl -sf "http://127.0.0.1:$quoted_port$random_target" | wc -c)

# nginx, from its Debian package, on a free port, serving a file of the
# answer's size for any target, with keep-alive as long as the clients
# want it.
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
worker_rlimit_nofile 65536;
daemon off;
error_log $work/logs/error.log;
pid $work/logs/nginx.pid;
events { worker_connections 20000; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    open_file_cache max=16;
    keepalive_requests 10000000;
    keepalive_timeout 65;
    types { text/csv csv; }
    server {
        listen 127.0.0.1:$nginx_port backlog=65535;
        root $work/html;
        location / { try_files /answer.csv =404; }
    }
}
EOF
taskset -c "$server_cpus" nginx -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf" &
pids+=($!)
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/" && break; sleep 0.1; done
nginx_bytes=$(curl -sf "http://127.0.0.1:$nginx_port$target" | wc -c)
[ "$nginx_bytes" = "$bytes" ] || { echo "quoted_load: nginx serves $nginx_bytes bytes, not $bytes" >&2; exit 1; }

# One wrk run: requests/s (answers 2xx only), p99 in ms, max latency in
# ms, time-outs, other socket errors, answers not 2xx; zeb-quoted's
# resident memory in MB half-way through; from 5,000 clients on, the
# slowest newcomer in ms and how many took more than 2 s.
run() {
    local port=$1 conns=$2 secs=$3 load=$4 sampler="" prober="" procs per threads i
    local wrks=()
    echo 0 > "$work/rss"
    echo "0 0" > "$work/burst"
    if [ "$port" = "$quoted_port" ]; then
        (sleep "$(awk -v s="$secs" 'BEGIN { print s / 2 }')"
            awk '/VmRSS/ { print $2 / 1024 }' "/proc/$quoted_pid/status") > "$work/rss" &
        sampler=$!
    fi
    # The newcomers after the memory's sample: that is of the clients alone.
    if ((conns >= 5000)); then
        (sleep "$(awk -v s="$secs" 'BEGIN { print s * 2 / 3 }')"
            taskset -c "$wrk_cpus" "$burst" "$port" "$newcomers" "$target" 10 |
                awk '{ print $16, $18 }') > "$work/burst" &
        prober=$!
    fi
    # A wrk holds a descriptor for each of its connections.
    procs=$(((conns + 8999) / 9000))
    per=$((conns / procs))
    threads=$((wrk_threads / procs))
    ((threads < 1)) && threads=1
    for ((i = 0; i < procs; i++)); do
        taskset -c "$wrk_cpus" wrk -t"$threads" -c"$per" -d"${secs}s" --timeout 2s --latency \
            -s "$work/$load.lua" "http://127.0.0.1:$port/" > "$work/wrk.$i" &
        wrks+=($!)
    done
    wait "${wrks[@]}"
    [ -z "$sampler" ] || wait "$sampler"
    [ -z "$prober" ] || wait "$prober"
    for ((i = 0; i < procs; i++)); do cat "$work/wrk.$i"; done | awk -v rss="$(cat "$work/rss")" -v secs="$secs" \
        -v burst="$(cat "$work/burst")" '
        function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
        /requests in/ { total += $1 }
        /^ +99%/ { if (ms($2) > p99) p99 = ms($2) }
        /^ +Latency +[0-9]/ { if (ms($4) > max) max = ms($4) }
        /Socket errors/ { gsub(",", ""); errors += $4 + $6 + $8; timeouts += $10 }
        /Non-2xx/ { non2xx += $5 }
        END { printf "%.1f %.3f %.3f %d %d %d %.1f %s\n", (total - non2xx) / secs, p99, max, timeouts, errors, non2xx, rss, burst }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -g | head -1; }
maximum() { sort -g | tail -1; }
sum() { awk '{ s += $1 } END { print s + 0 }'; }

echo "zeb-quoted against nginx $(nginx -v 2>&1 | sed 's/.*\///') serving a file of the answer's size ($bytes bytes; a random set's answer: $random_bytes)"
echo "$cores cores each (cpus $server_cpus), wrk $wrk_threads threads (cpus $wrk_cpus), ${duration} s runs, $rounds rounds, zeb-quoted --max-connections $max_connections, $newcomers newcomers from 5,000 clients on"
echo "$(uname -srm); $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'); $(nproc) cpus"
verdict=0
printf '\n%-6s %7s %-11s %9s %9s %8s %8s %8s %9s %6s %7s %6s %8s %8s\n' load clients side "req/s min" "req/s med" \
    "p99 min" "p99 med" "max ms" "timeouts" errors non2xx "RSS MB" "new max" "new >2s"
for load in $loads; do
    for c in $clients; do
        start_quoted
        run "$quoted_port" "$c" 1 "$load" >/dev/null
        run "$nginx_port" "$c" 1 "$load" >/dev/null
        : > "$work/q"
        : > "$work/n"
        for r in $(seq "$rounds"); do
            if ((r % 2)); then
                run "$quoted_port" "$c" "$duration" "$load" >> "$work/q"
                run "$nginx_port" "$c" "$duration" "$load" >> "$work/n"
            else
                run "$nginx_port" "$c" "$duration" "$load" >> "$work/n"
                run "$quoted_port" "$c" "$duration" "$load" >> "$work/q"
            fi
        done
        for side in q n; do
            f=$work/$side
            [ "$side" = q ] && name=zeb-quoted || name=nginx
            printf '%-6s %7s %-11s %9s %9s %8s %8s %8s %9s %6s %7s %6s %8s %8s\n' "$load" "$c" "$name" \
                "$(cut -d' ' -f1 "$f" | minimum)" "$(cut -d' ' -f1 "$f" | median)" \
                "$(cut -d' ' -f2 "$f" | minimum)" "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | maximum)" \
                "$(cut -d' ' -f4 "$f" | sum)" "$(cut -d' ' -f5 "$f" | sum)" "$(cut -d' ' -f6 "$f" | sum)" \
                "$(cut -d' ' -f7 "$f" | maximum)" "$(cut -d' ' -f8 "$f" | maximum)" "$(cut -d' ' -f9 "$f" | sum)"
        done
        paste -d' ' "$work/q" "$work/n" | awk '{ printf "%.3f %.3f\n", $1 / ($10 > 0 ? $10 : 1), $2 / ($11 > 0 ? $11 : 1) }' > "$work/ratios"
        rps_rounds=$(cut -d' ' -f1 "$work/ratios" | paste -sd' ')
        p99_rounds=$(cut -d' ' -f2 "$work/ratios" | paste -sd' ')
        rps_min=$(cut -d' ' -f1 "$work/ratios" | minimum); rps_med=$(cut -d' ' -f1 "$work/ratios" | median)
        p99_max=$(cut -d' ' -f2 "$work/ratios" | maximum); p99_med=$(cut -d' ' -f2 "$work/ratios" | median)
        q_max=$(cut -d' ' -f3 "$work/q" | maximum)
        q_timeouts=$(cut -d' ' -f4 "$work/q" | sum)
        q_errors=$(cut -d' ' -f5 "$work/q" | sum)
        q_non2xx=$(cut -d' ' -f6 "$work/q" | sum)
        q_rss=$(cut -d' ' -f7 "$work/q" | maximum)
        q_new_max=$(cut -d' ' -f8 "$work/q" | maximum)
        q_new_late=$(cut -d' ' -f9 "$work/q" | sum)
        if ((c <= 1000)); then
            ok=$(awk -v r="$rps_med" -v p="$p99_med" -v m="$q_max" -v t="$q_timeouts" -v e="$q_errors" -v n="$q_non2xx" \
                'BEGIN { print (r >= 0.8 && p <= 1.5 && m < 2000 && t + e + n == 0) ? "yes" : "no" }')
            goal="requests/s >= 0.8, p99 <= 1.5, no errors"
        else
            ok=$(awk -v m="$q_max" -v t="$q_timeouts" -v rss="$q_rss" -v c="$c" -v nm="$q_new_max" -v nl="$q_new_late" \
                'BEGIN { print (m < 2000 && t == 0 && nm < 2000 && nl == 0 && (c != 5000 || rss <= 64)) ? "yes" : "no" }')
            goal="none waits past 2 s"
            if ((c == 5000)); then goal+=", RSS <= 64 MB"; fi
        fi
        echo "       ratio of requests/s by round: $rps_rounds; min $rps_min, median $rps_med"
        echo "       ratio of p99 by round: $p99_rounds; max $p99_max, median $p99_med"
        echo "       goal ($goal): met: $ok"
        [ "$ok" = yes ] || verdict=1
    done
done
exit $verdict
