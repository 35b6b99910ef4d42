// hostpath.h --- DOS paths made into host paths
//
// Drive C is the host file system: its root is "/", its current directory the
// process's working directory.  Any other letter bound to a directory (drives.h)
// is a drive rooted there, its current directory its root.  DOS paths take "\"
// or "/" between components; each existing component is found without regard to
// case (an exact match first), as DOS names are case-insensitive (dircache.h).
#ifndef RT11_DOS_HOSTPATH_H
#define RT11_DOS_HOSTPATH_H

#include <string>

#include "image/base/result.h"

namespace dos {

// A DOS path made into a host path.
struct hostpath {
    std::string path;   // the host path
    std::string last;   // its last component as given (empty when none)
    std::string dir;    // the host directory of the last component, and its name there
    std::string name;
    bool absent = false;   // the directory holds nothing of that name
};

// The host path of dospath, in hp; a failure with the reason when its drive is
// no DOS drive or the working directory cannot be had.
result tohost(const char* dospath, hostpath& hp);

// True when s holds a wildcard ("*" or "?").
bool haswild(const std::string& s);

}   // namespace dos

#endif
