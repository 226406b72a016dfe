# What the suites of scripts/suites/ share, sourced by them (not a suite).
passed=0
failed=0

# Counts a check: its exit status and what it checked, on an "ok" or
# "FAILED" line.
result() {  # OK WHAT
  if [ "$1" -eq 0 ]; then
    echo "ok     $2"
    passed=$((passed + 1))
  else
    echo "FAILED $2"
    failed=$((failed + 1))
  fi
}
