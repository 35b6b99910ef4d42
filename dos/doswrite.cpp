// doswrite.cpp --- DOS files created and written on the host
//
// A file is created only where the path leads: never through a symbolic link,
// never over a bound image, the file standard output or error goes to, a
// FIFO, a socket or a directory; a refusal says why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "dos/dos.h"
#include "dos/drives.h"
#include "dos/host.h"
#include "dos/hostcopy.h"
#include "dos/hostpath.h"
#include "dos/wholefile.h"

namespace dos {

namespace {

// How the services here fail: -1, with errno err and the reason "path: text"
// in *why.
int refuse(std::string* why, int err, const std::string& path, const std::string& text)
{
    if (why)
        *why = path.empty() ? text : path + ": " + text;
    errno = err;
    return -1;
}

// The same for a failure whose reason is given (errno is left as it is set).
int refuse(std::string* why, const result& r)
{
    if (why)
        *why = r.why;
    return -1;
}

// The handle of the host file fd just opened for writing to host (whole: the
// temporary it is, or nothing for a device).
int opened(int fd, const std::string& host, std::string* why, const wholefile& whole = wholefile())
{
    result r = thehost().files.add(fd, host, whole);
    return r.ok ? fd : refuse(why, r);
}

// The handle of a temporary for a file that is to be the file hp (older:
// the status of the file of that name it replaces), or -1 with the reason.
int opentemporary(const hostpath& hp, unsigned flags, const struct stat* older, std::string* why)
{
    wholefile w;
    int fd = w.begin(hp.dir, hp.name, hp.path, flags, older);
    if (fd < 0)
        return refuse(why, errno, hp.path, std::strerror(errno));
    thehost().dirs.created(hp.dir, hp.name);
    return opened(fd, hp.path, why, w);
}

const char* const LINKWHY = "is a symbolic link, which is never written through";

// Why an existing host file of this status takes no copy, or null.
const char* nofile(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return LINKWHY;
    if (S_ISDIR(st.st_mode))
        return "is a directory";
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO, not a file";
    if (S_ISSOCK(st.st_mode))
        return "is a socket, not a file";
    return nullptr;
}

// Why the file of this status is a bound image, or empty.
std::string boundwhy(const struct stat& st)
{
    int d = boundimage(st);
    if (d < 0)
        return "";
    return std::string("is the image bound to drive ") + static_cast<char>('A' + d) +
           ":, which is only read, never written";
}

// Why the file of this status is the one standard output or error is
// written to, or empty: the console lines would go over the copy.
std::string consolewhy(const struct stat& st)
{
    const char* const streams[] = {"standard output", "standard error"};
    for (int fd = 1; fd <= 2; fd++) {
        struct stat con;
        if (::fstat(fd, &con) == 0 && S_ISREG(con.st_mode) && con.st_dev == st.st_dev && con.st_ino == st.st_ino)
            return std::string("is the file ") + streams[fd - 1] +
                   " goes to: the copy and the console lines would overwrite each other";
    }
    return "";
}

}   // namespace

long abscopy(int drive, long lsect, long nsects, int handle)
{
    dosfile* fp = thehost().files.find(handle);
    if (!fp || lsect < 0 || nsects <= 0)
        return 0;
    dosfile& f = *fp;
    result r;
    volume* vol = drivevolume(drive, r);
    int in = -1;
    unsigned long long from = 0;
    unsigned long n =
        vol ? vol->hostspan(static_cast<unsigned long>(lsect), static_cast<unsigned long>(nsects), in, from) : 0;
    if (n == 0 || !f.flush())
        return 0;
    off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0)
        return 0;
    copyway& works = thehost().kernelway;
    copyway way = waybetween(from, static_cast<unsigned long long>(at), works);
    unsigned long long done = hostcopy(in, from, f.fd, static_cast<unsigned long long>(n) * SECTOR, way);
    if (way != READ_WRITE || works == READ_WRITE)
        works = way;   // the way that worked, unless it was chosen for the offsets
    // A sector copied in part is taken back: the caller goes on from the
    // last whole one, and meets there what stopped the copy.
    if (done % SECTOR != 0) {
        done -= done % SECTOR;
        off_t end = at + static_cast<off_t>(done);
        if (::ftruncate(f.fd, end) != 0 || ::lseek(f.fd, end, SEEK_SET) != end) {
            f.failed = true;
            f.err = errno;
        }
    }
    f.size += done;
    return static_cast<long>(done / SECTOR);
}

namespace {

// _creat and creatnew: replace tells whether a file of the name may be
// replaced.
int create(const char* path, bool replace, std::string* why)
{
    hostpath hp;
    result r = tohost(path, hp);
    if (!r.ok)
        return refuse(why, ENOENT, "", r.why);
    const std::string& host = hp.path;
    if (hp.last.empty() || hp.last == "." || hp.last == "..")
        return refuse(why, EISDIR, host, "is a directory");
    if (haswild(hp.last))
        return refuse(why, EINVAL, host, "holds \"*\" or \"?\", which are wildcards, not name characters");
    const unsigned flags = replace ? static_cast<unsigned>(WHOLE_REPLACE) : 0u;

    // A name the directory does not hold is made new, by a temporary that
    // takes the name when the copy is whole.
    if (hp.absent)
        return opentemporary(hp, flags, nullptr, why);

    // What is there is judged before it is opened, in the directory the
    // file goes to: opening a FIFO for writing would wait for a reader, and
    // a bound image must not even be opened.
    int dirfd = destdir(hp.dir);
    if (dirfd < 0)
        return refuse(why, errno, host, std::strerror(errno));
    struct stat before;
    bool existed = ::fstatat(dirfd, hp.name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed && errno != ENOENT)
        return refuse(why, errno, host, std::strerror(errno));
    if (!existed)
        return opentemporary(hp, flags, nullptr, why);
    if (!replace)
        return refuse(why, EEXIST, host, "exists");
    if (const char* no = nofile(before))
        return refuse(why, S_ISDIR(before.st_mode) ? EISDIR : EACCES, host, no);
    std::string bound = boundwhy(before);
    if (bound.empty())
        bound = consolewhy(before);
    if (!bound.empty())
        return refuse(why, EACCES, host, bound);

    // The file is opened as it would be written, so that one that may not be
    // written over is refused as before, and nothing blocks; the last
    // component is not followed.  Should the name have been replaced
    // meanwhile, the checks are made again on what opened.
    int fd = ::openat(dirfd, hp.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return opentemporary(hp, flags, nullptr, why);
        if (errno == ELOOP)
            return refuse(why, ELOOP, host, LINKWHY);
        return refuse(why, errno, host, std::strerror(errno));
    }
    struct stat st;
    std::string no;
    if (::fstat(fd, &st) != 0)
        no = std::strerror(errno);
    else if (!S_ISREG(st.st_mode) && (st.st_dev != before.st_dev || st.st_ino != before.st_ino))
        // A file replaced meanwhile is replaced in turn (another run's copy
        // took the name); anything else is judged as it was found.
        no = "was replaced while it was opened";
    else if (nofile(st))
        no = nofile(st);
    else
        no = boundwhy(st);
    if (no.empty())
        no = consolewhy(st);
    if (no.empty() && !S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        no = std::strerror(errno);
    if (!no.empty()) {
        ::close(fd);
        return refuse(why, EACCES, host, no);
    }
    // A file is replaced by a whole copy, never written over, and the copy
    // keeps its mode, owner and group; a device takes the bytes as they come.
    if (S_ISREG(st.st_mode)) {
        ::close(fd);
        return opentemporary(hp, flags, &st, why);
    }
    thehost().dirs.created(hp.dir, hp.name);
    return opened(fd, host, why);
}

}   // namespace

int _creat(const char* path, int attrib, std::string* why)
{
    (void)attrib;   // the archive attribute has no host meaning
    return create(path, true, why);
}

int creatnew(const char* path, int attrib, std::string* why)
{
    (void)attrib;
    return create(path, false, why);
}

void failwritespastlimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int write(int handle, const void* buffer, unsigned len, std::string* why)
{
    dosfile* f = thehost().files.find(handle);
    if (!f)
        return refuse(why, EBADF, "", std::strerror(EBADF));
    if (!f->write(static_cast<const unsigned char*>(buffer), len))
        return refuse(why, f->err, f->path, std::strerror(f->err));
    return static_cast<int>(len);
}

int discard(int handle)
{
    return thehost().files.drop(handle) ? 0 : -1;
}

int close(int handle, std::string* why)
{
    result r = thehost().files.close(handle);
    return r.ok ? 0 : refuse(why, r);
}

int openstream(const char* dospath, std::string* why)
{
    int fd;
    std::string name = "standard output";
    if (dospath) {
        hostpath hp;
        result r = tohost(dospath, hp);
        if (!r.ok)
            return refuse(why, ENOENT, "", r.why);
        name = hp.path;
        fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))) {
            ::close(fd);
            return refuse(why, ENOTTY, name, "is no character device");
        }
    } else {
        fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    }
    if (fd < 0)
        return refuse(why, errno, name, std::strerror(errno));
    std::cout.flush();
    if (::dup2(2, 1) < 0) {
        int err = errno;
        ::close(fd);
        return refuse(why, err, "standard error", std::strerror(err));
    }
    return opened(fd, name, why);
}

}   // namespace dos
