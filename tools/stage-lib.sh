# Sourced by every stage of the test command (tools/test-*.sh): the counts,
# the skip, and the one summary line that tools/test-all.sh reads.
#
#   stage_begin "name"             the stage's name, for its skip and error lines
#   stage_skip "reason"            says why, prints "0 passed, 0 failed", exits 0
#   stage_broken "reason" [log]    a stage that cannot run its checks (its
#                                  build failed): one failure, the summary, exit 1
#   stage_check "what" cmd...      runs cmd; counts and prints "ok: what" or
#                                  "FAILED: what"; returns cmd's status
#   stage_ok "what" / stage_fail "what" [log]
#                                  counts a check decided by the caller (fail
#                                  shows the head of log when given)
#   stage_add P F "what"           adds the counts of a sub-run (a test program)
#   stage_end                      "Failed: ..." when any failed, the summary,
#                                  exits 0 only when none failed
#
# The summary is always the last line: "N passed, N failed".

stage_name=stage
stage_passed=0
stage_failed=0
stage_failures=()

stage_begin() { stage_name=$1; }

stage_skip() {
  echo "$stage_name skipped: $1"
  echo "0 passed, 0 failed"
  exit 0
}

stage_broken() {
  echo "$stage_name: $1"
  [ $# -gt 1 ] && [ -f "$2" ] && tail -n 40 "$2"
  echo "$stage_passed passed, $((stage_failed + 1)) failed"
  exit 1
}

stage_ok() {
  echo "ok: $1"
  stage_passed=$((stage_passed + 1))
}

stage_fail() {
  echo "FAILED: $1"
  [ $# -gt 1 ] && [ -f "$2" ] && head -n 40 "$2"
  stage_failed=$((stage_failed + 1))
  stage_failures+=("$1")
}

stage_check() {
  local what=$1
  shift
  if "$@"; then
    stage_ok "$what"
  else
    local status=$?
    stage_fail "$what"
    return $status
  fi
}

stage_add() {
  stage_passed=$((stage_passed + $1))
  stage_failed=$((stage_failed + $2))
  [ "$2" = 0 ] || stage_failures+=("$3")
}

stage_end() {
  if [ ${#stage_failures[@]} -gt 0 ]; then
    echo
    printf 'Failed: %s\n' "${stage_failures[@]}"
  fi
  echo "$stage_passed passed, $stage_failed failed"
  [ "$stage_failed" = 0 ]
  exit
}
