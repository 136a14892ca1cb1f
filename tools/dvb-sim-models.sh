# The simulated DVB frontend's driver models by name, for the scripts that
# run programs against it (sourced by tools/test-dvb-peers.sh and
# tools/bench-scanners.sh). virtual-tuner/README.md ("Driver models") says
# which kernel drivers each one follows.
#
#   sync      the default: status bits only from the tuned system's own
#             acquisition, the first shortly before the lock, an immediate
#             tune, no software loop (si2168, rtl2832, mn88473)
#   energy    a signal bit for any energy in the channel, another system's
#             multiplex included (the simulator's behaviour before the models)
#   strength  energy, and a signal strength in dBm from the tune on, measured
#             at every read, an empty channel at the noise floor (dib7000p's
#             strength from its AGC)
#   blocking  sync, and a tune that holds the frontend until the lock or
#             2.5 s, with a strength before the lock (cxd2841er)
#   retune    the kernel's software loop re-tuning every 2 s while unlocked,
#             with the energy status (af9033)
#
#   dvb_model_band MODEL TABLES IN OUT
#       writes band file IN to OUT with MODEL on every device and the tables
#       repeated TABLES (continuous or on-air); fails for an unknown model

dvb_models="sync energy strength blocking retune"

# The [Devices] keys of one model for device $2.
dvb_model_keys() {
  case $1 in
    sync) printf 'Status%s=sync\n' "$2" ;;
    energy) printf 'Status%s=energy\n' "$2" ;;
    strength) printf 'Status%s=energy\nPreLockStrength%s=always\n' "$2" "$2" ;;
    blocking) printf 'Status%s=sync\nTune%s=blocking\nPreLockStrength%s=always\n' "$2" "$2" "$2" ;;
    retune) printf 'Status%s=energy\nRetuneMs%s=2000\n' "$2" "$2" ;;
    *) return 1 ;;
  esac
}

dvb_model_band() {
  local model=$1 tables=$2 in=$3 out=$4 count n keys=""
  count=$(sed -n 's/^Count=\([0-9]*\).*/\1/p' "$in" | head -n 1)
  for ((n = 0; n < ${count:-1}; n++)); do
    keys+=$(dvb_model_keys "$model" "$n") || return 1
    keys+=$'\n'
  done
  {
    grep -q '^\[Devices\]' "$in" || printf '[Devices]\n%s' "$keys"
    # The first occurrence of a key counts: the model's keys go first.
    awk -v keys="$keys" '{ print } /^\[Devices\]/ { printf "%s", keys }' "$in"
    if [ "$tables" = on-air ]; then printf '\n[Tables]\nRepetition=on-air\n'; fi
  } >"$out"
}
