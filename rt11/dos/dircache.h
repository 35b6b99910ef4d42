// dircache.h --- what a run remembers of the host's directories
//
// A run copies many files into one directory.  Each component of a path is
// looked up once per run; a directory's names are read at most once, when a
// name must be found in it without regard to case, and the files the run
// creates join them.  Nothing else is expected to change the tree meanwhile;
// a process that does (a test program) calls forget.
#ifndef RT11_DOS_DIRCACHE_H
#define RT11_DOS_DIRCACHE_H

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace dos {

// The names of one host directory.
class dirnames {
public:
    void add(const std::string& name);
    // comp itself when it is there, else the first (in byte order) that equals
    // it without regard to case; empty when none.
    std::string find(const std::string& comp) const;

private:
    std::unordered_map<std::string, std::string> least;   // by folded name: the first of that fold
    std::unordered_set<std::string> others;                // the names that are not first of their fold
};

class dircache {
public:
    std::unordered_map<std::string, dirnames> dirs;       // by host path, once read
    std::unordered_map<std::string, std::string> found;   // "dir/comp": the entry that comp found there

    // dir "/" name, without doubling the root's "/".
    static std::string joined(const std::string& dir, const std::string& name);

    // The entry of directory dir named comp: comp itself when it exists, else the
    // first (in byte order) that equals it without regard to case, else comp.
    // absent, when given, tells whether none does.
    std::string lookup(const std::string& dir, const std::string& comp, bool* absent = nullptr);

    // A file the run created in dir is there from now on.
    void created(const std::string& dir, const std::string& name);

    // Forgets all of it.
    void forget();

private:
    const dirnames* names(const std::string& dir);
};

}  // namespace dos

#endif
