// wholefile.h --- the one writer of host files that are whole or absent: a file takes its name only when complete
//
// Every host file a tool writes (volget's copies, volmake's image, a replaced
// volume) is written to a temporary file in the directory it goes to, and
// takes its name only once everything is written:
// - the directory is opened once a run (destdir), and every create, link and
//   rename is made relative to that descriptor: a directory renamed or
//   replaced by a symbolic link meanwhile still gets the file, the one the
//   run began with;
// - an unnamed file (O_TMPFILE) where the file system has them; where no file
//   has the name, it is linked to the name while still open (linkat by its
//   descriptor, or through /proc/self/fd where the kernel asks a privilege
//   for that, decided once a run), then closed (a close that fails takes the
//   name away again);
// - where a file has the name, or the temporary must be read back by path
//   (WHOLE_NAMED), it has a hidden name, and is renamed over the older file
//   only once closed and checked: the older file is replaced only by a whole
//   one, and keeps its mode, owner and group;
// - without WHOLE_REPLACE a file that takes the name meanwhile (another run,
//   the user) is never replaced: commit fails with EEXIST.
// The hidden name is "." + the name + "." + the program's name + "-" + six
// letters or digits (.FOO.MAC.volget-a8Zk3q), locked (flock) while its run
// holds it.  One that SIGKILL or a crash left is named on standard error by
// the first run that writes into its directory, and left alone.  SIGINT,
// SIGTERM and SIGHUP (once guard() is called, dos.h) remove the temporary,
// say what was interrupted on standard error, and end the program by the
// same signal; SIGPIPE, where it is not ignored, the same without a word; a
// program that ends otherwise before commit (a fatal error) removes it too.
// Nothing is synced to the disk (as cp and rsync do not by default) unless
// WHOLE_SYNC: then the file before it takes its name; and with WHOLE_SYNCDIR
// the directory after, so that the name too outlasts a crash (a volume that
// replaces the user's only copy; a new image keeps its old durability, the
// file stored before it is named, and pays no second sync).
#ifndef DOS_WHOLEFILE_H
#define DOS_WHOLEFILE_H

#include <sys/stat.h>

#include <string>

namespace dos {

enum wholeflag : unsigned {
    WHOLE_REPLACE = 1,   // a file of the name may be replaced, in one step
    WHOLE_SYNC = 2,      // stored on the disk before it is named
    WHOLE_NAMED = 4,     // a hidden name from the start, so that it can be read by path
    WHOLE_SYNCDIR = 8,   // its directory stored on the disk once it is named
};

// The descriptor of the host directory dir, opened the first time the run
// writes into it and kept to the end: -1 with errno when it cannot be.  The
// hidden temporaries that runs ended by SIGKILL left there are named then.
int destdir(const std::string& dir);

// A file being written.  Plain data: the handle table copies it; discard or
// commit ends it.
struct wholefile {
    int fd = -1;          // the temporary, open for reading and writing
    int dirfd = -1;       // the directory (destdir), not owned
    std::string path;     // the final host path, for messages
    std::string name;     // its name in the directory
    std::string hidden;   // the hidden name there while it has one, else empty
    unsigned flags = 0;
    bool replaces = false;   // a file had the name when the copy began
    int slot = -1;           // its place in what the signal handlers see

    // Opens the temporary for the file that is to be dir/name (path, for
    // messages): the descriptor, or -1 with errno set.  older, when given,
    // is the status of the file of that name now, which the new one is to
    // replace: it gets that file's mode, owner and group (the owner where the
    // host lets it).
    int begin(const std::string& dir, const std::string& name, const std::string& path, unsigned flags,
              const struct stat* older = nullptr);
    // Gives the written file its name and closes it: 0, or -1 with errno set
    // (EEXIST: without WHOLE_REPLACE, a file has the name), the temporary then
    // removed and the older file (if any) left as it was.
    int commit();
    // Closes and removes the temporary: no file of the name changes.
    void discard();
    // A path the temporary can be read by while it is open.
    std::string readpath() const;
};

// True when name is a hidden temporary of this program's (the pattern above).
bool hiddentemporary(const char* name);

// Removes the temporaries of files under way, with no memory taken and
// nothing but system calls: for a handler of its own (lack of memory), the
// program ending at once after it.
void droptemporaries();

// How unnamed files are linked to their name: by descriptor (AT_EMPTY_PATH),
// through /proc/self/fd, or as the first link of the run finds (the
// default).  For tests, which take both ways.
enum linkway { LINK_UNDECIDED, LINK_BY_DESCRIPTOR, LINK_BY_PROC };
void linkunnamedby(linkway way);

}   // namespace dos

#endif
