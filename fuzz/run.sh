#!/usr/bin/env bash
# Runs each fuzzing target for a bounded time over its seeds and its growing corpus. A crash
# is written into fuzz/regressions/<target>/, which `make test` replays, and fails the run.
# usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
seeds=$build/fuzz-seeds
corpus=$build/fuzz-corpus
mkdir -p "$seeds"/{workbook,dataUrl,arguments,backupArchive} "$corpus"/{workbook,dataUrl,arguments,backupArchive}
"$build"/fuzz/fuzz_seeds "$seeds/workbook" "$seeds/dataUrl" "$seeds/arguments" "$seeds/backupArchive"
/usr/bin/python3 tests/reliability/hostile_workbooks.py "$seeds/workbook"
# The bombs (a gigabyte, a million rows or strings, thousands of entries, deep nesting) only
# reach their limit checks, which the reliability tests cover; inflating them on every
# mutation would starve the run of executions.
rm -f "$seeds/workbook"/{inflate-*,million-rows,shared-strings-count,many-entries,deep-elements}.xlsx
cp tests/data/*.xlsx tests/data/*.xls "$seeds/workbook/"
printf '资产编号,资产名称,资产分类\r\nZC-1,"台式机, 黑色",电子设备\r\n' > "$seeds/workbook/ledger.csv"
failed=""
for t in workbook dataUrl arguments backupArchive; do
  mkdir -p "fuzz/regressions/$t"
  echo "== fuzz_$t for $seconds s"
  # Leaks of a run that stops at its time limit are not findings; everything else is.
  if ! ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=2097152 -timeout=20 -rss_limit_mb=3072 \
      -print_final_stats=1 -artifact_prefix="fuzz/regressions/$t/" "$corpus/$t" "$seeds/$t" "fuzz/regressions/$t"; then
    failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz: a crash was found in:$failed (its input is in fuzz/regressions/, replayed by make test)"
  exit 1
fi
echo "fuzz: no crash in $seconds s per target"
