// dircache.h --- what a run remembers of the host's directories
//
// A run copies many files into one directory.  Each component of a path is
// looked up once per run; a directory's names are read at most once, when a
// name must be found in it without regard to case, and the files the run
// creates join them.  Nothing else is expected to change the tree meanwhile
// (forgetdirectories, dos.h, drops it all).
#ifndef RT11_DOS_DIRCACHE_H
#define RT11_DOS_DIRCACHE_H

#include <string>

namespace dos {

// dir "/" name, without doubling the root's "/".
std::string joined(const std::string& dir, const std::string& name);

// The entry of directory dir named comp: comp itself when it exists, else the
// first (in byte order) that equals it without regard to case, else comp.
// absent, when given, tells whether none does.
std::string lookup(const std::string& dir, const std::string& comp, bool* absent = nullptr);

// A file the run created in dir is there from now on.
void created(const std::string& dir, const std::string& name);

}  // namespace dos

#endif
