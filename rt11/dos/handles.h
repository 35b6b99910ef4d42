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

namespace dos {

// The most a file gathers before it is written to the host.
const std::size_t GATHER = 256 * 1024;

// An open DOS file: writes are gathered and go to the host a buffer at a time.
struct dosfile {
    int fd;
    std::string path;      // the host path, for messages
    std::unique_ptr<pagebuf> buf;
    bool failed = false;   // a write did not all reach the file
    int err = 0;           // then, why (an errno value)

    // Writes what was gathered: true when all of it was stored (now and
    // before), else false with failed and err set.
    bool flush();
    // Writes len bytes at data past what was gathered, or gathers them.
    bool write(const unsigned char* data, std::size_t len);
    // The reason of the failure: "path: message of err".
    result failure() const;
};

// The open files, by handle (the host descriptor).  A program that ends while
// a file is open (a fatal error in the middle of a copy) still leaves in it
// everything that was written.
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
    // Takes fd, a host file just opened for writing to host, as the handle fd;
    // a failure with the reason, fd closed and errno set, when it cannot.
    result add(int fd, const std::string& host);
    // Closes the file of handle: a failure with the reason and errno set when
    // what was written could not all be stored, or the handle is not open.
    result close(int handle);
};

// Writes len bytes at data to fd: true when all of them were stored, else
// false with errno set.
bool writeall(int fd, const unsigned char* data, std::size_t len);

}  // namespace dos

#endif
