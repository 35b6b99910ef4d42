// pagebuf.h --- a byte buffer that begins on a page boundary, for large reads and writes of the host
#ifndef IMAGE_BASE_PAGEBUF_H
#define IMAGE_BASE_PAGEBUF_H

#include <cstddef>

namespace dos {

// The kernel copies to and from a page-aligned buffer a page at a time; an
// unaligned one costs it a split copy of every page.  The buffer has a fixed
// capacity, taken when first asked for, and a filled part from its start.
class pagebuf {
public:
    pagebuf() = default;
    pagebuf(const pagebuf&) = delete;
    pagebuf& operator=(const pagebuf&) = delete;
    ~pagebuf();

    // Makes the capacity at least n bytes (the contents are not kept when it
    // grows); false when the memory cannot be had.
    bool reserve(std::size_t n);
    unsigned char* data() const { return bytes; }
    std::size_t capacity() const { return cap; }

    // The filled part.
    std::size_t size() const { return used; }
    bool empty() const { return used == 0; }
    void clear() { used = 0; }
    // Appends n bytes; they must fit within the capacity.
    void append(const void* p, std::size_t n);

private:
    unsigned char* bytes = nullptr;
    std::size_t cap = 0;
    std::size_t used = 0;
};

}   // namespace dos

#endif
