# The number of jobs of every build the scripts run, sourced by them (not a
# command): RARARU_JOBS when it is set, every processor otherwise.
jobs=${RARARU_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0*)
    echo "RARARU_JOBS must be a number of jobs, 1 or more: '$jobs'" >&2
    exit 2 ;;
esac
