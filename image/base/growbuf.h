// growbuf.h --- a byte buffer that grows in place, never held twice while it grows
//
// An image unpacked into memory may be large, and its size is often known
// only at its end.  A buffer grown by allocating a larger one and copying
// holds the old bytes and the new at once, half again to twice the image.
// This one is anonymous memory that the kernel grows by moving its pages, not
// copying them, and pages not yet written take no memory.
#ifndef IMAGE_BASE_GROWBUF_H
#define IMAGE_BASE_GROWBUF_H

#include <cstddef>

namespace dos {

class growbuf {
public:
    growbuf() = default;
    ~growbuf();
    growbuf(growbuf&& other) noexcept;
    growbuf& operator=(growbuf&& other) noexcept;
    growbuf(const growbuf&) = delete;
    growbuf& operator=(const growbuf&) = delete;

    // Makes room for at least n bytes in all; false when the memory cannot be had.
    bool reserve(std::size_t n);
    // Room for n bytes after the filled part: where they go, or null when
    // the memory cannot be had.  fill(k) then counts the first k of them.
    unsigned char* room(std::size_t n);
    void fill(std::size_t k) { used += k; }
    // Gives the memory back; the buffer is empty.
    void clear();

    const unsigned char* data() const { return bytes; }
    std::size_t size() const { return used; }
    bool empty() const { return used == 0; }
    const unsigned char* begin() const { return bytes; }
    const unsigned char* end() const { return bytes + used; }

private:
    unsigned char* bytes = nullptr;
    std::size_t cap = 0;
    std::size_t used = 0;
};

}  // namespace dos

#endif
