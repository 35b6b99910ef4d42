// runprog.h --- runs a built tool as a user would, capturing what it prints
#ifndef TESTS_SUPPORT_RUNPROG_H
#define TESTS_SUPPORT_RUNPROG_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

struct runresult {
    std::string out;       // standard output
    std::string err;       // standard error
    int status = -1;       // exit status, or 128 + signal number
    bool killed = false;   // killed at the deadline or for writing too much
};

// Seconds a run may take before it is killed.  Far beyond any real run (even
// with sanitizers), and well inside the test timeout, so a tool that hangs
// fails its test instead of stalling the suite.
const int RUN_DEADLINE = 20;
// Bytes a run may write on standard output or error before it is killed (a
// tool that loops while printing would fill the disk before the deadline),
// and how much of each the result keeps.
const long RUN_OUTPUT_LIMIT = 64L << 20;
const std::size_t RUN_OUTPUT_KEPT = 1 << 20;

// Runs prog with args (argv[0] is prog), standard input empty.  env entries
// are set for the child (an empty value unsets the variable); every VOL_*
// variable of the test's own environment is removed first, and the test
// process itself holds no SOURCE_DATE_EPOCH but what a test sets.  cwd, when not
// empty, is the child's directory.  A run still going after deadline seconds
// is killed with SIGKILL, and so is one that writes more than the output
// limit; err then ends with a line saying so.
runresult runprog(const std::string& prog, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
                  int deadline = RUN_DEADLINE);

// A run started and not yet waited for: runprog in two steps, so that a
// test can act on the process meanwhile (send it a signal).
struct started {
    pid_t pid = -1;
    int outfd = -1, errfd = -1;
    std::string prog, why;
    std::chrono::steady_clock::time_point begun;
};
started startprog(const std::string& prog, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, const std::string& cwd = "");
// Waits for the run as runprog does, and gives what it printed.
runresult finish(started& run, int deadline = RUN_DEADLINE);

// The path of a program found on PATH, or empty.
std::string onpath(const std::string& name);

#endif
