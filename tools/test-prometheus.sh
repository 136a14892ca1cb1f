#!/usr/bin/env bash
# The Prometheus stage: Tressel's metrics file read by the real programs from
# Debian. Checks the example alert rules with promtool, starts
# prometheus-node-exporter with its textfile collector and prometheus scraping
# it every second (both on free 127.0.0.1 ports, with the example rules
# loaded), runs two scans of the virtual tuner with a changed band between
# them, checks each metrics file with `promtool check metrics`, and asks
# Prometheus over its HTTP API (PromQL) for the series and values of both
# passes and for the alert on the lost transponder. Stops both programs and
# says how long it took. Without prometheus, prometheus-node-exporter or
# python3 it says what is missing and skips.
# The last line is "N passed, N failed".
#
# Environment: PROMETHEUS_BUILD_DIR, the build whose tressel runs (default
# build/gcc; configured and built here when it lacks the program).
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
. "$root/tools/stage-lib.sh"
stage_begin "Prometheus stage"
began=$(date +%s.%N)

[ "$(uname -s)" = Linux ] || stage_skip "it needs Linux"
missing=()
for tool in prometheus:prometheus promtool:prometheus prometheus-node-exporter:prometheus-node-exporter \
            python3:python3 cmake:cmake; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool%%:*} (package ${tool##*:})")
done
[ ${#missing[@]} = 0 ] || stage_skip "${missing[*]} not installed"

stage_check "the example alert rules load" promtool check rules "$root/examples/tressel-alerts.yml" >/dev/null
stage_check "the example alert rules pass their tests (promtool test rules)" \
  promtool test rules "$root/examples/tressel-alerts.test.yml"

build=${PROMETHEUS_BUILD_DIR:-$root/build/gcc}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if ! { { [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" "${generator[@]}" -DTRESSEL_TESTS=OFF; } &&
       cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target tressel Halvex; } >"$build.prometheus.log" 2>&1; then
  stage_broken "the program does not build" "$build.prometheus.log"
fi
program=$build/bin/tressel

scratch=$(mktemp -d)
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  pids=()
}
trap 'stop_all; rm -rf "$scratch"' EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Asks Prometheus; prints the PromQL result as "labels=value" lines, sorted.
query() {
  python3 - "$prometheus_port" "$1" <<'EOF'
import json, sys, urllib.parse, urllib.request
url = "http://127.0.0.1:%s/api/v1/query?query=%s" % (sys.argv[1], urllib.parse.quote(sys.argv[2]))
reply = json.load(urllib.request.urlopen(url, timeout=10))
lines = []
for sample in reply["data"]["result"]:
    labels = ",".join("%s=%s" % (k, v) for k, v in sorted(sample["metric"].items())
                      if k not in ("__name__", "instance", "job"))
    lines.append("%s=%s" % (labels, sample["value"][1]))
print("\n".join(sorted(lines)))
EOF
}

# Waits up to 30 s for a PromQL query to give exactly the expected lines.
wait_for() { # what, query, expected
  local got="" tries
  for tries in $(seq 60); do
    got=$(query "$2" 2>/dev/null) && [ "$got" = "$3" ] && { stage_ok "$1"; return 0; }
    sleep 0.5
  done
  stage_fail "$1: $2 gave '$got', expected '$3'"
  return 1
}

expect() { # what, query, expected
  local got
  got=$(query "$2" 2>&1)
  if [ "$got" = "$3" ]; then
    stage_ok "$1"
  else
    stage_fail "$1: $2 gave '$got', expected '$3'"
  fi
}

textfiles=$scratch/textfile
mkdir -p "$textfiles" "$scratch/run" "$scratch/tsdb"
exporter_port=$(free_port)
prometheus_port=$(free_port)

prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$textfiles" >"$scratch/exporter.log" 2>&1 &
pids+=($!)
cat >"$scratch/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $root/examples/tressel-alerts.yml
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ["127.0.0.1:$exporter_port"]
EOF
prometheus --config.file="$scratch/prometheus.yml" --storage.tsdb.path="$scratch/tsdb" \
  --web.listen-address="127.0.0.1:$prometheus_port" --log.level=warn >"$scratch/prometheus.log" 2>&1 &
pids+=($!)

ready() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=2)' "$1" 2>/dev/null
}
started=0
for tries in $(seq 120); do
  if ready "http://127.0.0.1:$exporter_port/metrics" && ready "http://127.0.0.1:$prometheus_port/-/ready"; then
    started=1
    break
  fi
  sleep 0.25
done
if [ "$started" = 1 ]; then
  stage_ok "node_exporter (port $exporter_port) and prometheus (port $prometheus_port) start"
else
  stage_fail "node_exporter and prometheus start" "$scratch/prometheus.log"
  cat "$scratch/exporter.log"
  stage_end
fi

# A band of three multiplexes; the second run finds 474.166 MHz 8 dB weaker,
# loses 506 MHz and finds 522 MHz.
band() { # SNR at 474.166 MHz, the third multiplex's frequency
  cat <<EOF
[Timing]
SweepMs=0
[Transponder0]
Frequency=474166
Bandwidth=8000
Standard=6
Modulation=20
Fec=2
FecLp=1
TransmissionMode=4
GuardInterval=4
RfLevel=-55
Snr=$1
BitRate=24128000
[Transponder1]
Frequency=490000
Bandwidth=8000
Standard=7
Modulation=22
Fec=13
TransmissionMode=6
GuardInterval=7
PlpIds=0,1,5
RfLevel=-48
Snr=30.2
BitRate=40200000
[Transponder2]
Frequency=$2
Bandwidth=8000
Standard=6
Modulation=20
RfLevel=-60
Snr=25
BitRate=24128000
EOF
}
cat >"$scratch/run/Tressel.ini" <<EOF
[Options]
Device=0
FastScan=1
History=watch.csv
Metrics=$textfiles/tressel.prom
[LocInfo]
LocName=Stage
[Scan0]
Start=466000
Stop=530000
Step=8
EOF

scan() { # pass label, SNR at 474.166 MHz, third frequency
  band "$2" "$3" >"$scratch/run/band.ini"
  (cd "$scratch/run" && TRESSEL_VIRTUAL_BAND="$scratch/run/band.ini" TRESSEL_TUNER_LIBRARY= "$program" Tressel.ini \
     </dev/null >"$scratch/run/$1.out" 2>&1)
  local status=$?
  if [ "$status" = 0 ] && promtool check metrics <"$textfiles/tressel.prom" >"$scratch/run/$1.promtool" 2>&1; then
    stage_ok "$1: the scan writes a metrics file that promtool check metrics accepts"
  else
    stage_fail "$1: the scan (exit $status) and promtool check metrics" "$scratch/run/$1.promtool"
    cat "$scratch/run/$1.out"
  fi
}

scan "pass 1" 28.1 506000
wait_for "pass 1 reaches Prometheus through the textfile collector" \
  'tressel_transponder_found{location="Stage"}' \
  "frequency_hertz=474166000,location=Stage=1
frequency_hertz=490000000,location=Stage=1
frequency_hertz=506000000,location=Stage=1"
# The next scrape must see the first pass too before it is replaced.
sleep 1.5

scan "pass 2" 20.0 522000
wait_for "pass 2 reaches Prometheus: 506 MHz lost (found 0), 522 MHz new" \
  'tressel_transponder_found{location="Stage"}' \
  "frequency_hertz=474166000,location=Stage=1
frequency_hertz=490000000,location=Stage=1
frequency_hertz=506000000,location=Stage=0
frequency_hertz=522000000,location=Stage=1"
expect "the SNR series holds both passes" \
  'max_over_time(tressel_transponder_snr_decibels{frequency_hertz="474166000"}[5m])' \
  "frequency_hertz=474166000,location=Stage=28.1"
expect "its least value is the second pass's" \
  'min_over_time(tressel_transponder_snr_decibels{frequency_hertz="474166000"}[5m])' \
  "frequency_hertz=474166000,location=Stage=20"
expect "SNR, RF level and data rate in base units" \
  'tressel_transponder_snr_decibels{frequency_hertz="474166000"} or tressel_transponder_rf_level_dbm{frequency_hertz="490000000"} or tressel_transponder_data_rate_bytes_per_second{frequency_hertz="522000000"}' \
  "frequency_hertz=474166000,location=Stage=20
frequency_hertz=490000000,location=Stage=-48
frequency_hertz=522000000,location=Stage=3016000"
expect "the info metric carries the transmission parameters" \
  'tressel_transponder_info{frequency_hertz="490000000"}' \
  "code_rate=3/5,code_rate_lp=?/?,fft=32K FFT,frequency_hertz=490000000,guard_interval=19/256,location=Stage,modulation=256QAM,plp_ids=0 1 5,standard=DVB-T2=1"
expect "the pass found 3 transponders" 'tressel_pass_transponders' "location=Stage=3"
expect "the pass counts 3 changes: lost, new, and the SNR" 'tressel_pass_changes' "location=Stage=3"
expect "the run's pass number" 'tressel_passes_total' "location=Stage=1"
expect "the pass interval" 'tressel_pass_interval_seconds' "location=Stage=0"
expect "the pass ended less than a minute ago and took less than one" \
  'count(time() - tressel_pass_end_timestamp_seconds < 60 and on (location) tressel_pass_duration_seconds < 60)' "=1"
wait_for "the example rule raises TresselTransponderLost for 506 MHz" \
  'count by (alertname, frequency_hertz) (ALERTS{alertname="TresselTransponderLost"})' \
  "alertname=TresselTransponderLost,frequency_hertz=506000000=1"
expect "node_exporter read the textfile without error" 'node_textfile_scrape_error' "=0"

stop_all
ended=$(date +%s.%N)
echo "stage time: $(python3 -c "import sys; print('%.1f s' % (float(sys.argv[2]) - float(sys.argv[1])))" "$began" "$ended")"
stage_end
