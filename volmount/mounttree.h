// mounttree.h --- what a mounted volume shows: its files by their host names, and their bytes
#ifndef VOLMOUNT_MOUNTTREE_H
#define VOLMOUNT_MOUNTTREE_H

#include <string>
#include <vector>

#include "rt11/rtdisk.h"
#include "volmount/settings.h"

// One permanent file of the volume as the mount shows it.
struct mountfile {
    std::string name;      // the host name volget gives it; NAME~2.EXT for a later one of a name
    std::string rtname;    // NAME.EXT as the directory holds it
    long start = 0;        // first block
    long blocks = 0;       // length in blocks
    unsigned date = 0;     // the date word as stored
    bool prot = false;     // protected
    long long size = 0;    // bytes shown: blocks * 512, or the text's length with -o text
    bool text = false;     // shown converted to Unix text
    int whole = -1;        // every block reads: 1, not: 0, not known yet: -1
    long long mtime = 0;   // the time shown: its date at midnight, local time
};

// The volume bound to a drive, read once when mounted.
struct mounttree {
    int drive = 3;
    std::string volid, owner, sysid;
    std::vector<mountfile> files;   // in directory order
    long used = 0;                  // blocks of the permanent files
    long free = 0;                  // blocks of the empty areas
    long total = 0;                 // blocks the directory describes, from its first data block
    std::size_t longest = 10;       // the longest name shown, NAME.EXT's 10 at least
    mountsettings opts;             // as volmount's options say: -o text, -o charset=NAME
    // The text of the file last read with -o text, kept for the reads that
    // follow: one file's only, so that a volume whose areas all hold one big
    // text (31 segments of one 32 MB area) does not hold it 31 times.
    const mountfile* cached = nullptr;
    std::string cachedtext;

    // Reads the home block and the whole directory of the drive; a volume
    // that cannot be read ends the program with the "Disk problem" message.
    void scan();
    // With -o text: converts each file that is text, as volget --text does,
    // to know its size.  False, with the reason, when the character set
    // cannot be had.
    bool converttext(std::string& why);
    // The converted text of a text file, made again from its blocks: false
    // with the reason when they no longer read.
    bool textof(const mountfile& f, std::string& text, std::string& why) const;
    // The file of that host name; null when none.
    const mountfile* find(const std::string& name) const;
    // Reads n bytes at off of file f into buf as the mount shows them.
    // Returns the bytes read, or -errno (EIO with the reason in why).
    long read(const mountfile& f, long long off, unsigned long n, char* buf, std::string& why);
    // Where n bytes at off of f lie in a host file as they are, when all of
    // them do and the file still holds them: its descriptor and the offset.
    bool inhost(const mountfile& f, long long off, unsigned long n, int& fd, long long& at) const;
    // True when every file lies whole in a host file as it is.
    bool allinhost() const;
    // True when every block of f reads (asked of the volume once).
    bool readswhole(mountfile& f) const;
    // The file's raw blocks: false with the reason when a block cannot be read.
    bool rawbytes(const mountfile& f, std::string& bytes, std::string& why) const;
};

// Each file is shown by rt11::hostname, the n-th to take a name as
// rt11::nthname says: the names volget gives the copies.

#endif
