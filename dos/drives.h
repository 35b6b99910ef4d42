// drives.h --- the drive table: what each drive letter is bound to, resolved in one place
//
// A letter is bound to nothing, to an RT-11 volume (read with absread), or to a
// host directory as a DOS drive (for destinations).  Unless bound directly, a
// letter L is resolved once, on first use, from the environment variable
// VOL_<L>: an image file or block device is an RT-11 volume, opened read-only
// on its first read; a directory is a DOS drive rooted there.  Drive C is the
// host file system, rooted at "/".  absread, the DOS file services and the
// messages all take the binding from here.
#ifndef RT11_DOS_DRIVES_H
#define RT11_DOS_DRIVES_H

#include <memory>
#include <string>

#include "image/form/layout.h"
#include "image/form/volfile.h"
#include "image/base/result.h"
#include "image/imageform.h"
#include "image/volume.h"

struct stat;

namespace dos {

enum { NDRIVES = 26, DRIVE_C = 2 };

// The volume bound to drive d (0 = A), opened on first use; null with the
// reason in r.
volume* drivevolume(int d, result& r);

// The host directory drive d is rooted at, in root; a failure with the
// reason when it is no DOS drive.
result driveroot(int d, std::string& root);

// The drive whose volume's image is the host file st (from stat), so that
// nothing writes over it; -1 when none.
int boundimage(const struct ::stat& st);

// How messages name what bound drive d: VOL_<L>, or the option that did.
std::string bindingname(int d);

// The probe the drives' images are opened with; the volume reader supplies it
// before it reads.
void setprobe(probe p);

// Where a file of a volume lies, for an image named as a file of a volume
// (image/form/volfile.h); the volume reader supplies it with the probe.
void setfinder(filefinder f);

// Binds drive d as VOL_<L>=value would, in place of what the environment
// says of the letter; var, when given, is how messages name the binding
// instead of VOL_<L> (the option that made it: "--image").  The other
// bindings made directly, for tests and fuzzing, are the drive table's
// (drivetable.h, through host.h).
void bindimage(int d, const std::string& value, const std::string& var = "");

}   // namespace dos

#endif
