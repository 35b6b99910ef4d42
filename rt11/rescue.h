// rescue.h --- what an entry that is no permanent file still tells: deleted and tentative files, names for their copies
//
// RT-11's DELETE only turns a file's entry into an empty one (status 001000),
// keeping its name, date, length and start; a DELETE beside another empty
// entry merges the two, the merged entry keeping the first one's name and the
// summed length.  INITIALIZE and SQUEEZE name the free area " EMPTY.FIL".  A
// file being written when the system stopped stays a tentative entry (status
// 000400) holding its whole allocation.
#ifndef RT11_RESCUE_H
#define RT11_RESCUE_H

#include <map>
#include <string>

#include "rt11/rtfile.h"
#include "rt11/rtformat.h"

namespace rt11 {

enum class areakind {
    permanent,   // a file
    deleted,     // an empty entry that still carries a file's name
    tentative,   // a file that was never closed
    unused       // free space: no name, or a filler name (rescue.cpp says which)
};

areakind kindof(const direntry& e);

// The word the listing and --json give a deleted or tentative entry ("deleted",
// "tentative"); null for the others.
const char* kindword(areakind k);

// The name a copy of an RT-11 file takes on the host, and the name the mount
// shows it by: NAME.EXT with the blanks dropped, no "." for an empty
// extension, a separator as "_", and the dots of a name that would be "." or
// ".." (the directory or its parent) as "_".  Names that differ on the volume
// can meet here (".", ".." and the blank name are all "_").
std::string hostname(const RTfile& f);

// The n-th file to take the host name name ("NAME.EXT"): the name itself for
// the first, then NAME~2.EXT, NAME~3.EXT ("~" is no RAD50 character, so no
// volume file is named so).  A name without "." (or with one at its start
// only) takes the number at its end.
std::string nthname(const std::string& name, unsigned n);

// Counts the files that took each name ("NAME.EXT"): take() says which one
// this is, from 1.
struct namecount {
    std::map<std::string, unsigned> taken;
    unsigned take(const std::string& key) { return ++taken[key]; }
};

}   // namespace rt11

#endif
