// writeall.h --- the one write loop: all of a buffer stored, or the reason it was not
#ifndef IMAGE_BASE_WRITEALL_H
#define IMAGE_BASE_WRITEALL_H

#include <cstddef>

namespace dos {

// Writes len bytes at data to fd at its position: true when every byte was
// stored, else false with errno set.  A write cut short (a signal, a pipe,
// a file system that takes part) goes on from where it stopped; EINTR is
// retried; a write that stores nothing is a full disk (ENOSPC).  *done, when
// given, says how many bytes were stored, also on a failure.  Nothing but
// write(2) is called, so that a signal handler may use it.
bool writeall(int fd, const void* data, std::size_t len, std::size_t* done = nullptr);

// The same with pwrite(2), from byte off of fd on; fd's position is left as
// it is.
bool pwriteall(int fd, const void* data, std::size_t len, unsigned long long off, std::size_t* done = nullptr);

}   // namespace dos

#endif
