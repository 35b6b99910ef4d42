// hostfiles.h --- host files a tool reads whole, writes whole or not at all, or replaces: a volume image
//
// What the tools that make and change volumes call (volmake, a read-write
// mount); volget writes through _creat and close (dos.h).  All of it is the
// one writer of wholefile.h: a file takes its name only when complete, its
// temporary removed on every way out but SIGKILL, and SIGINT, SIGTERM and
// SIGHUP remove it too once guard() (dos.h) is called, which every tool that
// writes calls first.
#ifndef DOS_HOSTFILES_H
#define DOS_HOSTFILES_H

#include <string>
#include <vector>

#include "dos/wholefile.h"
#include "image/base/result.h"

namespace dos {

// A host file as read: its bytes and its modification time (seconds since 1970).
struct hostdata {
    std::string bytes;
    long long mtime = 0;
};

// Reads the regular file path whole.  False with the reason when it is no
// regular file, cannot be read, or holds more than max bytes.  The file is
// one of the run's inputs from then on (noteinput).
bool readhost(const std::string& path, unsigned long long max, hostdata& out, std::string& why);

// The size and modification time of the regular file path, refused as
// readhost refuses it, without reading it: a file too big for the volume is
// refused before a byte of it is read.  The file is one of the run's inputs
// from then on.
bool stathost(const std::string& path, unsigned long long max, unsigned long long& size, long long& mtime,
              std::string& why);

// A host file read a piece at a time where it lies (what volmake checks the
// blocks it read back against, without holding the file).
class hostreader {
public:
    hostreader() = default;
    hostreader(const hostreader&) = delete;
    hostreader& operator=(const hostreader&) = delete;
    ~hostreader();

    bool open(const std::string& path, std::string& why);
    // n bytes at off into buf: false with the reason when they cannot all be
    // read (the file is shorter than that now).
    bool read(unsigned long long off, void* buf, std::size_t n, std::string& why);
    void close();

private:
    int fd = -1;
    std::string path;
};

// The names of the regular files in the directory dir (symbolic links to
// them too), in the byte order of their names.  False with the reason.
bool listhost(const std::string& dir, std::vector<std::string>& names, std::string& why);

// The device and inode of the host file path (links followed); false when
// there is no such file.
bool hostidentity(const std::string& path, unsigned long long& dev, unsigned long long& ino);

// The modification time of the host file path; false when there is none.
bool hostmtime(const std::string& path, long long& mtime);

// The host file path (links followed) is one the run reads: no file the run
// writes may be it.  False when there is no such file.
bool noteinput(const std::string& path);

// A new host file that appears whole or not at all (volmake's image): written
// to a hidden temporary beside path (it can be read back by temp), stored on
// the disk, and renamed into place.  create refuses, before anything is
// written: a symbolic link at path (the file it names is to be named
// instead), anything that is no regular file (a device, a FIFO, a socket, a
// directory: an image for a device is written to a file and copied to it
// with dd), one of the run's inputs (noteinput), a file whose volumelock
// (below) a run holds, which is changing the volume in it (create and commit
// both look), and, without replace, a file that exists.  A file replaced
// keeps its mode, owner and group.
class newfile {
public:
    newfile() = default;
    newfile(const newfile&) = delete;
    newfile& operator=(const newfile&) = delete;
    ~newfile();   // abandons what is not committed

    // Creates the temporary for path.  False with the reason.
    bool create(const std::string& path, bool replace, std::string& why);
    // Writes len bytes at data at the end of it (writeall).  False with the reason.
    bool write(const void* data, std::size_t len, std::string& why);
    bool write(const std::string& bytes, std::string& why) { return write(bytes.data(), bytes.size(), why); }
    // Appends the size bytes of the regular host file source without passing
    // them through the program where the kernel can copy them (hostcopy.h):
    // false with the reason when they cannot all be read, or when source
    // holds other than size bytes now (it changed since it was measured).
    bool append(const std::string& source, unsigned long long size, std::string& why);
    // Appends n bytes of zeros: a hole, where the file system makes one.
    bool zeros(unsigned long long n, std::string& why);
    // Stores it on the disk and puts it at path, then stores the directory:
    // without replace only where no file is (one made meanwhile is kept:
    // exists is then set, and the reason says so).  False with the reason,
    // the temporary removed.
    bool commit(std::string& why);
    // Removes the temporary file.
    void abandon();

    std::string path;      // where it is to be
    std::string temp;      // the temporary's path, while there is one
    int fd = -1;           // the temporary, open for reading and writing
    bool exists = false;   // commit found a file at path that it may not replace

private:
    wholefile w;
};

// The advisory lock on a volume image that a tool which changes the volume
// in it holds for as long as it may (volmake --replace, a read-write mount):
// flock(LOCK_EX) on the image file, a symbolic link followed.  One holder at a
// time; readers take none.  A replacement made by its holder (replacement
// below) moves the lock onto the new file with the name, so the holder keeps
// it and a tool that opens the name meanwhile finds it taken.
class volumelock {
public:
    volumelock() = default;
    volumelock(const volumelock&) = delete;
    volumelock& operator=(const volumelock&) = delete;
    ~volumelock();   // releases it

    // Takes the lock on the image file path, without waiting: false with the
    // reason when another process holds it ("... is locked by volmount,
    // pid 1234, which is changing it"; the holder named where
    // /proc/locks tells it), or the file cannot be opened.
    bool take(const std::string& path, std::string& why);
    // The same on the image file path that fd has open already, without
    // opening it again: for a holder that must not (a read-write mount holds
    // a lease on its image, which any open breaks).  The lock is on fd's open
    // file, through a descriptor of its own.
    bool take(const std::string& path, int fd, std::string& why);
    void release();
    bool held() const { return fd >= 0; }

    int fd = -1;   // the image file the lock is on (read-only, or the replacement's)
};

// Replacing a volume image, a user's only copy of it, whole or not at all:
//   replacement r;
//   if (!r.begin(image, bytes, &lock, why)) ...   // checked, nothing written
//   ... write the new image to r.fd (writeall), read it back by r.temp ...
//   if (!r.commit(why)) ...                       // the old image stays as it was
// begin follows symbolic links to the file they name (target) and writes the
// new image beside it, in a hidden temporary of its directory.  Refused before
// a byte is written: no such file; a file with other hard links (they would
// keep the old volume); a block device or anything else that is no regular
// file; a file the user cannot write; a directory that does not let the
// temporary be made or renamed (no write right, a sticky directory, a
// read-only file system) or lacks room for size bytes; a file whose owner,
// group, ACLs or extended attributes cannot be given to the new one; and,
// when lock is given, a lock that is not held on this very file.  The new
// file gets the old one's mode, owner, group, ACLs and extended attributes at
// once.  commit stores the new file on the disk, renames it over target (a
// target that was replaced or removed meanwhile is refused), stores the
// directory, and moves lock onto the new file.  Abandoned (or destroyed
// uncommitted), or the program ended by a signal guard() catches, the
// temporary goes and target is as it was.
class replacement {
public:
    replacement() = default;
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;
    ~replacement();

    bool begin(const std::string& image, unsigned long long size, volumelock* lock, std::string& why);
    bool commit(std::string& why);
    void abandon();

    std::string target;   // the file replaced: image, symbolic links followed
    std::string temp;     // the new image's path while it is written
    int fd = -1;          // the new image, empty at first, open for reading and writing

private:
    wholefile w;
    volumelock* lock = nullptr;
    unsigned long long dev = 0, ino = 0;   // target's, as begin found it
};

}   // namespace dos

#endif
