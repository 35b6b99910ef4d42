// memdev.cpp --- the memory backend: image bytes held in memory (tests, fuzzing, unpacked images)
#include "image/dev/memdev.h"

#include <cstring>
#include <utility>

namespace dos {

// Serves reads from one run of memory, given by base and len, whether owned or the caller holds
// it.
memdev::memdev(growbuf bytes, const std::string& name_, const std::string& form_)
    : owned(std::move(bytes)), base(owned.data()), len(owned.size()), name(name_), kind(form_)
{
}

memdev::memdev(const std::vector<unsigned char>& bytes, const std::string& name_) : base(nullptr), len(0), name(name_)
{
    unsigned char* to = bytes.empty() ? nullptr : owned.room(bytes.size());
    if (to) {
        std::memcpy(to, bytes.data(), bytes.size());
        if (!owned.fill(bytes.size()) || !owned.seal())
            owned.clear();
    }
    // Set here because owned was still empty when the initialisers ran.
    base = owned.data();
    len = owned.size();
}

memdev::memdev(const unsigned char* bytes, std::size_t len_, const std::string& name_)
    : base(bytes), len(len_), name(name_)
{
}

result memdev::readat(unsigned long long off, unsigned n, unsigned char* buf)
{
    // Subtracting keeps off + n from overflowing: with len 1000, off 990 and n 11 fail, as 10
    // bytes are left.
    if (off > len || n > len - off)
        return failure(name + ": read past the end of the image");
    // An empty device may have a null base, which memcpy must not be given even for 0 bytes.
    if (n > 0)
        std::memcpy(buf, base + off, n);
    return success();
}

}   // namespace dos
