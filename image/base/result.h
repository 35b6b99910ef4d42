// result.h --- what an operation of the host layer returns: success, or a failure with its reason
#ifndef IMAGE_BASE_RESULT_H
#define IMAGE_BASE_RESULT_H

#include <string>
#include <utility>

namespace dos {

// The outcome of a read or an open.  A failure carries its reason, a text that
// names what failed and why ("disk.dsk: Input/output error"); each layer either
// passes it up as it is or returns a reason of its own.
struct result {
    bool ok = true;
    std::string why;   // empty on success
};

inline result success()
{
    return result();
}

inline result failure(std::string why)
{
    result r;
    r.ok = false;
    r.why = std::move(why);
    return r;
}

}   // namespace dos

#endif
