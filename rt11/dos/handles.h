// handles.h --- the open DOS files: what each handle writes to, gathered a buffer at a time
#ifndef RT11_DOS_HANDLES_H
#define RT11_DOS_HANDLES_H

#include <cstddef>
#include <memory>
#include <string>

#include "image/base/pagebuf.h"

namespace dos {

// An open DOS file: writes are gathered and go to the host a buffer at a time.
struct dosfile {
    int fd;
    std::string path;      // the host path, for messages
    std::unique_ptr<pagebuf> buf;
    bool failed = false;   // a write did not all reach the file
    int err = 0;           // then, why (an errno value)
};

// The most a file gathers before it is written to the host.
const std::size_t GATHER = 256 * 1024;

// The open file of handle, or null.
dosfile* openfile(int handle);

// The handle of a host file just opened for writing to host; -1 with the
// reason in *why (the descriptor is then closed).
int opened(int fd, const std::string& host, std::string* why);

// Closes the file of handle: true when all that was written was stored, else
// false with the reason's errno value in err and the host path in path (EBADF
// and no path when the handle is not open).
bool closefile(int handle, int& err, std::string& path);

// Writes what the file gathered: true when all of it was stored (now or
// before), else false with f.failed and f.err set.
bool flush(dosfile& f);

// Writes len bytes at data to fd: true when all of them were stored, else
// false with errno set.
bool writeall(int fd, const unsigned char* data, std::size_t len);

// Fails with errno err and the reason "path: text" in *why; -1.
int refuse(std::string* why, int err, const std::string& path, const std::string& text);

}  // namespace dos

#endif
