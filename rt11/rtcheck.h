// rtcheck.h --- reads a volume's whole directory structure and says what is wrong with it
//
// What is damage: a segment chain that loops or links beyond the directory's
// segments (the order of the chain is free: 1 -> 3 -> 2 is sound); a segment
// whose entries run past it (no end-of-segment marker in it, not even in the
// spare bytes after its last entry); a segment that starts inside the blocks
// the entries before it hold (the first one inside the directory); extra
// bytes per entry that differ from the first segment's; a name word above
// RAD50's 63999; a home block that says the directory begins elsewhere than
// block 6; a file that lies wholly or partly past the end of an image cut
// short (its blocks are missing); an area that runs past block 65535.  What
// is not: free space after the last area, empty areas beyond the end of an
// image cut short, the highest-segment word of later segments (only the first
// one's counts), a home block checksum that does not match, a cluster size of
// 0, and blank or NUL volume texts: many writers leave them so.  A date word
// that is no date, read with the age bits as the listing reads it, is a note
// (finding::note): RT-11's DIR shows it as -BAD- and reads the file.  The
// findings are the directory model's (dirmodel.h).
#ifndef RT11_RTCHECK_H
#define RT11_RTCHECK_H

#include <vector>

#include "rt11/dirmodel.h"

namespace rt11 {

// Reads the home block and every segment of the directory of the volume on
// drive (0 = A) and gives each finding in the order met.  The caller has
// refused a volume whose first segment is no directory segment.
std::vector<finding> checkdirectory(int drive);

}   // namespace rt11

#endif
