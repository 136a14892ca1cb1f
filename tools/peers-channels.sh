#!/usr/bin/env bash
# From Tressel's transponders to channels to watch: Tressel scans a band of
# the simulated DVB frontend through the DVB tuner library and writes its
# scan table (IniFormat=5); Debian's dvbv5-scan (package dvb-tools) reads
# that table with "-I CHANNEL", tunes each line and writes the services it
# finds, which dvbv5-zap can then tune. Also shows what libdvbv5 refuses:
# an ISDB-T ("I") or DVB-C2 ("C2") line spoils the whole table.
#
#   tools/peers-channels.sh SIM_LIBRARY BAND_FILE WORK_DIR
#
# SIM_LIBRARY is libTresselDvbSim.so in a build's bin directory, which also
# holds tressel and libTresselDvb.so. BAND_FILE is examples/dvb-sim-band.ini
# or a band with the same transponders: DVB-T at 474 MHz (service 1), DVB-T2
# at 490 MHz with PLPs 0 and 1 (service 2), DVB-C at 346 and 410 MHz
# (services 4 and 5) on adapter 0, ATSC at 557 MHz and US cable QAM at
# 561 MHz (services 6 and 7) on adapter 1. WORK_DIR receives the files.
#
# Run by itself it prints "ok: ..." or "FAILED: ..." per check and the
# summary "N passed, N failed"; sourced by a stage (tools/test-dvb-peers.sh)
# it counts into that stage's summary instead.
set -u

channels_main() {
  local sim band work bin
  mkdir -p "$3"
  sim=$(realpath "$1") band=$(realpath "$2") work=$(realpath "$3")
  bin=$(dirname "$sim")
  # The program and the DVB library live beside the simulator; a stage that
  # built only the simulator gets them built here.
  if [ ! -x "$bin/tressel" ] || [ ! -f "$bin/libTresselDvb.so" ]; then
    cmake --build "$(dirname "$bin")" --target tressel TresselDvb >"$work/build.log" 2>&1 ||
      { stage_fail "tressel and the DVB library build beside the simulator" "$work/build.log"; return; }
  fi

  # Tressel with the DVB library on the simulated frontend, in work/$1,
  # configuration $2, with the library's own waits (the demodulator shows
  # the slow DVB-T2 multiplex only just before its lock at 1.5 s).
  channels_tressel() {
    mkdir -p "$work/$1"
    printf '%s' "$2" >"$work/$1/Tressel.ini"
    (cd "$work/$1" && LD_PRELOAD="$sim" TRESSEL_VIRTUAL_BAND="$band" TRESSEL_TUNER_LIBRARY=dvb \
       timeout 300 "$bin/tressel" Tressel.ini </dev/null >stdout 2>stderr)
  }
  # dvbv5-scan -I CHANNEL on a table: output file, log, table, arguments...
  channels_dvbv5() {
    local out=$1 log=$2 table=$3
    shift 3
    rm -f "$out"
    LD_PRELOAD="$sim" TRESSEL_VIRTUAL_BAND="$band" timeout 600 \
      dvbv5-scan "$@" -I CHANNEL -o "$out" "$table" </dev/null >"$log" 2>&1
  }
  # The services of a dvbv5 channel file, one line each: "sid frequency system stream".
  channels_services() {
    awk '
      /^\[/ { if (sid != "") print sid, freq, sys, (stream == "" ? "-" : stream); sid = ""; freq = ""; sys = ""; stream = "" }
      /SERVICE_ID =/ { sid = $3 }
      /FREQUENCY =/ { freq = $3 }
      /DELIVERY_SYSTEM =/ { sys = $3 }
      /STREAM_ID =/ { stream = $3 }
      END { if (sid != "") print sid, freq, sys, (stream == "" ? "-" : stream) }
    ' "$1" 2>/dev/null | sort -u
  }
  # channels_has FILE SERVICE...: every service line is in the file.
  channels_has() {
    local file=$1 service
    shift
    for service in "$@"; do
      channels_services "$file" | grep -qx "$service" || return 1
    done
  }
  # dvbv5-scan said it cannot read a line of this type and found nothing,
  # where the same table without that line gave services.
  channels_refused() {
    grep -q SERVICE_ID "$work/dvb.conf" 2>/dev/null &&
      grep -q "Doesn't know how to handle delimiter '$2'" "$1.log" && ! grep -q SERVICE_ID "$1.conf" 2>/dev/null
  }
  channels_lines() { grep -c "^$2 " "$1" 2>/dev/null; }

  local config_head='[Options]
Device=DEVICE
FastScan=1
IniFormat=5
[LocInfo]
LocName=Sim
'
  channels_tressel dvb "${config_head/DEVICE/0}[Scan0]
Start=474000
Stop=490000
Step=8
Std=0
[Scan1]
Start=346000
Stop=354000
Step=8
Std=3
[Scan2]
Start=402000
Stop=410000
Step=8
Std=3
"
  local table=$work/dvb/Sim.ini
  stage_check "Tressel writes the scan table of adapter 0 (DVB-T, two DVB-T2 PLPs, two DVB-C)" \
    test "$(channels_lines "$table" T)" = 1 -a "$(channels_lines "$table" T2)" = 2 -a "$(channels_lines "$table" C)" = 2

  channels_dvbv5 "$work/dvb.conf" "$work/dvb.log" "$table"
  stage_check "dvbv5-scan -I CHANNEL reads Tressel's table and finds the DVB-T service" \
    channels_has "$work/dvb.conf" "1 474000000 DVBT -"
  stage_check "dvbv5-scan finds the DVB-T2 service on PLP 0 and on PLP 1" \
    channels_has "$work/dvb.conf" "2 490000000 DVBT2 0" "2 490000000 DVBT2 1"
  stage_check "dvbv5-scan finds the DVB-C services at 6900 and 6875 kS/s" \
    channels_has "$work/dvb.conf" "4 346000000 DVBC/ANNEX_A -" "5 410000000 DVBC/ANNEX_A -"

  channels_tressel atsc "${config_head/DEVICE/1}[Scan0]
Start=557000
Stop=561000
Step=4
Std=5
"
  stage_check "Tressel writes the ATSC and US cable lines of adapter 1" \
    test "$(channels_lines "$work/atsc/Sim.ini" A)" = 2
  channels_dvbv5 "$work/atsc.conf" "$work/atsc.log" "$work/atsc/Sim.ini" -a 1
  stage_check "dvbv5-scan -a 1 finds the ATSC and US cable services" \
    channels_has "$work/atsc.conf" "6 557000000 ATSC -" "7 561000000 DVBC/ANNEX_B -"

  # The lines Tressel writes for an ISDB-T and a DVB-C2 transponder: libdvbv5
  # knows neither type in this format and refuses the whole file.
  local kind line
  for kind in I C2; do
    case $kind in
      I) line='I 563143000 QAM64 # -62 dBm, 19.0 dB' ;;
      C2) line='C2 314250000 6875000 4/5 1024QAM 1 # -58 dBm, 33.0 dB' ;;
    esac
    { cat "$table"; echo "$line"; } >"$work/spoilt-$kind.ini"
    channels_dvbv5 "$work/spoilt-$kind.conf" "$work/spoilt-$kind.log" "$work/spoilt-$kind.ini"
    stage_check "dvbv5-scan refuses a whole table with a $kind line, finding nothing" \
      channels_refused "$work/spoilt-$kind" "$kind"
  done

  if [ "$stage_failed" != 0 ]; then
    for f in dvb/stdout dvb/stderr dvb/Sim.ini dvb.log atsc/stdout atsc/stderr atsc/Sim.ini atsc.log spoilt-I.log; do
      echo "--- $f"
      tail -n 30 "$work/$f" 2>/dev/null
    done
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  # Run by itself: a stage of its own.
  [ $# = 3 ] || { echo "usage: $0 SIM_LIBRARY BAND_FILE WORK_DIR" >&2; exit 2; }
  . "$(dirname "$0")/stage-lib.sh"
  stage_begin "channels through dvbv5-scan"
  command -v dvbv5-scan >/dev/null 2>&1 || stage_skip "dvbv5-scan (install dvb-tools) not installed"
  channels_main "$@"
  stage_end
else
  channels_main "$@"
fi
