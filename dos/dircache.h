// dircache.h --- what a run remembers of the host's directories
//
// A run copies many files into one directory.  Each component of a path is
// looked up once per run; a directory's names are read at most once, when a
// name must be found in it without regard to case, and the files the run
// creates join them; the working directory is read once, and the directory a
// run's paths lead to is resolved once.  Nothing else is expected to change
// the tree meanwhile, nor the working directory; a process that does (a test
// program) calls forget.
#ifndef RT11_DOS_DIRCACHE_H
#define RT11_DOS_DIRCACHE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/base/result.h"

namespace dos {

// The names of one host directory.  A directory may hold tens of thousands
// of names, read once per run to find a few: they are kept one after another
// in one buffer, each found by the hash of its folded form, so that reading
// them costs little more than the reading itself, and no allocation each.
class dirnames {
public:
    void add(const char* name);
    // comp itself when it is there, else the first (in byte order) that equals
    // it without regard to case; empty when none.
    std::string find(const std::string& comp) const;

private:
    struct slot {
        std::uint32_t hash;
        std::uint32_t at;   // where the name begins in text, plus 1; 0 for an empty slot
    };
    void place(slot s);
    void grow();

    std::string text;          // the names, each ended by a NUL
    std::vector<slot> slots;   // a power of two of them, at most half in use
    std::size_t count = 0;
};

class dircache {
public:
    std::unordered_map<std::string, dirnames> dirs;       // by host path, once read
    std::unordered_map<std::string, std::string> found;   // "dir/comp": the entry that comp found there
    std::unordered_map<std::string, int> opened;          // the directories written into (destdir), by path

    // dir "/" name, without doubling the root's "/".
    static std::string joined(const std::string& dir, const std::string& name);

    // The entry of directory dir named comp: comp itself when it exists, else the
    // first (in byte order) that equals it without regard to case, else comp.
    // absent, when given, tells whether none does.
    std::string lookup(const std::string& dir, const std::string& comp, bool* absent = nullptr);

    // The names in dir of hidden temporaries of this program's (wholefile.h),
    // read with its names.
    std::vector<std::string> temporaries(const std::string& dir);

    // A file the run created in dir is there from now on.
    void created(const std::string& dir, const std::string& name);

    // The process's working directory, read the first time it is asked for.
    result workingdir(std::string& cwd);

    // The host directory that the components of a path before its last, as
    // typed (typed: with the drive's root and the working directory they
    // start from), led to in this run: true with it in host when they were
    // looked up.
    bool resolved(const std::string& typed, std::string& host) const;
    void remember(const std::string& typed, const std::string& host);

    // Forgets all of it (the directories opened are closed).
    void forget();

private:
    const dirnames* names(const std::string& dir);

    std::unordered_map<std::string, std::vector<std::string>> hidden;   // by directory, once read
    std::string cwd;                                                    // the working directory, once read
    std::string lasttyped, lastresolved;                                // the last directory a path led to
};

}   // namespace dos

#endif
