// handles.cpp --- the open DOS files: what each handle writes to, gathered a buffer at a time
#include "dos/handles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dos {

bool dosfile::flush()
{
    // A failure is sticky: failed stays set, so each later flush returns false even when nothing
    // is gathered. errno is copied at once, before another call can change it.
    if (!buf->empty() && !writeall(fd, buf->data(), buf->size())) {
        failed = true;
        err = errno;
    }
    buf->clear();
    return !failed;
}

bool dosfile::write(const unsigned char* data, std::size_t len)
{
    bool ok = !failed;
    size += len;
    // The sum may equal GATHER but not pass it: with 200000 bytes gathered, 100000 more would make
    // 300000, over 262144, so the 200000 go out first and the new ones are gathered.
    if (ok && buf->size() + len > GATHER)
        ok = flush();
    // The buffer is empty here, as anything in it plus len would have passed GATHER and been
    // flushed, so writing directly keeps the bytes in order.
    if (ok && len >= GATHER) {
        if (!writeall(fd, data, len)) {
            failed = true;
            err = errno;
            ok = false;
        }
    } else if (ok) {
        buf->append(data, len);
    }
    return ok;
}

result dosfile::failure() const
{
    return dos::failure(path + ": " + std::strerror(err));
}

handletable::~handletable()
{
    for (auto& f : files) {
        if (f.second.whole.fd >= 0) {
            f.second.whole.discard();
            continue;
        }
        f.second.flush();
        ::close(f.second.fd);
    }
}

dosfile* handletable::find(int handle)
{
    auto it = files.find(handle);
    return it == files.end() ? nullptr : &it->second;
}

result handletable::add(int fd, const std::string& host, const wholefile& whole)
{
    dosfile& f = files[fd];
    f.fd = fd;
    f.path = host;
    f.whole = whole;
    if (!spares.empty()) {
        f.buf = std::move(spares.back());
        spares.pop_back();
    } else {
        f.buf = std::make_unique<pagebuf>();
    }
    if (!f.buf->reserve(GATHER)) {
        if (f.whole.fd >= 0)
            f.whole.discard();
        else
            ::close(fd);
        files.erase(fd);
        // Set last, since discarding or closing may change errno.
        errno = ENOMEM;
        return dos::failure(host + ": no memory to gather what is written to it");
    }
    return success();
}

result handletable::close(int handle)
{
    auto it = files.find(handle);
    if (it == files.end()) {
        errno = EBADF;
        return dos::failure(std::strerror(EBADF));
    }
    dosfile& f = it->second;
    bool ok = f.flush();
    if (f.whole.fd >= 0) {
        // A failed flush must not reach commit, or a file with bytes missing would take the name.
        if (!ok) {
            f.whole.discard();
        } else if (f.whole.commit() != 0) {
            ok = false;
            f.err = errno;
        }
    } else if (::close(f.fd) != 0 && ok) {
        ok = false;
        f.err = errno;
    }
    result r = ok ? success() : f.failure();
    // The message and err are taken before erase destroys f.
    int err = f.err;
    spares.push_back(std::move(f.buf));
    files.erase(it);
    if (!ok)
        errno = err;
    return r;
}

bool handletable::drop(int handle)
{
    auto it = files.find(handle);
    if (it == files.end())
        return false;
    dosfile& f = it->second;
    if (f.whole.fd >= 0) {
        f.whole.discard();
    } else {
        f.flush();
        ::close(f.fd);
    }
    // A temporary's bytes were not flushed; left in the buffer, they would begin the next file
    // that takes it from spares.
    f.buf->clear();
    spares.push_back(std::move(f.buf));
    files.erase(it);
    return true;
}

}   // namespace dos
