// pagebuf.cpp --- a byte buffer that begins on a page boundary, for large reads and writes of the host
#include "image/base/pagebuf.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace dos {

pagebuf::~pagebuf()
{
    std::free(bytes);
}

bool pagebuf::reserve(std::size_t n)
{
    if (n <= cap)
        return true;
    long page = ::sysconf(_SC_PAGESIZE);
    void* p = nullptr;
    if (::posix_memalign(&p, page > 0 ? static_cast<std::size_t>(page) : 4096, n) != 0)
        return false;
    std::free(bytes);
    bytes = static_cast<unsigned char*>(p);
    cap = n;
    used = 0;
    return true;
}

void pagebuf::append(const void* p, std::size_t n)
{
    std::memcpy(bytes + used, p, n);
    used += n;
}

}   // namespace dos
