#!/usr/bin/env bash
# The account database target of the shared fuzz project (fuzz/run.sh).
#   accounts/fuzz/run.sh [SECONDS]
exec "$(dirname "$0")/../../fuzz/run.sh" "${1:-20}" account_database
