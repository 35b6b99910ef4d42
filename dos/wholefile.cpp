// wholefile.cpp --- host files that are whole or absent: a copy takes its name only when complete
#include "dos/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dos/dos.h"
#include "dos/hostcopy.h"

namespace dos {

namespace {

// What the signal handlers see of one copy under way: plain bytes, written
// before the state that makes them count.
struct pending {
    // COMMITTING: the copy is whole and its name is being given (a signal
    // that comes meanwhile is seen as the call returns, whether or not it
    // gave the name).
    enum { FREE, WRITING, COMMITTING, DONE };
    volatile sig_atomic_t state = FREE;
    volatile sig_atomic_t named = 0;   // hidden holds a name that may exist
    bool replaces = false;
    char hidden[MAXPATH + 32] = {};
    char path[MAXPATH] = {};
};

const int SLOTS = 8;
pending slots[SLOTS];

// Set for the run once the host refuses unnamed files, or their linking: each
// copy then has a hidden name from the start.
bool unnamed_refused = false;

const int GUARDED[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void put(const char* s)
{
    std::size_t n = std::strlen(s);
    while (n > 0) {
        ssize_t w = ::write(2, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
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
        bool removed = p.named && ::unlink(p.hidden) == 0;
        // A copy that took its name whole was not interrupted.
        if (p.state == pending::COMMITTING && (p.named ? !removed : ::access(p.path, F_OK) == 0))
            continue;
        if (sig == SIGPIPE)
            continue;
        put(progname());
        put(": interrupted by ");
        put(signame(sig));
        put(" while copying to ");
        put(p.path);
        put(p.replaces ? ": the older file there is kept as it was\n" : ": no file of that name is made\n");
    }
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

int freeslot()
{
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

// A new hidden name beside the copy, in the slot's buffer.
bool hiddenname(pending& p, const std::string& dir, const std::string& name)
{
    p.named = 0;
    char tail[8];
    randomize(tail, 6);
    int n = std::snprintf(p.hidden, sizeof p.hidden, "%s/.%s.%s-%s", dir == "/" ? "" : dir.c_str(), name.c_str(),
                          progname(), tail);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof p.hidden) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Creates a file of a new hidden name: its descriptor, or -1.
int createhidden(pending& p, const std::string& dir, const std::string& name)
{
    for (int tries = 0; tries < 100; tries++) {
        if (!hiddenname(p, dir, name))
            return -1;
        p.named = 1;
        int fd = ::open(p.hidden, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        p.named = 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Links the open unnamed file fd to to: 0, or -1 with errno.
int linkunnamed(int fd, const char* to)
{
    char proc[32];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno == EEXIST)
        return -1;
    int err = errno;
    if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != EEXIST)
        errno = err;
    return -1;
}

// Links the unnamed file to a new hidden name: 0, or -1 with errno.
int linkhidden(pending& p, int fd, const std::string& dir, const std::string& name)
{
    for (int tries = 0; tries < 100; tries++) {
        if (!hiddenname(p, dir, name))
            return -1;
        p.named = 1;
        if (linkunnamed(fd, p.hidden) == 0)
            return 0;
        p.named = 0;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

}   // namespace

int wholefile::begin(const std::string& dir_, const std::string& name_, const std::string& path_, bool replaces_)
{
    dir = dir_;
    name = name_;
    path = path_;
    replaces = replaces_;
    hidden.clear();
    slot = freeslot();
    if (slot < 0) {
        errno = EMFILE;
        return -1;
    }
    pending& p = slots[slot];
    p.named = 0;
    p.replaces = replaces;
    std::size_t n = path.size() < sizeof p.path - 1 ? path.size() : sizeof p.path - 1;
    std::memcpy(p.path, path.c_str(), n);
    p.path[n] = '\0';
    p.state = pending::WRITING;
    fd = -1;
    if (!unnamed_refused) {
        fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // A file system without unnamed files says so in one of these ways;
        // anything else (no such directory, no right to write) is the
        // directory's answer for any file.
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            unnamed_refused = true;
    }
    if (fd < 0 && unnamed_refused) {
        fd = createhidden(p, dir, name);
        if (fd >= 0)
            hidden = p.hidden;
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
    if (hidden.empty() && !replaces) {
        p.state = pending::COMMITTING;
        if (linkunnamed(fd, path.c_str()) == 0) {
            p.state = pending::DONE;
            if (::close(fd) != 0) {
                err = errno;
                ::unlink(path.c_str());
            }
            fd = -1;
            p.state = pending::FREE;
            slot = -1;
            errno = err;
            return err ? -1 : 0;
        }
        // A file took the name meanwhile (another run's copy): this one
        // replaces it, whole.
        if (errno == EEXIST)
            replaces = p.replaces = true;
        p.state = pending::WRITING;
    }
    if (hidden.empty()) {
        if (linkhidden(p, fd, dir, name) == 0) {
            hidden = p.hidden;
        } else if (errno != EEXIST && errno != ENAMETOOLONG) {
            // The host cannot link unnamed files here: the copy is copied
            // once more, into a file of a hidden name, as every later copy
            // of the run is written from the start.
            unnamed_refused = true;
            int out = createhidden(p, dir, name);
            struct stat st;
            copyway way = COPY_RANGE;
            bool ok = out >= 0 && ::fstat(fd, &st) == 0;
            unsigned long long size = ok ? static_cast<unsigned long long>(st.st_size) : 0;
            if (ok && hostcopy(fd, 0, out, size, way) != size)
                ok = false;
            if (ok) {
                struct timespec times[2] = {st.st_atim, st.st_mtim};
                times[0].tv_nsec = UTIME_OMIT;
                ok = ::futimens(out, times) == 0;
            }
            if (!ok) {
                err = errno ? errno : EIO;
                if (out >= 0)
                    ::close(out);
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
    // The copy has a hidden name: closed and checked first, then it takes
    // the name, in one step over an older file.
    int c = ::close(fd);
    fd = -1;
    if (c == 0)
        p.state = pending::COMMITTING;
    if (c != 0 || ::rename(hidden.c_str(), path.c_str()) != 0) {
        err = errno;
        discard();
        errno = err;
        return -1;
    }
    p.named = 0;
    p.state = pending::DONE;
    p.state = pending::FREE;
    hidden.clear();
    slot = -1;
    return 0;
}

void wholefile::discard()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (slot >= 0) {
        pending& p = slots[slot];
        if (p.named)
            ::unlink(p.hidden);
        p.named = 0;
        p.state = pending::FREE;
    }
    hidden.clear();
    slot = -1;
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
            ::unlink(p.hidden);
        p.named = 0;
    }
}

}   // namespace dos
