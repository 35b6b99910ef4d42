// console.cpp --- standard output as the host has it: a terminal or not, written or not
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "rt11/dos/dos.h"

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

namespace {

// Set when a write met a pipe nobody reads any more: the stream's own
// error tells no reason when the failed write was one the stream made of
// itself, long before the run's end.
volatile std::sig_atomic_t readergone = 0;

extern "C" void onbrokenpipe(int)
{
    readergone = 1;
}

}  // namespace

void outlivereader()
{
    std::signal(SIGPIPE, onbrokenpipe);
}

const char* progname()
{
    return program_invocation_short_name;
}

bool flushoutput()
{
    errno = 0;
    std::cout.flush();
    int err = errno;
    bool failed = std::fflush(stdout) != 0;
    if (!err)
        err = errno;
    failed = failed || std::ferror(stdout) || std::cout.fail();
    if (failed && !err && readergone)
        err = EPIPE;
    if (failed) {
        std::cerr << progname() << ": cannot write standard output: "
                  << (err ? std::strerror(err) : "write error") << '\n';
        // Said once: a later exit does not say it again.
        std::clearerr(stdout);
        std::cout.clear();
    }
    return !failed;
}

}  // namespace dos
