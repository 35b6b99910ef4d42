// console.cpp --- standard output as the host has it: a terminal or not, written or not
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "dos/dos.h"
#include "dos/host.h"
#include "dos/wholefile.h"
#include "image/base/writeall.h"

namespace dos {

bool outisterminal()
{
    return isatty(1) == 1;
}

void holdstandardstreams()
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Read-only: what is written to a stream the program was started
        // without still fails, as it would have.
        int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0 && nul != fd) {
            dup2(nul, fd);
            ::close(nul);
        }
    }
}

void outlivereader()
{
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// Memory that cannot be had ends the run with a word on standard error and
// status 1, never with an abort: what is under way is given up as after any
// fatal error, its temporary file removed.  Nothing here takes memory.
void nomemory()
{
    std::set_new_handler(nullptr);
    droptemporaries();
    std::cout.flush();
    static const char text[] =
        ": out of memory: the run needs more memory than it may have (ulimit -v) or than the machine has free\n";
    const char* name = progname();
    if (::write(2, name, std::strlen(name)) > 0 && ::write(2, text, sizeof text - 1) > 0) {
    }
    std::_Exit(1);
}

}   // namespace

void endonnomemory()
{
    std::set_new_handler(nomemory);
}

void killedbypipe()
{
    // What the console lines say so far is kept, where they can still go.
    std::cout.flush();
    droptemporaries();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);   // not reached
}

// Standard output written a buffer at a time straight to descriptor 1,
// keeping the reason the first failed write gave.  The stream library's own
// buffer tells only that a write failed, and one that goes out in the middle
// of a run fails long before the message at its end is written.
class outbuf : public std::streambuf {
public:
    int err = 0;   // why the first write that failed did; 0 while none has

    outbuf() { setp(buf, buf + sizeof buf); }

protected:
    int overflow(int c) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    // Writes what is gathered; false when a write failed, now or before.
    // What a failed write leaves is dropped, as the stream library drops it.
    bool drain()
    {
        const char* p = pbase();
        std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        setp(buf, buf + sizeof buf);
        if (err == 0 && !writeall(1, p, n))
            err = errno;
        return err == 0;
    }

    char buf[BUFSIZ];
};

void takeoutput()
{
    outbuf*& taken = thehost().console;
    if (taken || outisterminal())
        return;
    taken = new outbuf;
    std::cout.rdbuf(taken);
}

const char* progname()
{
    return program_invocation_short_name;
}

bool flushoutput()
{
    outbuf* taken = thehost().console;
    errno = 0;
    std::cout.flush();
    int err = taken ? taken->err : errno;
    bool failed = std::fflush(stdout) != 0;
    if (!err)
        err = errno;
    failed = failed || std::ferror(stdout) || std::cout.fail();
    if (failed) {
        std::cerr << progname() << ": cannot write standard output: " << (err ? std::strerror(err) : "write error")
                  << '\n';
        // Said once: a later exit does not say it again.
        std::clearerr(stdout);
        std::cout.clear();
        if (taken)
            taken->err = 0;
    }
    return !failed;
}

}   // namespace dos
