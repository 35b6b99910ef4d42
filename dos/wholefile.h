// wholefile.h --- host files that are whole or absent: a copy takes its name only when complete
//
// A copy is written to a temporary file in the directory it goes to, and takes
// its name only once everything is written and dated:
// - an unnamed file (O_TMPFILE) where the file system has them; where no file
//   has the name, it is linked to the name while still open, then closed (a
//   close that fails takes the name away again);
// - where a file has the name, the copy is linked to a hidden name, closed
//   and checked, and only then renamed over the older file, which is so
//   replaced only by a whole copy;
// - where unnamed files cannot be made or linked, the temporary has a hidden
//   name from the start.
// The hidden name is "." + the name + "." + the program's name + "-" + six
// letters or digits (.FOO.MAC.volget-a8Zk3q): a copy ended by SIGKILL or a
// crash may leave one, which later runs leave alone, as it may belong to a
// copy still running.  SIGINT, SIGTERM and SIGHUP (once guard() is called)
// remove the temporary, say what was interrupted on standard error, and end
// the program by the same signal; SIGPIPE, where it is not ignored, the same
// without a word.  Nothing is synced to the disk (as cp and rsync do not by
// default): a crash of the host itself may lose what the kernel had not
// written yet.
#ifndef RT11_DOS_WHOLEFILE_H
#define RT11_DOS_WHOLEFILE_H

#include <string>

namespace dos {

struct wholefile {
    int fd = -1;
    std::string path;        // the final host path
    std::string dir;         // its directory
    std::string name;        // its name there
    std::string hidden;      // the hidden name's path while it has one, else empty
    bool replaces = false;   // a file had the name when the copy began
    int slot = -1;           // its place in what the signal handlers see

    // Opens the temporary for the copy that is to be dir/name (path): the
    // descriptor, or -1 with errno set.  replaces: a file has the name now.
    int begin(const std::string& dir, const std::string& name, const std::string& path, bool replaces);
    // Gives the written copy its name and closes it: 0, or -1 with errno set,
    // the temporary then removed and the older file (if any) left as it was.
    int commit();
    // Closes and removes the temporary: no file of the name changes.
    void discard();
};

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary of a copy under
// way before they end the program (a signal ignored stays ignored).
void guard();

// Removes the temporaries of copies under way, with no memory taken and
// nothing but system calls: for a handler of its own (lack of memory), the
// program ending at once after it.
void droptemporaries();

}   // namespace dos

#endif
