// hostcopy.h --- copies bytes from one host file to another inside the kernel, where it will
#ifndef RT11_DOS_HOSTCOPY_H
#define RT11_DOS_HOSTCOPY_H

namespace dos {

// The ways a copy can go, the fastest first.
enum copyway {
    COPY_RANGE,   // copy_file_range: no byte leaves the kernel, nor the file system where it can
    SEND_FILE,    // sendfile: no byte leaves the kernel
    READ_WRITE    // read and write through a page-aligned buffer
};

// Copies len bytes of the file in from byte off on to the file out at its
// position, which moves on.  It goes the way way names, or the next one when
// the kernel refuses that way before a byte is copied (EXDEV, ENOSYS, EINVAL,
// EOPNOTSUPP): way is left at the way that worked, so a caller that keeps it
// does not ask again.  Returns the bytes copied: len, or fewer when a read or
// a write failed (errno then says why) or in ended (errno 0).
unsigned long long hostcopy(int in, unsigned long long off, int out, unsigned long long len, copyway& way);

// The way to copy from byte inoff of one file to byte outoff of another,
// given the way that works between them: the kernel's copies move whole pages
// where the two lie at the same offset within a page, but every page in two
// pieces where they do not, and reading and writing through a buffer is then
// the faster.
copyway waybetween(unsigned long long inoff, unsigned long long outoff, copyway works);

}   // namespace dos

#endif
