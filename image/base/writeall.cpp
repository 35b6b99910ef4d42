// writeall.cpp --- the one write loop: all of a buffer stored, or the reason it was not
#include "image/base/writeall.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace dos {

namespace {

// A negative off selects write at the descriptor's own position, any other pwrite; a len of 0
// succeeds without a system call.
bool loop(int fd, const void* data, std::size_t len, long long off, std::size_t* done)
{
    const char* p = static_cast<const char*>(data);
    std::size_t put = 0;
    bool ok = true;
    while (put < len) {
        // After a short write only the rest is asked for: with len 10, off 100 and 4 bytes stored,
        // the next pwrite puts 6 bytes at 104.
        ssize_t w = off < 0 ? ::write(fd, p + put, len - put)
                            : ::pwrite(fd, p + put, len - put, static_cast<off_t>(off) + static_cast<off_t>(put));
        if (w < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno, so callers that report strerror(errno) would show a stale
        // reason.
        if (w == 0)
            errno = ENOSPC;
        if (w <= 0) {
            ok = false;
            break;
        }
        put += static_cast<std::size_t>(w);
    }
    if (done)
        *done = put;
    return ok;
}

}   // namespace

bool writeall(int fd, const void* data, std::size_t len, std::size_t* done)
{
    return loop(fd, data, len, -1, done);
}

bool pwriteall(int fd, const void* data, std::size_t len, unsigned long long off, std::size_t* done)
{
    return loop(fd, data, len, static_cast<long long>(off), done);
}

}   // namespace dos
