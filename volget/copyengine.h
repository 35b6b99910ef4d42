// copyengine.h --- what the files of volget's copy engine share: the console
// line on standard error, the RT-11 name, writing bytes, and the blocks an image lacks
#ifndef VOLGET_COPYENGINE_H
#define VOLGET_COPYENGINE_H

#include <cstddef>
#include <string>

#include "rt11/rtdisk.h"

namespace copyengine {

// One line on standard error, after what standard output has so far.
void say(const std::string& text);
// An RT-11 name as RTfile::print writes it.
std::string rtname(const RTfile& f);
// A write to the destination that failed for why: says so and ends the run
// (by SIGPIPE when the reader of a pipe went away).
[[noreturn]] void writefailed(const std::string& why);
// Writes n bytes to handle, a megabyte at a time; a failure ends the run.
void writeblock(int handle, const char* data, std::size_t n);
// Why block blk could not be read, naming the block once: the reason from the
// layer below may name it already ("block 40 is beyond the end of ...").
std::string blockwhy(long blk, const std::string& why);
// Cuts the current entry's length to the blocks the image holds, saying so on
// standard error (for what) when it has to.
void cuttoimage(RTdisk& src, const std::string& what);
// Says on standard error that the file at the current entry of src is no
// permanent one, and cuts its length to the blocks the image holds.
void rescuing(RTdisk& src);

}   // namespace copyengine

#endif
