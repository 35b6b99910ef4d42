// memdev.h --- the memory backend: image bytes held in memory (tests, fuzzing, unpacked images)
#ifndef IMAGE_DEV_MEMDEV_H
#define IMAGE_DEV_MEMDEV_H

#include <cstddef>
#include <string>
#include <vector>

#include "image/base/growbuf.h"
#include "image/dev/imagedev.h"

namespace dos {

class memdev : public imagedev {
public:
    // Owns the bytes (a vector's are copied).  form says what they are
    // (an unpacked image: "gzip", "zip member").
    memdev(growbuf bytes, const std::string& name, const std::string& form = "memory");
    memdev(const std::vector<unsigned char>& bytes, const std::string& name);
    // Reads bytes that belong to the caller and outlive the device.
    memdev(const unsigned char* bytes, std::size_t len, const std::string& name);

    unsigned long long size() const override { return len; }
    std::string form() const override { return kind; }
    result readat(unsigned long long off, unsigned n, unsigned char* buf) override;

private:
    growbuf owned;
    const unsigned char* base;
    std::size_t len;
    std::string name;
    std::string kind = "memory";
};

}   // namespace dos

#endif
