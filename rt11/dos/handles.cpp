// handles.cpp --- the open DOS files: what each handle writes to, gathered a buffer at a time
#include "rt11/dos/handles.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

namespace dos {

namespace {

// The gather buffers of files closed, for the next ones: a run writes its
// files one after another, and a buffer this large would otherwise be mapped
// and unmapped again for every one.
std::vector<std::unique_ptr<pagebuf>> spares;

// The open files.  A program that ends while a file is open (a fatal error in
// the middle of a copy) still leaves in it everything that was written.
struct openfiles {
    std::map<int, dosfile> map;
    ~openfiles()
    {
        for (auto& f : map) {
            flush(f.second);
            ::close(f.second.fd);
        }
    }
};
openfiles files_at_exit;
std::map<int, dosfile>& files = files_at_exit.map;

}  // namespace

dosfile* openfile(int handle)
{
    auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
}

// Gathers what is written to each open DOS file and sends it to the host in large pieces through
// writeall, which repeats short or interrupted writes until all is stored or an error stops it. An
// entry is made by add, filled through dosfile::write and ended by close, drop or the table's
// destructor. The first failed write marks the file: later writes to it are refused, and close
// discards its temporary instead of committing it.
bool writeall(int fd, const unsigned char* data, std::size_t len)
{
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

bool flush(dosfile& f)
{
    if (!f.buf->empty() && !writeall(f.fd, f.buf->data(), f.buf->size())) {
        f.failed = true;
        f.err = errno;
    }
    f.buf->clear();
    return !f.failed;
}

int refuse(std::string* why, int err, const std::string& path, const std::string& text)
{
    if (why)
        *why = path.empty() ? text : path + ": " + text;
    errno = err;
    return -1;
}

int opened(int fd, const std::string& host, std::string* why)
{
    dosfile& f = files[fd];
    f.fd = fd;
    f.path = host;
    if (!spares.empty()) {
        f.buf = std::move(spares.back());
        spares.pop_back();
    } else {
        f.buf = std::make_unique<pagebuf>();
    }
    if (!f.buf->reserve(GATHER)) {
        files.erase(fd);
        ::close(fd);
        return refuse(why, ENOMEM, host, "no memory to gather what is written to it");
    }
    return fd;
}

bool closefile(int handle, int& err, std::string& path)
{
    auto it = files.find(handle);
    if (it == files.end()) {
        err = EBADF;
        path.clear();
        return false;
    }
    dosfile& f = it->second;
    bool ok = flush(f);
    if (::close(f.fd) != 0 && ok) {
        ok = false;
        f.err = errno;
    }
    err = f.err;
    path = f.path;
    spares.push_back(std::move(f.buf));
    files.erase(it);
    return ok;
}

}  // namespace dos
