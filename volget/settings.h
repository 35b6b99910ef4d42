// settings.h --- what a run of volget is asked to do: its settings and the option table that fills them
#ifndef VOLGET_SETTINGS_H
#define VOLGET_SETTINGS_H

#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/values.h"

// The options volget was given, one field each; the copy engine reads them
// as they are.  An option is added here: a field, and its row in the table.
struct getsettings {
    std::optional<std::string> image;     // -i: the volume to read for this run
    bool text = false;                    // -t: each text file as Unix text
    std::optional<std::string> charset;   // --charset: the text converted to UTF-8 from it
    bool tostdout = false;                // -c: the files to standard output
    bool noclobber = false;               // -n: an existing host file is kept
    bool requirematch = false;            // --require-match: status 1 when nothing matches
    bool deleted = false;                 // --deleted: deleted and tentative files too
    std::optional<std::string> unused;    // --unused: the directory the unused areas go into
    bool keepgoing = false;               // -k: a file not read whole is dropped, the run goes on
    bool salvage = false;                 // --salvage: blocks not read are written as zeros (implies -k)
};

// The options volget takes besides --help and --version, one row each.
inline const cli::option GETOPTIONS[] = {
    cli::value<&getsettings::image>('i', "image", "IMAGE",
                                    "read the volume in IMAGE (a file, device, IMAGE@N, archive@member) for this run",
                                    cli::imagefiles),
    cli::flag<&getsettings::text>('t', "text",
                                  "copy each text file as Unix text: CR LF to LF, the fill after the text dropped"),
    cli::value<&getsettings::charset>(0, "charset", "NAME",
                                      "with -t, convert the text from the character set NAME to UTF-8 (KOI8-R, ...)",
                                      cli::charsets),
    cli::flag<&getsettings::tostdout>('c', "stdout",
                                      "write the files to standard output, the console lines to standard error"),
    cli::flag<&getsettings::noclobber>('n', "no-clobber",
                                       "never replace an existing host file: keep it, name it, go on"),
    cli::flag<&getsettings::requirematch>(0, "require-match", "exit with status 1 when no file matches srcfile"),
    cli::flag<&getsettings::deleted>(0, "deleted",
                                     "copy deleted and tentative files too (a name taken already becomes NAME~2.EXT)"),
    cli::value<&getsettings::unused>(0, "unused", "DIR",
                                     "write each unused area into DIR as unused-START-LENGTH.bin; no files are copied",
                                     cli::directories),
    cli::flag<&getsettings::keepgoing>('k', "keep-going",
                                       "a file that cannot be read whole is not written, named on stderr, and the "
                                       "run goes on with the others (status 1)"),
    cli::flag<&getsettings::salvage>(0, "salvage",
                                     "a damaged file is written whole, each block that cannot be read as zeros, "
                                     "named on stderr (implies -k; status 1)"),
    {0, nullptr, nullptr, nullptr},
};

#endif
