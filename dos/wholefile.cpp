// wholefile.cpp --- the one writer of host files that are whole or absent: a file takes its name only when complete
#include "dos/wholefile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/hostcopy.h"
#include "image/base/writeall.h"

namespace dos {

namespace {

// What the signal handlers see of one file under way: plain bytes, written
// before the state that makes them count.
struct pending {
    // COMMITTING: the file is whole and its name is being given (a signal
    // that comes meanwhile is seen as the call returns, whether or not it
    // gave the name).
    enum { FREE, WRITING, COMMITTING, DONE };
    volatile sig_atomic_t state = FREE;
    volatile sig_atomic_t named = 0;   // hidden holds a name that may exist in dirfd
    int dirfd = -1;
    bool replaces = false;
    const char* doing = "";   // what was under way: " while copying to " a copy, " while writing " an image
    char hidden[NAME_MAX + 1] = {};
    char name[NAME_MAX + 1] = {};
    char path[MAXPATH] = {};
};

const int SLOTS = 8;
pending slots[SLOTS];

linkway linking = LINK_UNDECIDED;

const int GUARDED[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void put(const char* s)
{
    writeall(2, s, std::strlen(s));
}

const char* signame(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

void ended(int sig)
{
    for (pending& p : slots) {
        if (p.state == pending::FREE || p.state == pending::DONE)
            continue;
        bool removed = p.named && ::unlinkat(p.dirfd, p.hidden, 0) == 0;
        // A file that took its name whole was not interrupted.
        if (p.state == pending::COMMITTING &&
            (p.named ? !removed : ::faccessat(p.dirfd, p.name, F_OK, AT_SYMLINK_NOFOLLOW) == 0))
            continue;
        if (sig == SIGPIPE)
            continue;
        put(progname());
        put(": interrupted by ");
        put(signame(sig));
        put(p.doing);
        put(p.path);
        put(p.replaces ? ": the older file there is kept as it was\n" : ": no file of that name is made\n");
    }
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

// A program that ends before a file is committed (a fatal error on the way)
// leaves no temporary.
void atend()
{
    droptemporaries();
}

int freeslot()
{
    static bool registered = false;
    if (!registered)
        registered = std::atexit(atend) == 0;
    for (int i = 0; i < SLOTS; i++)
        if (slots[i].state == pending::FREE)
            return i;
    return -1;
}

// Letters and digits for a hidden name, different from run to run and from
// name to name, without a system call each.
void randomize(char* out, int n)
{
    static unsigned long long s = 0;
    if (s == 0) {
        timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        s = (static_cast<unsigned long long>(getpid()) << 32) ^ static_cast<unsigned long long>(t.tv_nsec) ^
            (static_cast<unsigned long long>(t.tv_sec) << 20) ^ 0x9e3779b97f4a7c15ULL;
    }
    static const char set[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < n; i++) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        out[i] = set[s % (sizeof set - 1)];
    }
    out[n] = '\0';
}

// A new hidden name for the file name, in the slot's buffer: the name is cut
// where the whole would be longer than a name may be.
void hiddenname(pending& p, const std::string& name)
{
    p.named = 0;
    char tail[8];
    randomize(tail, 6);
    std::size_t room = NAME_MAX - 1 - 1 - std::strlen(progname()) - 1 - 6;
    std::string cut = name.size() > room ? name.substr(0, room) : name;
    std::snprintf(p.hidden, sizeof p.hidden, ".%s.%s-%s", cut.c_str(), progname(), tail);
}

// Creates a file of a new hidden name, locked as its run's: its descriptor,
// or -1.
int createhidden(pending& p, const std::string& name)
{
    for (int tries = 0; tries < 100; tries++) {
        hiddenname(p, name);
        p.named = 1;
        int fd = ::openat(p.dirfd, p.hidden, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        p.named = 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Links the open unnamed file fd to the name to in dirfd: 0, or -1 with
// errno.  By its descriptor where the kernel lets this process (ENOENT where
// it asks a privilege for that), else through /proc/self/fd; the first link
// of the run decides.
int linkunnamed(int fd, int dirfd, const char* to)
{
    if (linking != LINK_BY_PROC) {
        if (::linkat(fd, "", dirfd, to, AT_EMPTY_PATH) == 0) {
            linking = LINK_BY_DESCRIPTOR;
            return 0;
        }
        if (errno != ENOENT || linking == LINK_BY_DESCRIPTOR)
            return -1;
        linking = LINK_BY_PROC;
    }
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc, dirfd, to, AT_SYMLINK_FOLLOW);
}

// Links the unnamed file to a new hidden name, locked as its run's first:
// 0, or -1 with errno.
int linkhidden(pending& p, int fd, const std::string& name)
{
    ::flock(fd, LOCK_EX | LOCK_NB);
    for (int tries = 0; tries < 100; tries++) {
        hiddenname(p, name);
        p.named = 1;
        if (linkunnamed(fd, p.dirfd, p.hidden) == 0)
            return 0;
        p.named = 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The file written so far, copied into a file of a hidden name (its mode and
// times too): the host cannot link unnamed files here.  The new descriptor,
// or -1 with errno.
int copytohidden(pending& p, int fd, const std::string& name)
{
    int out = createhidden(p, name);
    struct stat st;
    copyway way = COPY_RANGE;
    bool ok = out >= 0 && ::fstat(fd, &st) == 0;
    unsigned long long size = ok ? static_cast<unsigned long long>(st.st_size) : 0;
    if (ok && hostcopy(fd, 0, out, size, way) != size)
        ok = false;
    if (ok) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[0].tv_nsec = UTIME_OMIT;
        ok = ::futimens(out, times) == 0 && ::fchmod(out, st.st_mode & 07777) == 0;
    }
    if (ok)
        return out;
    int err = errno ? errno : EIO;
    if (out >= 0) {
        ::close(out);
        ::unlinkat(p.dirfd, p.hidden, 0);
        p.named = 0;
    }
    errno = err;
    return -1;
}

// Names the hidden temporaries of this program's in the directory dir
// (descriptor dirfd) that no run holds: left by a run ended by SIGKILL.
void nameleftovers(const std::string& dir, int dirfd)
{
    for (const std::string& n : thehost().dirs.temporaries(dir)) {
        int fd = ::openat(dirfd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        bool left = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        ::close(fd);
        if (left) {
            std::cout.flush();
            std::cerr << progname() << ": " << dircache::joined(dir, n)
                      << ": a temporary file that a run ended by SIGKILL or a crash left; it is left alone "
                         "(remove it when no run is writing there)\n";
        }
    }
}

}   // namespace

int destdir(const std::string& dir)
{
    auto& dirs = thehost().dirs.opened;
    auto it = dirs.find(dir);
    if (it != dirs.end())
        return it->second;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    dirs.emplace(dir, fd);
    nameleftovers(dir, fd);
    return fd;
}

bool hiddentemporary(const char* name)
{
    std::size_t n = std::strlen(name), p = std::strlen(progname());
    if (n < 1 + 1 + 1 + p + 1 + 6 || name[0] != '.')
        return false;
    const char* mark = name + n - 6 - 1 - p - 1;
    if (mark[0] != '.' || std::strncmp(mark + 1, progname(), p) != 0 || mark[1 + p] != '-')
        return false;
    for (const char* c = name + n - 6; *c; c++)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

int wholefile::begin(const std::string& dir, const std::string& name_, const std::string& path_, unsigned flags_,
                     const struct stat* older)
{
    name = name_;
    path = path_;
    flags = flags_;
    replaces = older != nullptr;
    hidden.clear();
    fd = -1;
    dirfd = destdir(dir);
    if (dirfd < 0)
        return -1;
    if (name.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    slot = freeslot();
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    pending& p = slots[slot];
    p.named = 0;
    p.dirfd = dirfd;
    p.replaces = replaces;
    // An image is written; a file is a copy of one of a volume's.
    p.doing = (flags & WHOLE_SYNC) ? " while writing " : " while copying to ";
    std::memcpy(p.name, name.c_str(), name.size() + 1);
    std::size_t n = path.size() < sizeof p.path - 1 ? path.size() : sizeof p.path - 1;
    std::memcpy(p.path, path.c_str(), n);
    p.path[n] = '\0';
    p.state = pending::WRITING;
    if (!thehost().unnamedrefused && !(flags & WHOLE_NAMED)) {
        fd = ::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // A file system without unnamed files says so in one of these ways;
        // anything else (no right to write) is the directory's answer for
        // any file.
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            thehost().unnamedrefused = true;
    }
    if (fd < 0 && (thehost().unnamedrefused || (flags & WHOLE_NAMED))) {
        fd = createhidden(p, name);
        if (fd >= 0)
            hidden = p.hidden;
    }
    if (fd >= 0 && older) {
        // The owner first: a change of owner clears the set-id bits the mode
        // then gives back.  Where the host does not let the owner be kept,
        // the mode keeps no set-id bit.
        bool owned = ::fchown(fd, older->st_uid, older->st_gid) == 0 || ::fchown(fd, (uid_t)-1, older->st_gid) == 0;
        ::fchmod(fd, older->st_mode & (owned ? 07777 : 01777));
    }
    if (fd < 0) {
        int err = errno;
        p.state = pending::FREE;
        slot = -1;
        errno = err;
    }
    return fd;
}

int wholefile::commit()
{
    pending& p = slots[slot];
    int err = 0;
    if ((flags & WHOLE_SYNC) && ::fsync(fd) != 0) {
        err = errno;
        discard();
        errno = err;
        return -1;
    }
    if (hidden.empty() && !replaces) {
        p.state = pending::COMMITTING;
        if (linkunnamed(fd, dirfd, name.c_str()) == 0) {
            p.state = pending::DONE;
            if (::close(fd) != 0) {
                err = errno;
                ::unlinkat(dirfd, name.c_str(), 0);
            } else if ((flags & WHOLE_SYNCDIR) && ::fsync(dirfd) != 0) {
                err = errno;
            }
            fd = -1;
            p.state = pending::FREE;
            slot = -1;
            errno = err;
            return err ? -1 : 0;
        }
        p.state = pending::WRITING;
        // A file took the name meanwhile (another run's, the user's): it is
        // replaced, whole, only where that is asked for.
        if (errno == EEXIST && !(flags & WHOLE_REPLACE)) {
            discard();
            errno = EEXIST;
            return -1;
        }
        if (errno == EEXIST)
            replaces = p.replaces = true;
    }
    if (hidden.empty()) {
        if (linkhidden(p, fd, name) == 0) {
            hidden = p.hidden;
        } else if (errno != EEXIST) {
            // The host cannot link unnamed files here: the file is copied
            // once more, into a file of a hidden name, as every later file
            // of the run is written from the start.
            thehost().unnamedrefused = true;
            int out = copytohidden(p, fd, name);
            if (out < 0) {
                err = errno;
                discard();
                errno = err;
                return -1;
            }
            ::close(fd);
            fd = out;
            hidden = p.hidden;
        }
    }
    if (hidden.empty()) {
        err = errno;
        discard();
        errno = err;
        return -1;
    }
    // The file has a hidden name: closed and checked first, then it takes
    // the name, in one step over an older file.  A second descriptor holds
    // the run's lock on it meanwhile.
    int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int c = ::close(fd);
    fd = held;
    if (c != 0) {
        err = errno;
        discard();
        errno = err;
        return -1;
    }
    p.state = pending::COMMITTING;
    int r;
    if (flags & WHOLE_REPLACE) {
        r = ::renameat(dirfd, hidden.c_str(), dirfd, name.c_str());
    } else {
        r = ::renameat2(dirfd, hidden.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot rename without replacing: a link
            // fails just as well where a file is.
            r = ::linkat(dirfd, hidden.c_str(), dirfd, name.c_str(), 0);
            if (r == 0)
                ::unlinkat(dirfd, hidden.c_str(), 0);
        }
    }
    if (r != 0) {
        err = errno;
        p.state = pending::WRITING;
        discard();
        errno = err;
        return -1;
    }
    p.named = 0;
    p.state = pending::DONE;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if ((flags & WHOLE_SYNCDIR) && ::fsync(dirfd) != 0)
        err = errno;
    p.state = pending::FREE;
    hidden.clear();
    slot = -1;
    errno = err;
    return err ? -1 : 0;
}

void wholefile::discard()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (slot >= 0) {
        pending& p = slots[slot];
        if (p.named)
            ::unlinkat(p.dirfd, p.hidden, 0);
        p.named = 0;
        p.state = pending::FREE;
    }
    hidden.clear();
    slot = -1;
}

std::string wholefile::readpath() const
{
    if (!hidden.empty()) {
        std::string dir;
        for (const auto& d : thehost().dirs.opened)
            if (d.second == dirfd)
                dir = d.first;
        return dircache::joined(dir, hidden);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

void guard()
{
    for (int sig : GUARDED) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = ended;
        sigfillset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

void droptemporaries()
{
    for (pending& p : slots) {
        if (p.state != pending::FREE && p.named)
            ::unlinkat(p.dirfd, p.hidden, 0);
        p.named = 0;
    }
}

void linkunnamedby(linkway way)
{
    linking = way;
}

}   // namespace dos
