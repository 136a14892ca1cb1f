#!/usr/bin/env bash
# Runs Debian's own DVB scanners, dvbv5-scan (package dvb-tools) and w_scan
# (package w-scan), unmodified against the simulated DVB frontend
# (libTresselDvbSim.so preloaded) on each of its driver models
# (tools/dvb-sim-models.sh) and checks that each finds what the band holds:
# the evidence that the simulator models the kernel's DVB API and its drivers
# and not merely what our own tuner library expects. The energy model (the
# simulator's behaviour before the models) runs with the tables repeated as
# fast as they are read, the others with the repetition intervals of real
# networks. w_scan runs under libfaketime (package faketime), 20 times
# faster, when it is installed; the models run side by side.
#
# Then tressel with the DVB tuner library scans the benchmark's tiny bands
# (tools/bench-scanners.sh --smoke) on every model and must find them.
#
# The last line is "N passed, N failed" over the checks; the exit status is
# nonzero when one failed. Without dvbv5-scan or w_scan the stage says what
# is missing and skips.
#
# Environment: DVB_PEERS_BUILD_DIR (default build/gcc), where the simulator,
# the DVB tuner library and tressel are built (configured there first when
# needed); DVB_PEERS_MODELS (default: every model) to run fewer.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
build=${DVB_PEERS_BUILD_DIR:-$root/build/gcc}

. "$root/tools/stage-lib.sh"
. "$root/tools/dvb-sim-models.sh"
stage_begin "DVB peer scanners"
skip() { stage_skip "$@"; }

[ "$(uname -s)" = Linux ] || skip "the simulated DVB frontend exists on Linux only"
missing=()
command -v dvbv5-scan >/dev/null 2>&1 || missing+=("dvbv5-scan (install dvb-tools)")
command -v w_scan >/dev/null 2>&1 || missing+=("w_scan (install w-scan)")
[ ${#missing[@]} = 0 ] || skip "${missing[*]} not installed"

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  cmake -S "$root" -B "$build" "${generator[@]}" >"$build.peers-configure.log" 2>&1 ||
    stage_broken "configure failed" "$build.peers-configure.log"
fi
cmake --build "$build" --target TresselDvbSim TresselDvb tressel >"$build/peers-build.log" 2>&1 ||
  stage_broken "the build failed" "$build/peers-build.log"
sim="$build/bin/libTresselDvbSim.so"

faketime_lib=""
for candidate in /usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 /usr/lib/*/faketime/libfaketime.so.1; do
  [ -f "$candidate" ] && { faketime_lib=$candidate; break; }
done
[ -n "$faketime_lib" ] || echo "note: libfaketime not installed (package faketime): w_scan runs in real time"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() { stage_check "$@"; }

# The band: examples/dvb-sim-band.ini (its header says what it holds).
example="$root/examples/dvb-sim-band.ini"

# dvbv5-scan's initial list in its own format: every transponder, and a
# frequency with nothing on it.
cat >"$work/channels.conf" <<'CHANNELS'
[DVB-T]
	DELIVERY_SYSTEM = DVBT
	FREQUENCY = 474000000
	BANDWIDTH_HZ = 8000000

[DVB-T2]
	DELIVERY_SYSTEM = DVBT2
	FREQUENCY = 490000000
	BANDWIDTH_HZ = 8000000

[Never locks]
	DELIVERY_SYSTEM = DVBT
	FREQUENCY = 522000000
	BANDWIDTH_HZ = 8000000

[Empty]
	DELIVERY_SYSTEM = DVBT
	FREQUENCY = 506000000
	BANDWIDTH_HZ = 8000000

[DVB-C 6900]
	DELIVERY_SYSTEM = DVBC/ANNEX_A
	FREQUENCY = 346000000
	SYMBOL_RATE = 6900000

[DVB-C 6875]
	DELIVERY_SYSTEM = DVBC/ANNEX_A
	FREQUENCY = 410000000
	SYMBOL_RATE = 6875000
CHANNELS

cat >"$work/atsc.conf" <<'CHANNELS'
[ATSC]
	DELIVERY_SYSTEM = ATSC
	FREQUENCY = 557000000
	MODULATION = VSB/8

[US cable]
	DELIVERY_SYSTEM = DVBC/ANNEX_B
	FREQUENCY = 561000000
	MODULATION = QAM/256

[Empty]
	DELIVERY_SYSTEM = ATSC
	FREQUENCY = 563000000
	MODULATION = VSB/8
CHANNELS

# The energy model keeps the tables of the simulator before the models.
model_tables() { if [ "$1" = energy ]; then echo continuous; else echo on-air; fi; }

# One model's runs, into $work/<model>/: dvbv5-scan (real time; adapter 0
# and adapter 1) and w_scan (terrestrial, cable, then ATSC and US cable) side
# by side. Each run's exit
# status and seconds go to <run>.status.
run_model() { # model
  local model=$1 dir=$work/$1 tables
  tables=$(model_tables "$model")
  mkdir -p "$dir"
  dvb_model_band "$model" "$tables" "$example" "$dir/band.ini"
  timed "$dir" dvbv5 env LD_PRELOAD="$sim" TRESSEL_VIRTUAL_BAND="$dir/band.ini" timeout 600 \
    dvbv5-scan -o "$dir/dvbv5.conf" "$work/channels.conf" &
  timed "$dir" dvbv5-atsc env LD_PRELOAD="$sim" TRESSEL_VIRTUAL_BAND="$dir/band.ini" timeout 600 \
    dvbv5-scan -a 1 -o "$dir/dvbv5-atsc.conf" "$work/atsc.conf" &
  {
    local preload=$sim
    [ -n "$faketime_lib" ] && preload="$sim $faketime_lib"
    local run args
    for run in "wscan-t -ft -c DE" "wscan-c -fc -c DE" "wscan-a -fa -c US -A 3 -a 1"; do
      read -r -a args <<<"$run"
      timed "$dir" "${args[0]}" env LD_PRELOAD="$preload" FAKETIME="+0 x20" TRESSEL_VIRTUAL_BAND="$dir/band.ini" \
        timeout 900 w_scan "${args[@]:1}"
    done
  } &
  wait
}

# Runs a command with its standard output in <dir>/<name>.out, its standard
# error in <dir>/<name>.log, and its exit status and seconds in
# <dir>/<name>.status.
timed() { # dir, name, command...
  local dir=$1 name=$2 start status
  shift 2
  start=$(date +%s)
  "$@" </dev/null >"$dir/$name.out" 2>"$dir/$name.log"
  status=$?
  echo "exit $status after $(( $(date +%s) - start )) s" >"$dir/$name.status"
}

# The services dvbv5-scan wrote, one line each: "sid frequency system stream".
dvbv5_services() { # channel file
  awk '
    /^\[/ { if (sid != "") print sid, freq, sys, (stream == "" ? "-" : stream); sid = ""; freq = ""; sys = ""; stream = "" }
    /SERVICE_ID =/ { sid = $3 }
    /FREQUENCY =/ { freq = $3 }
    /DELIVERY_SYSTEM =/ { sys = $3 }
    /STREAM_ID =/ { stream = $3 }
    END { if (sid != "") print sid, freq, sys, (stream == "" ? "-" : stream) }
  ' "$1" 2>/dev/null | sort -u
}
has_service() { dvbv5_services "$1" | grep -qx "$2"; }
has_no_frequency() { ! dvbv5_services "$1" | awk '{print $2}' | grep -qx "$2"; }

# w_scan writes VDR channel lines: name;provider:frequency:parameters:source:...:sid:nid:tsid:rid
w_scan_line() { # output file, frequency kHz, source letter, sid
  awk -F: -v f="$2" -v s="$3" -v sid="$4" '$2 == f && $4 == s && $10 == sid { found = 1 } END { exit !found }' "$1"
}
w_scan_params() { # output file, frequency kHz, expected text in the parameter field
  awk -F: -v f="$2" -v p="$3" '$2 == f && index($3, p) > 0 { found = 1 } END { exit !found }' "$1"
}
w_scan_lacks() { # output file, frequency kHz
  ! awk -F: '{ print $2 }' "$1" | grep -qx "$2"
}

check_model() { # model
  local m=$1 dir=$work/$1 failed_before=$stage_failed
  echo "=== $m model: dvbv5-scan $(cat "$dir/dvbv5.status"), ATSC $(cat "$dir/dvbv5-atsc.status");" \
    "w_scan -ft $(cat "$dir/wscan-t.status"), -fc $(cat "$dir/wscan-c.status"), -fa $(cat "$dir/wscan-a.status")"
  local conf=$dir/dvbv5.conf
  check "$m: dvbv5-scan ran through the simulator and wrote a channel file" test -s "$conf"
  check "$m: dvbv5-scan found the DVB-T transponder (service 1)" has_service "$conf" "1 474000000 DVBT -"
  check "$m: dvbv5-scan found the DVB-T2 transponder on PLP 0 (service 2)" has_service "$conf" "2 490000000 DVBT2 0"
  check "$m: dvbv5-scan found the DVB-T2 transponder's PLP 1 from the NIT" has_service "$conf" "2 490000000 DVBT2 1"
  check "$m: dvbv5-scan found DVB-C at 6900 kS/s (service 4)" has_service "$conf" "4 346000000 DVBC/ANNEX_A -"
  check "$m: dvbv5-scan found DVB-C at 6875 kS/s (service 5)" has_service "$conf" "5 410000000 DVBC/ANNEX_A -"
  check "$m: dvbv5-scan found nothing on the carrier that never locks" has_no_frequency "$conf" 522000000
  check "$m: dvbv5-scan found nothing on the empty channel" has_no_frequency "$conf" 506000000
  if grep -q "^dvb sim:" "$dir/dvbv5.log" "$dir/dvbv5-atsc.log"; then
    grep -h "^dvb sim:" "$dir/dvbv5.log" "$dir/dvbv5-atsc.log" | sort | uniq -c
  fi
  check "$m: dvbv5-scan made no call the simulator does not handle" \
    bash -c "! grep -q '^dvb sim:' '$dir/dvbv5.log' '$dir/dvbv5-atsc.log'"
  conf=$dir/dvbv5-atsc.conf
  check "$m: dvbv5-scan found ATSC 8VSB on adapter 1 (service 6)" has_service "$conf" "6 557000000 ATSC -"
  check "$m: dvbv5-scan found US cable QAM on adapter 1 (service 7)" has_service "$conf" "7 561000000 DVBC/ANNEX_B -"
  check "$m: dvbv5-scan found nothing on the empty ATSC channel" has_no_frequency "$conf" 563000000
  check "$m: dvbv5-scan read the ATSC virtual channel names" grep -q '^\[Svc6\]' "$conf"

  local t=$dir/wscan-t.out c=$dir/wscan-c.out a=$dir/wscan-a.out
  check "$m: w_scan found the DVB-T transponder (service 1)" w_scan_line "$t" 474000 T 1
  check "$m: w_scan read the DVB-T parameters from the NIT (64-QAM, 2/3 and 1/2, 1/8, 8k, alpha 2)" \
    w_scan_params "$t" 474000 "B8C23D12G8M64T8Y2"
  check "$m: w_scan found the slow DVB-T2 transponder (service 2)" w_scan_line "$t" 490000 T 2
  check "$m: w_scan took the DVB-T2 system from the NIT" w_scan_params "$t" 490000 "S1"
  check "$m: w_scan found nothing on the carrier that never locks" w_scan_lacks "$t" 522000
  check "$m: w_scan found no cable transponder on the aerial" w_scan_lacks "$t" 346000
  check "$m: w_scan found DVB-C at 6900 kS/s (service 4)" w_scan_line "$c" 346000 C 4
  check "$m: w_scan found DVB-C at 6875 kS/s (service 5)" w_scan_line "$c" 410000 C 5
  check "$m: w_scan read 256-QAM and 6900 from the cable descriptor" w_scan_params "$c" 346000 "M256"
  check "$m: w_scan found no terrestrial transponder on the cable" w_scan_lacks "$c" 474000
  check "$m: w_scan found ATSC 8VSB (service 6)" w_scan_line "$a" 557000 A 6
  check "$m: w_scan found US cable QAM (service 7)" w_scan_line "$a" 561000 A 7
  check "$m: w_scan tuned 8VSB" w_scan_params "$a" 557000 "M10"
  check "$m: w_scan tuned 256-QAM on the cable" w_scan_params "$a" 561000 "M256"
  check "$m: w_scan found no DVB transponder on the ATSC frontend" w_scan_lacks "$a" 474000
  if [ "$stage_failed" != "$failed_before" ]; then
    local f
    for f in dvbv5 dvbv5-atsc; do
      echo "--- $m: $f output"
      tail -n 40 "$dir/$f.log"
      echo "--- $m: $f channel file"
      cat "$dir/$f.conf" 2>/dev/null
    done
    for f in wscan-t wscan-c wscan-a; do
      echo "--- $m: $f output"
      cat "$dir/$f.out"
      tail -n 30 "$dir/$f.log"
    done
  fi
}

# tressel with the DVB tuner library on the benchmark's tiny bands (beside
# the models' runs), on each model with its tables.
smoke() { # model, output
  BENCH_BUILD_DIR="$build" "$root/tools/bench-scanners.sh" --smoke --tools tressel --model "$1" \
    --tables "$(model_tables "$1")" >"$2" 2>&1
}

models=${DVB_PEERS_MODELS:-$dvb_models}
echo "=== $(dvbv5-scan --version 2>&1 | head -n 1); w_scan $(w_scan -V 2>&1 | tail -n 1); models: $models"
start=$(date +%s)
for model in $models; do
  dvb_model_keys "$model" 0 >/dev/null || stage_broken "unknown model $model"
  run_model "$model" &
done
{ for model in $models; do smoke "$model" "$work/smoke-$model.txt"; done; } &
wait
echo "the runs took $(( $(date +%s) - start )) s"
for model in $models; do
  check_model "$model"
done

echo "=== tressel with the DVB tuner library, smoke runs of tools/bench-scanners.sh"
for model in $models; do
  smoke_out=$work/smoke-$model.txt
  grep '^| tressel' "$smoke_out" | sed "s/^/$model: /"
  summary=$(tail -n 1 "$smoke_out")
  p=$(echo "$summary" | sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1/p')
  f=$(echo "$summary" | sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\2/p')
  if [ -n "$p" ] && [ "$f" = 0 ] && [ "$p" -gt 0 ]; then
    stage_ok "$model: tressel found the tiny bands, stepped and fast ($p runs)"
  else
    stage_fail "$model: tressel found the tiny bands, stepped and fast" "$smoke_out"
  fi
done

. "$root/tools/peers-channels.sh" "$sim" "$example" "$work/channels" # Tressel's scan table through dvbv5-scan -I CHANNEL

stage_end
