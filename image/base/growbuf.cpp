// growbuf.cpp --- a byte buffer that grows in place, never held twice while it grows
#include "image/base/growbuf.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image/base/writeall.h"

namespace dos {

namespace {

const std::size_t GRAIN = 1 << 20;   // capacities are whole megabytes
const std::size_t HUGE = 4 << 20;    // memory from which huge pages are asked for

const std::size_t MOST = static_cast<std::size_t>(-1);

// Anonymous memory of n bytes, or null.
unsigned char* anonymous(std::size_t n)
{
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

bool allzero(const unsigned char* p, std::size_t n)
{
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}   // namespace

growbuf::~growbuf()
{
    clear();
}

growbuf::growbuf(growbuf&& other) noexcept
    : budget(other.budget), bytes(other.bytes), cap(other.cap), used(other.used), fd(other.fd),
      path(std::move(other.path)), map(other.map), mapped(other.mapped), failure(std::move(other.failure))
{
    other.bytes = other.map = nullptr;
    other.cap = other.used = other.mapped = 0;
    other.fd = -1;
}

growbuf& growbuf::operator=(growbuf&& other) noexcept
{
    if (this != &other) {
        clear();
        budget = other.budget;
        bytes = other.bytes;
        cap = other.cap;
        used = other.used;
        fd = other.fd;
        path = std::move(other.path);
        map = other.map;
        mapped = other.mapped;
        failure = std::move(other.failure);
        other.bytes = other.map = nullptr;
        other.cap = other.used = other.mapped = 0;
        other.fd = -1;
    }
    return *this;
}

bool growbuf::reserve(std::size_t n)
{
    // Past the budget the bytes go to a file, and need no memory now.
    if (n <= cap || spilled() || n > budget)
        return true;
    if (n > MOST - GRAIN)
        return false;
    std::size_t want = (n + GRAIN - 1) / GRAIN * GRAIN;
    void* p = bytes ? ::mremap(bytes, cap, want, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    // Memory of megabytes is best taken in huge pages where the kernel has
    // them: a page fault, zeroing and mapping each 4 KB page, was most of
    // the time taken to read a 33 MB file into it.
    if (want >= HUGE)
        ::madvise(p, want, MADV_HUGEPAGE);
    bytes = static_cast<unsigned char*>(p);
    cap = want;
    return true;
}

unsigned char* growbuf::room(std::size_t n)
{
    if (!spilled() && n > cap - used) {
        if (n > MOST - used) {
            failure = "more bytes than the host can count";
            return nullptr;
        }
        std::size_t need = used + n;
        if (need > budget) {
            if (!spill(n))
                return nullptr;
        } else {
            // Doubling keeps the moves few; what is not written is never taken.
            std::size_t twice = cap <= MOST / 2 ? 2 * cap : cap;
            if (twice > budget)
                twice = budget;
            if (!reserve(need > twice ? need : twice) && !reserve(need)) {
                failure = "there is not the memory to hold it";
                return nullptr;
            }
        }
    }
    if (!spilled())
        return bytes + used;
    // Spilled, the bytes are gathered a piece at a time and then written.
    if (n > cap) {
        if (bytes)
            ::munmap(bytes, cap);
        cap = (n + GRAIN - 1) / GRAIN * GRAIN;
        bytes = anonymous(cap);
        if (!bytes) {
            cap = 0;
            failure = "there is not the memory to hold it";
            return nullptr;
        }
    }
    return bytes;
}

bool growbuf::spill(std::size_t n)
{
    const char* tmp = std::getenv("TMPDIR");
    path = tmp && *tmp ? tmp : "/tmp";
    // Unnamed, or unlinked at once: the file goes with the program however
    // it ends.
    fd = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
        std::string name = path + "/.volimage-XXXXXX";
        fd = ::mkostemp(&name[0], O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0) {
        failure = "it unpacks to more than " + std::to_string(budget >> 20) +
                  " MiB, and a temporary file to hold it cannot be made in " + path + ": " + std::strerror(errno);
        return false;
    }
    // What is held goes first, then the memory is given back.
    if (used > 0 && !pwriteall(fd, bytes, used, 0)) {
        failure = "the temporary file in " + path + " that holds it cannot be written: " + std::strerror(errno);
        ::close(fd);
        fd = -1;
        return false;
    }
    if (bytes)
        ::munmap(bytes, cap);
    bytes = nullptr;
    cap = 0;
    return room(n) != nullptr;
}

bool growbuf::fill(std::size_t k)
{
    if (!spilled()) {
        used += k;
        return true;
    }
    // A piece of zeros is left a hole: a disk image holds many.
    if (!allzero(bytes, k) && !pwriteall(fd, bytes, k, used)) {
        failure = "the temporary file in " + path + " that holds it cannot be written: " + std::strerror(errno);
        return false;
    }
    used += k;
    return true;
}

bool growbuf::seal()
{
    if (!spilled() || map)
        return true;
    if (bytes)
        ::munmap(bytes, cap);
    bytes = nullptr;
    cap = 0;
    if (::ftruncate(fd, static_cast<off_t>(used)) != 0) {
        failure = "the temporary file in " + path + " that holds it cannot be written: " + std::strerror(errno);
        return false;
    }
    if (used == 0)
        return true;
    void* p = ::mmap(nullptr, used, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        failure = std::string("the file that holds it cannot be mapped to be read (") + std::strerror(errno) + ")";
        return false;
    }
    map = static_cast<unsigned char*>(p);
    mapped = used;
    return true;
}

void growbuf::clear()
{
    if (bytes)
        ::munmap(bytes, cap);
    if (map)
        ::munmap(map, mapped);
    if (fd >= 0)
        ::close(fd);
    bytes = map = nullptr;
    cap = used = mapped = 0;
    fd = -1;
}

}   // namespace dos
