// filedev.cpp --- the host backend: an image file or block device, opened read-only
#include "image/dev/filedev.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "image/base/openlease.h"

namespace dos {

namespace {

class filedev : public imagedev {
public:
    filedev(int fd_, unsigned long long bytes_, bool device_, const std::string& name_)
        : fd(fd_), bytes(bytes_), device(device_), name(name_)
    {
    }
    ~filedev() override { ::close(fd); }
    unsigned long long size() const override { return bytes; }
    std::string form() const override { return device ? "block device" : "file"; }
    result readat(unsigned long long off, unsigned len, unsigned char* buf) override;
    unsigned long long hostspan(unsigned long long off, unsigned long long len, int& to,
                                unsigned long long& hostoff) const override
    {
        if (off >= bytes)
            return 0;
        to = fd;
        hostoff = off;
        return len < bytes - off ? len : bytes - off;
    }

private:
    int fd;
    unsigned long long bytes;
    bool device;
    std::string name;
};

result filedev::readat(unsigned long long off, unsigned len, unsigned char* buf)
{
    if (off > bytes || len > bytes - off)
        return failure(name + ": read past the end of the image");
    while (len > 0) {
        ssize_t n = ::pread(fd, buf, len, static_cast<off_t>(off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(name + ": " + std::strerror(errno));
        if (n == 0)
            return failure(name + ": the image ended early (was it changed while read?)");
        buf += n;
        off += static_cast<unsigned long long>(n);
        len -= static_cast<unsigned>(n);
    }
    return success();
}

}   // namespace

result pushhostfile(devstack& stack, const std::string& path, const std::string& what)
{
    // Opened without waiting: a FIFO or a line would otherwise hold the open
    // until someone writes or a carrier comes.
    const std::string notimage = path + ": not an image file or block device (" + what + " must name one)";
    struct ::stat st;
    // One that a read-write mount holds a lease on is let go by it (and its
    // commit then keeps the new image beside it, the image unchanged).
    int fd = openleased(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        // A socket cannot be opened at all, nor a FIFO or a device without
        // the right to: each is refused as what it is.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISDIR(st.st_mode))
            return failure(notimage);
        return failure(path + ": " + std::strerror(e));
    }
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return failure(path + ": " + std::strerror(e));
    }
    unsigned long long size = 0;
    if (S_ISREG(st.st_mode)) {
        size = static_cast<unsigned long long>(st.st_size);
    } else if (S_ISBLK(st.st_mode)) {
        off_t end = ::lseek(fd, 0, SEEK_END);
        size = end < 0 ? 0 : static_cast<unsigned long long>(end);
    } else {
        ::close(fd);
        return failure(notimage);
    }
    // Reads of a file or a disk wait for their data as they should.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    stack.push(std::make_unique<filedev>(fd, size, S_ISBLK(st.st_mode), path));
    return success();
}

}   // namespace dos
