// hostfiles.cpp --- host files a tool reads whole, writes whole or not at all, or replaces: a volume image
#include "dos/hostfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "dos/host.h"
#include "dos/hostcopy.h"
#include "image/base/openlease.h"
#include "image/base/writeall.h"

namespace dos {

namespace {

// Reads, lists and identifies host files, and writes new ones through a wholefile, with failures
// worded into why. Files read whole, measured or noted go by device and inode into
// thehost().inputs, and newfile::create refuses a target found there, so sources must be recorded
// before it is called. A newfile or a replacement runs from create or begin, through writes to fd,
// to commit; abandon or the destructor discards what was not committed. volumelock keeps an flock
// on an image, which newfile looks for in /proc/locks and replacement moves to the new file.
// Reasons are made from errno before any cleanup can change it.
std::string reason(const std::string& path)
{
    return path + ": " + std::strerror(errno);
}

// The directory and name of path ("." for a name alone).
void splitpath(const std::string& path, std::string& dir, std::string& name)
{
    // Only the last slash counts: "a/b/c" gives "a/b" and "c", and "a/" gives an empty name.
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else {
        // For "/a" the part before the slash is empty, so the root is named outright.
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Compares device and inode, not the path, so another spelling or a hard link of an input is
// recognised too.
bool isinput(const struct stat& st)
{
    return thehost().inputs.count({st.st_dev, st.st_ino}) > 0;
}

// Why a file of this status is no file an image is written to, or null.
const char* noimagefile(const struct stat& st)
{
    // Can be met only when st was taken without following links, as newfile::create takes it; a
    // stat that follows them shows the file behind.
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link, which is never written through: name the file it points to";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "is a device, not a file: write the image to a file, then copy it to the device with dd";
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO, not a file: write the image to a file, then copy it where it goes";
    if (S_ISSOCK(st.st_mode))
        return "is a socket, not a file";
    if (!S_ISREG(st.st_mode))
        return "is no regular file";
    return nullptr;
}

// The process that holds an flock on the file of st, as /proc/locks tells
// it: "NAME, pid N", or empty.
std::string lockholder(const struct stat& st)
{
    std::ifstream locks("/proc/locks");
    char id[64];
    // Built as /proc/locks writes it, the device numbers in hex and the inode in decimal: device
    // 253:1 and inode 5678 give "fd:01:5678", which is compared as text.
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; a waiter's line has "->".
        std::istringstream in(line);
        std::string num, kind, mode, rw, pid, file;
        // In a waiter's line "->" stands where the kind is read, so the test for FLOCK passes over
        // it, as over POSIX locks.
        if (!(in >> num >> kind) || kind != "FLOCK" || !(in >> mode >> rw >> pid >> file) || file != id)
            continue;
        // The process may have ended since the line was read; name then stays empty and only the
        // pid identifies it.
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        return (name.empty() ? "a process" : name) + ", pid " + pid;
    }
    // Empty means that no holder was found, which is also the answer when /proc/locks cannot be
    // opened.
    return "";
}

// Why the file of st, which a new file is to replace, may not be: a run
// that changes the volume in it holds its lock (volumelock), and would put
// its own image there, or lose what it changed to ours.  Empty when none.
std::string lockedby(const struct stat& st)
{
    // Only looks the lock up and takes none, so the answer holds for this moment; newfile::commit
    // therefore asks again.
    std::string who = lockholder(st);
    return who.empty() ? "" : "is locked by " + who + ", which is changing the volume in it: try again when it is done";
}

}   // namespace

// The checks are made by fstat on the descriptor that is then read, so a rename in between cannot
// put another file in. A file of exactly max bytes is accepted. When a read fails midway, out
// keeps the bytes read so far, and the result alone tells whether they are the whole file.
bool readhost(const std::string& path, unsigned long long max, hostdata& out, std::string& why)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its kind could be checked.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        why = reason(path);
    } else if (!S_ISREG(st.st_mode)) {
        why = path + ": is " + (S_ISDIR(st.st_mode) ? "a directory" : "no regular file");
        ok = false;
    } else if (static_cast<unsigned long long>(st.st_size) > max) {
        why = path + ": holds " + std::to_string(st.st_size) + " bytes, more than the volume can (" +
              std::to_string(max) + ")";
        ok = false;
    }
    // Recorded before the first read, so the file counts as an input even if reading it fails
    // later.
    if (ok)
        thehost().inputs.insert({st.st_dev, st.st_ino});
    out.bytes.clear();
    if (ok)
        out.bytes.reserve(static_cast<std::size_t>(st.st_size));   // read into room made once
    out.mtime = ok ? static_cast<long long>(st.st_mtime) : 0;
    char buf[65536];
    // The end of the file ends the loop, not st_size, so a file that shrank gives fewer bytes
    // without an error. One that grew is checked at each piece before it is appended: with max 100
    // and 90 bytes held, a piece of 20 is refused.
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = reason(path);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (out.bytes.size() + static_cast<std::size_t>(n) > max) {
            why = path + ": grew past " + std::to_string(max) + " bytes while it was read";
            ok = false;
        } else {
            out.bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

// size and mtime are set only on success. The kind is checked by path before the open, so a device
// is refused without being opened.
bool stathost(const std::string& path, unsigned long long max, unsigned long long& size, long long& mtime,
              std::string& why)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = reason(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + ": is " + (S_ISDIR(st.st_mode) ? "a directory" : "no regular file");
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > max) {
        why = path + ": holds " + std::to_string(st.st_size) + " bytes, more than the volume can (" +
              std::to_string(max) + ")";
        return false;
    }
    // It must be readable now, not found so only when the volume is written.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    ::close(fd);
    // These are the numbers of the first stat, as are the size and time returned; the open only
    // tested the right to read.
    thehost().inputs.insert({st.st_dev, st.st_ino});
    size = static_cast<unsigned long long>(st.st_size);
    mtime = static_cast<long long>(st.st_mtime);
    return true;
}

hostreader::~hostreader()
{
    close();
}

// Closes a file opened before, so one reader can serve many files in turn. The kind of file is not
// checked, and the file is not recorded as an input.
bool hostreader::open(const std::string& where, std::string& why)
{
    close();
    path = where;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    return true;
}

// pread takes its offset from the caller and leaves the file position alone, so pieces may be read
// in any order. n of 0 succeeds without a read.
bool hostreader::read(unsigned long long off, void* buf, std::size_t n, std::string& why)
{
    char* to = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t got = fd < 0 ? -1 : ::pread(fd, to, n, static_cast<off_t>(off));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            why = got == 0 ? path + ": is shorter than when it was measured" : reason(path);
            return false;
        }
        // A short read is carried on where it stopped: 4 of 10 bytes got at offset 100 leave 6 to
        // read at 104.
        to += got;
        off += static_cast<unsigned long long>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void hostreader::close()
{
    if (fd >= 0)
        ::close(fd);
    // Marks the reader closed, so that a second close, or the destructor after it, does not close
    // a number since given to another file.
    fd = -1;
}

// names is left as it was when the directory cannot be opened; otherwise its old contents are
// dropped.
bool listhost(const std::string& dir, std::vector<std::string>& names, std::string& why)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        why = reason(dir);
        return false;
    }
    names.clear();
    while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        // stat follows links, so a link to a regular file is listed under its own name and a
        // dangling one is skipped.
        if (name == "." || name == ".." || ::stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names.push_back(name);
    }
    ::closedir(d);
    // readdir gives names in no set order. The comparison is by bytes, so "B" comes before "a".
    std::sort(names.begin(), names.end());
    return true;
}

// dev and ino are left unchanged when false is returned. Two paths name the same file when both
// numbers agree.
bool hostidentity(const std::string& path, unsigned long long& dev, unsigned long long& ino)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

bool hostmtime(const std::string& path, long long& mtime)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    mtime = static_cast<long long>(st.st_mtime);
    return true;
}

// What is recorded is the file the name leads to now; a file put under that name later is not
// covered.
bool noteinput(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    thehost().inputs.insert({st.st_dev, st.st_ino});
    return true;
}

newfile::~newfile()
{
    abandon();
}

// Refusals go from the kind of file, to the run's inputs, to an existing file, to a lock. An input
// is thus refused even with replace, and exists is set only where replace was the thing lacking.
// The temporary is made after all of them.
bool newfile::create(const std::string& where, bool replace, std::string& why)
{
    abandon();
    path = where;
    exists = false;
    std::string dir, name;
    splitpath(path, dir, name);
    int dirfd = destdir(dir);
    if (dirfd < 0) {
        why = reason(path);
        return false;
    }
    struct stat st;
    // Links are not followed, so that a symbolic link is seen as one and refused, not the file it
    // leads to.
    bool there = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Only ENOENT means that the name is free; after any other error nothing is known about it, so
    // create stops.
    if (!there && errno != ENOENT) {
        why = reason(path);
        return false;
    }
    if (there) {
        const char* no = noimagefile(st);
        if (!no && isinput(st))
            no = "is one of the files the volume is made from, which are never written";
        if (no) {
            why = path + ": " + no;
            return false;
        }
        if (!replace) {
            // Lets the caller tell this refusal from the others without reading the text of why.
            exists = true;
            why = path + ": exists";
            return false;
        }
        std::string locked = lockedby(st);
        if (!locked.empty()) {
            why = path + ": " + locked;
            return false;
        }
    }
    // commit tests WHOLE_REPLACE in w.flags to know whether a file may be replaced, so the choice
    // made here holds to the end.
    unsigned flags = WHOLE_NAMED | WHOLE_SYNC | (replace ? static_cast<unsigned>(WHOLE_REPLACE) : 0u);
    fd = w.begin(dir, name, path, flags, there ? &st : nullptr);
    if (fd < 0) {
        why = reason(path);
        return false;
    }
    temp = w.readpath();
    return true;
}

// Writes at the descriptor's position. append and zeros leave it at the end of what they added, so
// the three may be mixed in any order.
bool newfile::write(const void* data, std::size_t len, std::string& why)
{
    if (fd < 0 || !writeall(fd, data, len)) {
        why = reason(path);
        return false;
    }
    return true;
}

bool newfile::append(const std::string& source, unsigned long long size, std::string& why)
{
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        why = reason(source);
        return false;
    }
    struct stat st;
    // The position is both where the copy goes and what decides the way to copy.
    off_t at = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    bool ok = ::fstat(in, &st) == 0 && at >= 0;
    if (!ok) {
        why = reason(at < 0 ? path : source);
    } else if (static_cast<unsigned long long>(st.st_size) != size) {
        // size is what the caller measured earlier; a file of another length is refused before a
        // byte of it is copied.
        why = source + ": changed while the volume was made (" + std::to_string(size) + " bytes, now " +
              std::to_string(st.st_size) + ")";
        ok = false;
    } else {
        // The source is read from byte 0, so the pages line up when at is a multiple of the page
        // size. With pages of 4096 bytes, 8192 lines up and 8704, 512 bytes into a page, does not.
        copyway way = waybetween(0, static_cast<unsigned long long>(at), COPY_RANGE);
        unsigned long long copied = hostcopy(in, 0, fd, size, way);
        if (copied != size) {
            // A full disk or a limit is the image's; any other failure the source's.
            bool image = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
            // hostcopy leaves errno 0 when the source ended early, which no strerror text would
            // explain.
            why = errno ? reason(image ? path : source) : source + ": is shorter than when it was measured";
            ok = false;
        }
    }
    ::close(in);
    return ok;
}

bool newfile::zeros(unsigned long long n, std::string& why)
{
    off_t at = fd >= 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
    off_t end = at + static_cast<off_t>(n);
    // ftruncate lengthens the file with bytes that read as zeros but does not move the position,
    // so lseek must follow or the next write would land at the start of them. From 1000, n of 24
    // makes both length and position 1024.
    if (at < 0 || ::ftruncate(fd, end) != 0 || ::lseek(fd, end, SEEK_SET) != end) {
        why = reason(path);
        return false;
    }
    return true;
}

bool newfile::commit(std::string& why)
{
    if (fd < 0) {
        why = path + ": " + std::strerror(EBADF);
        return false;
    }
    // A lock taken on the file to be replaced since create (a read-write
    // mount begun meanwhile) is refused as create refuses it.
    struct stat st;
    std::string locked;
    // Without WHOLE_REPLACE no file may be replaced, so there is no lock to look for.
    if ((w.flags & WHOLE_REPLACE) && ::fstatat(w.dirfd, w.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        locked = lockedby(st);
    if (!locked.empty()) {
        abandon();
        why = path + ": " + locked;
        return false;
    }
    // Given up before w.commit, whatever comes of it, so that abandon or the destructor does not
    // discard a temporary that w has already dealt with. A second commit is then refused with
    // EBADF.
    fd = -1;
    temp.clear();
    if (w.commit() != 0) {
        // Possible where replace was not given and a file took the name after create looked.
        exists = errno == EEXIST;
        why = exists ? path + ": exists" : reason(path);
        return false;
    }
    return true;
}

// fd tells whether w has a temporary, so calling this again does nothing. path stays, for the
// messages made afterwards.
void newfile::abandon()
{
    if (fd >= 0)
        w.discard();
    fd = -1;
    temp.clear();
}

volumelock::~volumelock()
{
    release();
}

bool volumelock::take(const std::string& path, std::string& why)
{
    return take(path, -1, why);
}

// Any lock held before is let go first, even if the new one cannot be taken. Each try opens the
// file, locks it, and then checks that path still names the file locked.
bool volumelock::take(const std::string& path, int given, std::string& why)
{
    release();
    for (int tries = 0; tries < 100; tries++) {
        // A duplicate shares the open file of given, and an flock belongs to the open file, so the
        // lock covers both descriptors. The 3 keeps it clear of standard input, output and error.
        int f = given >= 0 ? ::fcntl(given, F_DUPFD_CLOEXEC, 3)
                           : openleased(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (f < 0) {
            why = reason(path);
            return false;
        }
        struct stat held, named;
        if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, since the search for the holder and the close may change errno before
            // it is judged.
            int err = errno;
            std::string who = err == EWOULDBLOCK && ::fstat(f, &held) == 0 ? lockholder(held) : "";
            ::close(f);
            if (err != EWOULDBLOCK) {
                why = path + ": cannot be locked: " + std::strerror(err);
                return false;
            }
            why = path + ": is locked by " + (who.empty() ? "another process" : who) +
                  ", which is changing the volume in it: try again when it is done";
            return false;
        }
        // The name may have been given to a new file (a replacement by the
        // holder before) between the open and the lock: the lock is then
        // taken again, on what the name is now.
        if (::fstat(f, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            // f stays open for as long as the lock is wanted, as the lock lives on its open file.
            fd = f;
            return true;
        }
        ::close(f);
        // A given descriptor stays on the old file however often it is duplicated, so only an open
        // by name is worth another try.
        if (given >= 0) {
            why = path + ": was replaced since it was opened";
            return false;
        }
    }
    why = path + ": is replaced again and again: it cannot be locked";
    return false;
}

// No unlock is called: the lock goes when the last descriptor sharing its open file is closed, so
// a duplicate held elsewhere keeps it.
void volumelock::release()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

replacement::~replacement()
{
    abandon();
}

// All that can be checked beforehand is checked before the temporary is made; after that each
// failure abandons it. lock_ is kept as a pointer and not owned, so it must live until commit is
// done.
bool replacement::begin(const std::string& image, unsigned long long size, volumelock* lock_, std::string& why)
{
    abandon();
    lock = lock_;
    char real[PATH_MAX];
    // With every link resolved, the temporary is made in the directory of the real file, and the
    // rename replaces that file and not a link to it.
    if (!::realpath(image.c_str(), real)) {
        why = reason(image);
        return false;
    }
    target = real;
    const std::string named = target == image ? image : image + " (" + target + ")";
    std::string dir, name;
    splitpath(target, dir, name);
    // Judged before it is opened: a FIFO would wait for a writer, a device
    // might answer.
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        why = reason(named);
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        why = named + ": is a block device, whose volume is never replaced: copy it to a file (dd) and change that";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = named + ": is no regular file";
        return false;
    }
    // st_nlink counts this name too, so 3 is reported as 2 other hard links.
    if (st.st_nlink > 1) {
        why = named + ": has " + std::to_string(st.st_nlink - 1) +
              (st.st_nlink == 2 ? " other hard link" : " other hard links") +
              ", which would keep the old volume: replace a file of one name (a copy of it)";
        return false;
    }
    // The rename needs no write right on the file itself, so a read-only image would be replaced
    // if this were not asked. AT_EACCESS asks for the effective user.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        why = named + ": you may not write it";
        return false;
    }
    struct stat ds;
    struct statvfs vs;
    if (::stat(dir.c_str(), &ds) != 0 || ::statvfs(dir.c_str(), &vs) != 0) {
        why = reason(dir);
        return false;
    }
    const uid_t me = ::geteuid();
    // In a sticky directory only root, the owner of the file or the owner of the directory may
    // rename over it: in one that root owns, user 1000 cannot replace a file of user 1001.
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
        ((ds.st_mode & S_ISVTX) && me != 0 && me != st.st_uid && me != ds.st_uid)) {
        why = named + ": its directory " + dir +
              " does not let you make a file in it, nor rename one: the new volume is written beside the old "
              "one and renamed over it";
        return false;
    }
    if (vs.f_flag & ST_RDONLY) {
        why = named + ": lies on a file system mounted read-only";
        return false;
    }
    // Root may also use the blocks kept in reserve, which f_bavail leaves out. Both count units of
    // f_frsize: 1000 blocks of 4096 bytes are 4096000 bytes.
    unsigned long long avail = static_cast<unsigned long long>(me == 0 ? vs.f_bfree : vs.f_bavail) *
                               static_cast<unsigned long long>(vs.f_frsize);
    if (avail < size) {
        why = named + ": " + dir + " has " + std::to_string(avail) + " bytes free, and the new volume is written " +
              "beside the old one: it needs " + std::to_string(size);
        return false;
    }
    // The holder of the lock has the file open already: that open file is
    // read, so that no new open breaks a lease the holder has on it (a
    // read-write mount's).
    struct stat ls;
    const bool onit = lock && lock->held() && ::fstat(lock->fd, &ls) == 0 && ls.st_dev == st.st_dev &&
                      ls.st_ino == st.st_ino;
    int old = onit ? ::fcntl(lock->fd, F_DUPFD_CLOEXEC, 3)
                   : ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat os;
    // The checks above went by name, so the open file must prove to be the same one before its
    // attributes are copied.
    if (old < 0 || ::fstat(old, &os) != 0 || os.st_dev != st.st_dev || os.st_ino != st.st_ino) {
        why = old < 0 ? reason(named) : named + ": was replaced while it was looked at";
        if (old >= 0)
            ::close(old);
        return false;
    }
    // Closes old on every return from here on; it is needed until the last attribute is copied.
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } oldclose{old};
    // commit compares the name with these two numbers before it renames anything over it.
    dev = st.st_dev;
    ino = st.st_ino;
    if (lock && (!lock->held() || ::fstat(lock->fd, &ls) != 0 || ls.st_dev != st.st_dev || ls.st_ino != st.st_ino)) {
        why = named + ": is not locked by this run (volumelock) on this very file";
        return false;
    }

    fd = w.begin(dir, name, target, WHOLE_NAMED | WHOLE_SYNC | WHOLE_SYNCDIR | WHOLE_REPLACE, &st);
    if (fd < 0) {
        why = reason(named);
        return false;
    }
    temp = w.readpath();
    struct stat ns;
    // Ownership is read back from the new file itself, so a temporary with another owner or group
    // is never filled.
    if (::fstat(fd, &ns) != 0 || ns.st_uid != st.st_uid || ns.st_gid != st.st_gid) {
        why = named + ": its owner and group (" + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
              ") cannot be given to a new file: only the owner of a file, or root, can replace it as it is";
        abandon();
        return false;
    }
    // Extended attributes, the ACLs among them (system.posix_acl_access).
    // A security label the host sets by its own rules may not be settable.
    ssize_t n = ::flistxattr(old, nullptr, 0);
    // The first call only asked for the size. The names come one after another, each ended by a
    // zero byte: "user.a" and "user.bc" take 15 bytes and start at 0 and 7. ENOTSUP means that
    // there are none to copy.
    std::vector<char> names(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0)
        n = ::flistxattr(old, names.data(), names.size());
    if (n < 0 && errno != ENOTSUP) {
        why = named + ": its extended attributes cannot be read: " + std::strerror(errno);
        abandon();
        return false;
    }
    for (ssize_t at = 0; n > 0 && at < n; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        const char* attr = &names[at];
        ssize_t len = ::fgetxattr(old, attr, nullptr, 0);
        std::vector<char> value(len > 0 ? static_cast<std::size_t>(len) : 0);
        if (len > 0)
            len = ::fgetxattr(old, attr, value.data(), value.size());
        // An attribute of length 0 is set as well, since its being there can matter.
        bool ok = len >= 0 && ::fsetxattr(fd, attr, value.data(), static_cast<std::size_t>(len), 0) == 0;
        if (!ok && std::strncmp(attr, "security.", 9) == 0 && (errno == EPERM || errno == ENOTSUP))
            continue;
        if (!ok) {
            why = named + ": its extended attribute " + attr +
                  " cannot be given to a new file: " + std::strerror(errno);
            abandon();
            return false;
        }
    }
    // Comes after the attributes because setting an access ACL can change the permission bits. The
    // mask drops the file type and keeps set-user-ID, set-group-ID and sticky.
    if (::fchmod(fd, st.st_mode & 07777) != 0) {
        why = reason(named);
        abandon();
        return false;
    }
    return true;
}

bool replacement::commit(std::string& why)
{
    if (fd < 0) {
        why = target + ": " + std::strerror(EBADF);
        return false;
    }
    std::string dir, name;
    splitpath(target, dir, name);
    struct stat st;
    // The name must still lead to the file begin examined; otherwise the rename would destroy a
    // file that was never checked.
    if (::fstatat(w.dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev || st.st_ino != ino) {
        why = target + ": was replaced or removed while the new volume was written: it is left as it is now";
        abandon();
        return false;
    }
    // The new file is locked as the run's from its start (wholefile.h); a
    // second descriptor keeps that lock for the holder once it is named.
    int keep = lock ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (lock && keep < 0) {
        why = reason(target);
        abandon();
        return false;
    }
    // As in newfile::commit, fd is given up first, so that nothing discards after w.commit.
    fd = -1;
    temp.clear();
    if (w.commit() != 0) {
        why = reason(target);
        // The lock object is untouched on this path and still holds the old file.
        if (keep >= 0)
            ::close(keep);
        return false;
    }
    if (lock) {
        // The old file's lock goes only after the new file has the name and keep holds its lock,
        // so the name is not left unlocked in between.
        lock->release();
        lock->fd = keep;
    }
    return true;
}

// Leaves target, the lock and the remembered numbers alone; only the temporary goes.
void replacement::abandon()
{
    if (fd >= 0)
        w.discard();
    fd = -1;
    temp.clear();
}

}   // namespace dos
