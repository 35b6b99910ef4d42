// runprog.h --- runs a built tool as a user would, capturing what it prints
#ifndef TESTS_SUPPORT_RUNPROG_H
#define TESTS_SUPPORT_RUNPROG_H

#include <map>
#include <string>
#include <vector>

struct runresult {
    std::string out;     // standard output
    std::string err;     // standard error
    int status;          // exit status, or 128 + signal number
};

// Runs prog with args (argv[0] is prog).  env entries are set for the child
// (an empty value unsets the variable); every VOL_* variable of the test's own
// environment is removed first.  cwd, when not empty, is the child's directory.
runresult runprog(const std::string& prog, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {},
                  const std::string& cwd = "");

// A fresh temporary directory, by its real path (as the tools see it as their
// working directory), removed with its contents by rmtree.
std::string maketempdir();
// A host path as the copy tool shows it: "\" between components.
std::string dospath(std::string hostpath);
void rmtree(const std::string& path);

std::string readfile(const std::string& path);
void writefile(const std::string& path, const std::string& bytes);
bool fileexists(const std::string& path);

#endif
