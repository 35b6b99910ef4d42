// openlease.cpp --- opening a file that another process holds a lease on: waiting for it to let go
#include "image/base/openlease.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dos {

int openleased(const char* path, int flags)
{
    int fd = ::open(path, flags);
    for (int tries = 0; fd < 0 && errno == EWOULDBLOCK && tries < 200; tries++) {
        ::usleep(10000);
        fd = ::open(path, flags);
    }
    return fd;
}

}   // namespace dos
