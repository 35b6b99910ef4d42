// volfile.h --- a volume stored as a file of a volume (VOL_D=outer.dsk@INNER.DSK)
//
// RT-11's logical disks, and the distribution disks that carry .DSK files,
// hold whole volumes as files of a volume.  Such a file is a window of the
// volume it lies on: its blocks, one after another from its first.  Where the
// file lies is the volume reader's to say: the reader supplies a finder, as it
// supplies the probe (form.h).
#ifndef IMAGE_FORM_VOLFILE_H
#define IMAGE_FORM_VOLFILE_H

#include <string>

#include "image/dev/imagedev.h"

namespace dos {

// Finds the file name (NAME.EXT, matched without regard to case) in the volume
// on image: its first block and its length in blocks.  False, with the reason
// in why, when the volume holds no such file or its directory cannot be read
// (said of the volume: "holds no file LD1.DSK").
using filefinder = bool (*)(imagedev& image, const std::string& name, unsigned long& start, unsigned long& blocks,
                            std::string& why);

// The finder of the volume reader; until it is set, no file of a volume is
// found.
void setfilefinder(filefinder f);

// Volumes inside volumes read at most (VOL_D=rl0.dsk@LD1.DSK is 1 deep).  Each
// is a window of the one it lies in, with a name as long as the path to it: a
// volume that holds itself, named inside itself 40000 times in a binding of
// 120 KB, took 8 seconds and 3 GB to open.  No disk nests more than a few.
const unsigned VOLFILE_DEPTH = 64;

// True when text can name a file of a volume: it holds a ".".
bool volfilename(const std::string& text);

// Pushes a window of the file name of the volume on top of stack, which
// messages call volname; depth counts the volumes it lies in, the outermost
// too (1 for rl0.dsk@LD1.DSK).  A failure says why the file is not there, or
// that it lies deeper than VOLFILE_DEPTH.
result pushvolfile(devstack& stack, const std::string& volname, const std::string& name, unsigned depth);

}   // namespace dos

#endif
