// dosfile.h --- a DOS destination: drive, directory, name and extension, resolved
#ifndef VOLGET_DOSFILE_H
#define VOLGET_DOSFILE_H

#include "dos/dos.h"
#include "rt11/file_t.h"

class DOSfile : public file_t {
public:
    // Room for any host directory, and for a typed name (up to a host name's
    // 255 bytes) and "\" appended to it when it turns out to be a directory.
    enum { DIRSIZE = dos::MAXDIR + 256 };

    DOSfile();
    // Resolves fspec against the current drive, its current directory and the
    // file system; upper-cases fspec in place.
    explicit DOSfile(char* fspec);

    // Writes drive, ":", dir, file and ext to standard output.
    void print() const;

    char drive[dos::MAXDRIVE];   // the letter alone
    char dir[DIRSIZE];           // ends in "\" or "/" (or is relative as typed)
    char file[dos::MAXFILE];     // the name, or "*"
    char ext[dos::MAXEXT];       // "." and the extension, or ".*"
    // dir in the case it was typed: host directories are looked up in it, so
    // that of out/ and OUT/ the one typed is used.  Where no directory was
    // typed it is relative (empty): the current directory is a host path,
    // which the host is asked for as it is, never split on "\".
    char typed_dir[DIRSIZE];
    // True when the destination did not fit the longest host path and would
    // have been cut: no file may be created from it.
    bool too_long;
};

#endif
