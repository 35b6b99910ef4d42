// handles.h --- the open DOS files: what each handle writes to, gathered a buffer at a time
#ifndef RT11_DOS_HANDLES_H
#define RT11_DOS_HANDLES_H

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/base/pagebuf.h"
#include "image/base/result.h"
#include "image/base/writeall.h"
#include "dos/wholefile.h"

namespace dos {

// The most a file gathers before it is written to the host.
const std::size_t GATHER = 256 * 1024;

// An open DOS file: writes are gathered and go to the host a buffer at a time.
// A file is written to a temporary that takes its name at close (whole.fd is
// fd); a device (/dev/null) is written as it is.
struct dosfile {
    int fd;
    std::string path;   // the host path, for messages
    wholefile whole;    // the temporary, while whole.fd is fd
    std::unique_ptr<pagebuf> buf;
    unsigned long long size = 0;   // bytes written to it (gathered ones too)
    bool failed = false;           // a write did not all reach the file
    int err = 0;                   // then, why (an errno value)

    // Writes what was gathered: true when all of it was stored (now and
    // before), else false with failed and err set.
    bool flush();
    // Writes len bytes at data past what was gathered, or gathers them.
    bool write(const unsigned char* data, std::size_t len);
    // The reason of the failure: "path: message of err".
    result failure() const;
};

// The open files, by handle (the host descriptor).  A program that ends while
// a file is open (a fatal error in the middle of a copy) leaves no part of it:
// its temporary goes, and an older file of its name stays as it was; a device
// keeps what was written.
class handletable {
public:
    std::map<int, dosfile> files;
    // The gather buffers of files closed, for the next ones: a run writes its
    // files one after another, and a buffer this large would otherwise be
    // mapped and unmapped again for every one.
    std::vector<std::unique_ptr<pagebuf>> spares;

    ~handletable();

    // The open file of handle, or null.
    dosfile* find(int handle);
    // Takes fd, a host file just opened for writing to host, as the handle fd
    // (whole: the temporary fd is, or nothing for a device); a failure with
    // the reason, fd closed (the temporary dropped) and errno set, when it
    // cannot.
    result add(int fd, const std::string& host, const wholefile& whole = wholefile());
    // Closes the file of handle, a temporary taking its name only when all
    // that was written was stored: a failure with the reason and errno set
    // when it could not all be stored, or the handle is not open.
    result close(int handle);
    // Closes the file of handle and drops what was written: a temporary goes,
    // a device keeps what it took.  False when the handle is not open.
    bool drop(int handle);
};

}   // namespace dos

#endif
