// growbuf.cpp --- a byte buffer that grows in place, never held twice while it grows
#include "image/base/growbuf.h"

#include <sys/mman.h>

namespace dos {

namespace {

const std::size_t GRAIN = 1 << 20;   // capacities are whole megabytes

}  // namespace

growbuf::~growbuf()
{
    clear();
}

growbuf::growbuf(growbuf&& other) noexcept : bytes(other.bytes), cap(other.cap), used(other.used)
{
    other.bytes = nullptr;
    other.cap = other.used = 0;
}

growbuf& growbuf::operator=(growbuf&& other) noexcept
{
    if (this != &other) {
        clear();
        bytes = other.bytes;
        cap = other.cap;
        used = other.used;
        other.bytes = nullptr;
        other.cap = other.used = 0;
    }
    return *this;
}

bool growbuf::reserve(std::size_t n)
{
    if (n <= cap)
        return true;
    if (n > static_cast<std::size_t>(-1) - GRAIN)
        return false;
    std::size_t want = (n + GRAIN - 1) / GRAIN * GRAIN;
    void* p = bytes ? ::mremap(bytes, cap, want, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    bytes = static_cast<unsigned char*>(p);
    cap = want;
    return true;
}

unsigned char* growbuf::room(std::size_t n)
{
    if (n > cap - used) {
        if (n > static_cast<std::size_t>(-1) - used)
            return nullptr;
        // Doubling keeps the moves few; what is not written is never taken.
        std::size_t need = used + n;
        std::size_t twice = cap <= static_cast<std::size_t>(-1) / 2 ? 2 * cap : cap;
        if (!reserve(need > twice ? need : twice) && !reserve(need))
            return nullptr;
    }
    return bytes + used;
}

void growbuf::clear()
{
    if (bytes)
        ::munmap(bytes, cap);
    bytes = nullptr;
    cap = used = 0;
}

}  // namespace dos
