#!/bin/sh
# skipreasons.sh --- after ctest, what each skipped test said: ctest itself
# shows the output of a skipped test only with -V
#
# CTest runs it (CTestCustom.cmake) in the build directory once the tests have
# run; the log of the run is LastTest.log.tmp until ctest ends.  It prints the
# name of each test that GoogleTest skipped and the reason the test gave, and
# nothing when none was skipped.  Its status is always 0: a status of 1 would
# make ctest report errors of its own.
PATH=/usr/bin:/bin:$PATH
log=Testing/Temporary/LastTest.log.tmp
[ -f "$log" ] || log=Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /:[0-9]+: Skipped$/ { skip = 1; why = ""; next }
  skip && /^\[  SKIPPED \] / {
    if (!count++)
      print "\nWhy they were skipped:"
    print "\t" $4 ": " (why == "" ? "(no reason given)" : why)
    skip = 0
    next
  }
  skip { sub(/^[ \t]+/, ""); sub(/[ \t\r]+$/, ""); if ($0 != "") why = why (why == "" ? "" : " ") $0 }
' "$log"
exit 0
