// scratch.h --- temporary directories and host files for tests
#ifndef TESTS_SUPPORT_SCRATCH_H
#define TESTS_SUPPORT_SCRATCH_H

#include <string>
#include <vector>

// A fresh temporary directory, by its real path (as the tools see it as their
// working directory), removed with its contents when the object goes.
struct scratch {
    std::string dir;

    scratch();
    ~scratch();
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    // The path of rel (relative to dir, without a leading "/").
    std::string path(const std::string& rel) const;
    // Writes bytes to rel, making no directories; its path.
    std::string put(const std::string& rel, const std::string& bytes) const;
    // Makes the directory rel (its parent must exist); its path.
    std::string mkdir(const std::string& rel) const;
};

// A host path as the copy tool shows it: "\" between components.
std::string dospath(std::string hostpath);
// Removes a file, or a directory with everything under it.
void rmtree(const std::string& path);

std::string readfile(const std::string& path);
void writefile(const std::string& path, const std::string& bytes);
bool fileexists(const std::string& path);
// The names in a directory but "." and "..", sorted.
std::vector<std::string> listdir(const std::string& dir);

#endif
