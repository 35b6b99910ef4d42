// growbuf.h --- a byte buffer that grows in place, never held twice while it grows
//
// An image unpacked into memory may be large, and its size is often known
// only at its end.  A buffer grown by allocating a larger one and copying
// holds the old bytes and the new at once, half again to twice the image.
// This one is anonymous memory that the kernel grows by moving its pages, not
// copying them, and pages not yet written take no memory.
//
// Past a budget of memory (MEMORY_BUDGET) the bytes spill to a temporary file
// in $TMPDIR (/tmp when unset), unnamed or unlinked at once, so that nothing
// is left of it when the program ends: what follows is written there a piece
// at a time (a piece of zeros is left a hole), and the file is mapped to be
// read.  The only bound is then the space there.
#ifndef IMAGE_BASE_GROWBUF_H
#define IMAGE_BASE_GROWBUF_H

#include <cstddef>
#include <string>

namespace dos {

// Bytes a buffer holds in memory before it spills to a file.
const std::size_t MEMORY_BUDGET = std::size_t(256) << 20;

class growbuf {
public:
    explicit growbuf(std::size_t most = MEMORY_BUDGET) : budget(most) {}
    ~growbuf();
    growbuf(growbuf&& other) noexcept;
    growbuf& operator=(growbuf&& other) noexcept;
    growbuf(const growbuf&) = delete;
    growbuf& operator=(const growbuf&) = delete;

    // Makes room for at least n bytes in all; false when the memory cannot be
    // had (a size past the budget is no error: the bytes will spill).
    bool reserve(std::size_t n);
    // Room for n bytes after the filled part: where they go, or null when
    // the memory (or the file past the budget) cannot be had, why() saying
    // which.  fill(k) then counts the first k of them: false when they could
    // not be stored (the file's disk is full).
    unsigned char* room(std::size_t n);
    bool fill(std::size_t k);
    // Gives the memory back and drops the file; the buffer is empty.
    void clear();
    // Why the last room, fill or seal failed.
    const std::string& why() const { return failure; }

    // Makes the bytes readable at data() once all are filled: true, or false
    // (why() says why) when the file they spilled to cannot be mapped.
    bool seal();
    // The bytes: in memory, or, spilled, the file's map once sealed.
    const unsigned char* data() const { return spilled() ? map : bytes; }
    std::size_t size() const { return used; }
    bool empty() const { return used == 0; }
    const unsigned char* begin() const { return data(); }
    const unsigned char* end() const { return data() + used; }
    // True when the bytes went to a file.
    bool spilled() const { return fd >= 0; }

private:
    bool spill(std::size_t n);

    std::size_t budget;
    unsigned char* bytes = nullptr;   // in memory; spilled, the piece being filled
    std::size_t cap = 0;
    std::size_t used = 0;
    int fd = -1;                    // the file, once spilled
    std::string path;               // its directory, for messages
    unsigned char* map = nullptr;   // the file mapped, once sealed
    std::size_t mapped = 0;
    std::string failure;
};

}   // namespace dos

#endif
