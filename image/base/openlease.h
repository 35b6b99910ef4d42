// openlease.h --- opening a file that another process holds a lease on: waiting for it to let go
#ifndef IMAGE_BASE_OPENLEASE_H
#define IMAGE_BASE_OPENLEASE_H

namespace dos {

// open(2) of path with flags, which hold O_NONBLOCK: a file another process
// holds a write lease on (a read-write mount of a volume holds one on its
// image) then fails with EWOULDBLOCK while the holder is told to let go.
// The open is tried again for up to two seconds; -1 with errno set when it
// still fails.
int openleased(const char* path, int flags);

}   // namespace dos

#endif
