// settings.h --- what a run of volmake is asked to do: its settings and the option table that fills them
#ifndef VOLMAKE_SETTINGS_H
#define VOLMAKE_SETTINGS_H

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/values.h"

// The options volmake was given, one field each, as typed: the plan checks
// and reads them (makeplan::configure).  An empty string is one not given.  An option is added here: a field,
// and its row in the table.
struct makesettings {
    std::string directory;                 // -C: the regular files of DIR
    std::string from;                      // --from: a copy of the volume BASE
    std::vector<std::string> deletes;      // --delete: BASE's files that match, removed first
    std::optional<std::string> size;       // --size: a size's name or a number of blocks
    std::optional<std::string> segments;   // --segments: directory segments
    std::optional<std::string> extra;      // --extra: extra bytes in each directory entry
    std::optional<std::string> volid;      // --volume-id: the home block's volume identification
    std::optional<std::string> owner;      // --owner: the home block's owner name
    std::vector<std::string> protects;     // --protect: the files protected
    bool rename = false;                   // --rename: a name that cannot be an RT-11 name is mapped
    bool text = false;                     // -t: text files stored with CR LF
    std::string charset;                   // --charset: text converted from UTF-8 to it
    bool physical = false;                 // --physical: the diskette drive's sector order
    bool imd = false;                      // --imd: an ImageDisk capture
    bool logical = false;                  // --logical: block n at byte 512 n, whatever BASE's form
    bool force = false;                    // -f: IMAGE replaced when it exists
    bool replace = false;                  // --replace: BASE itself changed, no IMAGE
};

// The names of the sizes --size takes (rx01, ...), for completing it.
std::vector<std::string> sizenames(const std::string& typed);

inline const cli::option MAKEOPTIONS[] = {
    cli::value<&makesettings::directory>(
        'C', "directory", "DIR", "take the regular files of DIR, in the byte order of their names", cli::directories),
    cli::value<&makesettings::from>(
        0, "from", "BASE", "start from a copy of the volume BASE (any form the readers take)", cli::imagefiles),
    cli::value<&makesettings::deletes>(0, "delete", "PATTERN",
                                       "with --from: remove BASE's files that match PATTERN first"),
    cli::value<&makesettings::size>(
        0, "size", "SIZE", "rx01, rx02, rx50, rk05, rl01, rl02 or a number of blocks (default: the smallest that fits)",
        sizenames),
    cli::value<&makesettings::segments>(0, "segments", "N",
                                        "directory segments, 1 to 31 (default: as the system's INITIALIZE chooses)"),
    cli::value<&makesettings::extra>(0, "extra", "N", "extra bytes in each directory entry (even; default 0)"),
    cli::value<&makesettings::volid>(0, "volume-id", "TEXT", "the home block's volume identification (default RT11A)"),
    cli::value<&makesettings::owner>(0, "owner", "TEXT", "the home block's owner name (default blank)"),
    cli::value<&makesettings::protects>(0, "protect", "PATTERN", "protect the files whose RT-11 names match PATTERN"),
    cli::flag<&makesettings::rename>(0, "rename", "map a name that cannot be an RT-11 name, and print the mapping"),
    cli::flag<&makesettings::text>('t', "text", "store text files with CR LF line ends"),
    cli::value<&makesettings::charset>(
        0, "charset", "NAME", "with -t: convert text from UTF-8 to the character set NAME (KOI8-R, ISO-8859-1, ...)",
        cli::charsets),
    cli::flag<&makesettings::physical>(0, "physical", "write an RX01, RX02 or RX50 in the drive's sector order"),
    cli::flag<&makesettings::imd>(0, "imd", "write an ImageDisk capture (rx01, rx02, rx50)"),
    cli::flag<&makesettings::logical>(0, "logical", "write block n at byte 512 n (with --from: not in BASE's form)"),
    cli::flag<&makesettings::force>('f', "force", "replace IMAGE when it exists"),
    cli::flag<&makesettings::replace>(0, "replace",
                                      "with --from and no IMAGE: change BASE itself, in its form, whole or not at all"),
    {0, nullptr, nullptr, nullptr},
};

#endif
