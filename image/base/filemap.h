// filemap.h --- a window of a host file mapped for reading, a page that cannot be read caught, not fatal
//
// Reading a few bytes here and there of a large file through a mapping touches
// only the pages read, where a read of the host copies every byte into a
// buffer first; where the page cache holds the file in large folios that is
// much cheaper.  But a mapped page that cannot be read (a host I/O error, or
// the file cut short by another process since it was opened) raises SIGBUS.
// While a window is mapped, a handler of SIGBUS takes such a fault in it: it
// puts a page of zeros where that page was mapped, notes the fault and lets
// the load run again; the filemap then says it was hit, and the caller reads
// the bytes again the ordinary way, which says what is wrong.  A SIGBUS
// anywhere else goes to the disposition there was before, as if the handler
// were not there.  Nothing jumps out of the reading code: it runs to its end.
#ifndef IMAGE_BASE_FILEMAP_H
#define IMAGE_BASE_FILEMAP_H

#include <cstddef>

namespace dos {

class filemap {
public:
    // Windows of the regular file open as fd (which stays the caller's).
    explicit filemap(int fd);
    ~filemap();
    filemap(const filemap&) = delete;
    filemap& operator=(const filemap&) = delete;

    // Maps len bytes of the file from off in place of the last window: where
    // they are, or null when they cannot be mapped (the caller then reads
    // them).  Only one filemap of the process maps at a time; the others get
    // null.
    const unsigned char* map(unsigned long long off, std::size_t len);

    // True when every page of the windows could be read since this filemap
    // was made and the file still holds size bytes (or when nothing was
    // mapped): the bytes taken from the windows were the file's.  Otherwise
    // some may have been zeros (a page cut by the file's new end reads as
    // zeros past it).
    bool intact(unsigned long long size) const;

private:
    void unmap();

    int fd;
    bool holder = false;            // this one holds the handler
    unsigned char* base = nullptr;  // the window's first page
    std::size_t length = 0;         // bytes mapped from base
    bool used = false;              // a window was mapped
};

}  // namespace dos

#endif
