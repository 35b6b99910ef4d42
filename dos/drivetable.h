// drivetable.h --- the drive table itself: what each of the 26 letters is bound to
//
// The DOS services reach it through the host (host.h); what they ask of it is
// drives.h's.  The bindings made directly are for tests and fuzzing.
#ifndef RT11_DOS_DRIVETABLE_H
#define RT11_DOS_DRIVETABLE_H

#include <memory>
#include <string>

#include "image/form/layout.h"
#include "image/volume.h"
#include "dos/drives.h"

namespace dos {

// What one letter is bound to.
struct drive {
    std::string root;              // host directory of the DOS drive; empty: no DOS drive
    std::string image;             // host path of the volume's image; empty: none, or bound directly
    std::string value;             // the binding as given: the path, and what follows its "@"
    std::unique_ptr<volume> vol;   // the volume, once opened
    std::string why;               // why there is no volume
    bool opened = false;           // the image was opened (or failed to open)
    std::string var;               // how messages name the binding; empty: VOL_<L>
};

struct entry {
    drive binding;
    bool resolved = false;   // the binding is known (from the environment or made directly)
};

class drivetable {
public:
    entry table[NDRIVES];
    bool fromenv = true;   // letters not bound directly are resolved from VOL_<L>
    probe layoutprobe = nullptr;

    // The binding of letter d (valid), resolved from the environment on first use.
    drive& binding(int d);

    // Bindings made directly, for tests and fuzzing; each replaces what the
    // environment says of the letter (a letter out of range is ignored).
    void bindvolume(int d, std::unique_ptr<volume> vol);
    void bindimage(int d, const std::string& value, const std::string& var = "");   // drives.h's bindimage
    void binddirectory(int d, const std::string& root);
    void unbind(int d);   // bound to nothing
    // Drops every binding.  With fromenvironment the letters are resolved from
    // VOL_<L> again on first use; without it they stay bound to nothing (drive C
    // to the host file system) until bound directly.
    void reset(bool fromenvironment);

private:
    void clear(int d);
    void binddir(int d, const std::string& path);
    void bindpath(int d, const std::string& value);
};

}   // namespace dos

#endif
