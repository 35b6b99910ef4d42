// settings.h --- what a run of volmount is asked to do: its settings and the option table that fills them
#ifndef VOLMOUNT_SETTINGS_H
#define VOLMOUNT_SETTINGS_H

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/values.h"

// The options volmount was given, one field each, and what its -o words
// say to the mount itself.  An option is added here: a field, and its row
// in the table (a word of -o: a field, its line in takemountoptions and
// in WORDS, volmount/settings.cpp).
struct mountsettings {
    bool foreground = false;            // -f: stays in the foreground
    bool debug = false;                 // -d: each request of the kernel printed (implies -f)
    bool unmount = false;               // -u: the mount ended, and its commit waited for
    bool apply = false;                 // --apply: the changes a journal holds made
    std::vector<std::string> options;   // -o, each as given: the words below and FUSE's own

    // Of the words of -o:
    bool rw = false;           // rw: the volume changed through the mount, committed when it ends
    bool commitsync = false;   // commit=sync: committed on an fsync of the root too
    bool text = false;         // text: each text file shown as Unix text
    std::string charset;       // charset=NAME: the text converted to UTF-8 from it
    std::string fuseopts;      // the others, for FUSE, each after a ","
};

// What completion offers for -o: the words of volmount and those of FUSE a
// user gives, the last of a list as typed (text,ch -> text,charset=).
std::vector<std::string> mountwords(const std::string& typed);

// The options volmount takes besides --help and --version, one row each.
inline const cli::option MOUNTOPTIONS[] = {
    cli::flag<&mountsettings::foreground>('f', "foreground", "stay in the foreground"),
    cli::flag<&mountsettings::debug>('d', "debug", "print each request of the kernel (implies -f)"),
    cli::value<&mountsettings::options>(
        'o', "options", "OPTIONS", "rw, commit=sync, text, charset=NAME, or options for the mount (allow_other, ...)",
        mountwords),
    cli::flag<&mountsettings::unmount>(
        'u', "unmount", "end the mount at MOUNTPOINT; of -o rw, wait for its commit and say what it did"),
    cli::flag<&mountsettings::apply>(0, "apply", "make the changes a read-write mount of IMAGE left in its journal"),
    {0, nullptr, nullptr, nullptr},
};

// Takes the words of every -o into text, charset and fuseopts: false with
// the reason for a word that is not taken.
bool takemountoptions(mountsettings& s, std::string& why);

#endif
