// hostcopy.cpp --- copies bytes from one host file to another inside the kernel, where it will
#include "dos/hostcopy.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "image/base/pagebuf.h"
#include "image/base/writeall.h"

namespace dos {

namespace {

// The most one call moves, within what every kernel takes.
const unsigned long long PIECE = 1UL << 30;
// The buffer of the last way.
const std::size_t BUFFER = 256 * 1024;

bool refused(int err)
{
    return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP;
}

// One call of the way: bytes moved, 0 at the end of in, -1 with errno set.
long long once(copyway way, int in, unsigned long long& off, int out, unsigned long long len)
{
    std::size_t n = static_cast<std::size_t>(len < PIECE ? len : PIECE);
    if (way == COPY_RANGE) {
        loff_t from = static_cast<loff_t>(off);
        ssize_t done = ::copy_file_range(in, &from, out, nullptr, n, 0);
        if (done > 0)
            off = static_cast<unsigned long long>(from);
        return done;
    }
    if (way == SEND_FILE) {
        off_t from = static_cast<off_t>(off);
        ssize_t done = ::sendfile(out, in, &from, n);
        if (done > 0)
            off = static_cast<unsigned long long>(from);
        return done;
    }
    static pagebuf buf;
    if (!buf.reserve(BUFFER)) {
        errno = ENOMEM;
        return -1;
    }
    if (n > BUFFER)
        n = BUFFER;
    ssize_t got = ::pread(in, buf.data(), n, static_cast<off_t>(off));
    if (got <= 0)
        return got;
    // A write that stores less than was read is a full disk: what it stored
    // is copied, and the next call finds out why.
    std::size_t put = 0;
    writeall(out, buf.data(), static_cast<std::size_t>(got), &put);
    if (put == 0)
        return -1;
    off += put;
    return static_cast<long long>(put);
}

}   // namespace

copyway waybetween(unsigned long long inoff, unsigned long long outoff, copyway works)
{
    static const unsigned long long page = [] {
        long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<unsigned long long>(p) : 4096ULL;
    }();
    return inoff % page != outoff % page ? READ_WRITE : works;
}

unsigned long long hostcopy(int in, unsigned long long off, int out, unsigned long long len, copyway& way)
{
    unsigned long long copied = 0;
    while (copied < len) {
        long long n = once(way, in, off, out, len - copied);
        if (n > 0) {
            copied += static_cast<unsigned long long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && copied == 0 && way != READ_WRITE && refused(errno)) {
            way = static_cast<copyway>(way + 1);
            continue;
        }
        if (n == 0)
            errno = 0;
        break;
    }
    return copied;
}

}   // namespace dos
