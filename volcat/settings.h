// settings.h --- what a run of volcat is asked to do: its settings and the option table that fills them
#ifndef VOLCAT_SETTINGS_H
#define VOLCAT_SETTINGS_H

#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/values.h"

// The options volcat was given, one field each.  An option is added here: a
// field, and its row in the table.
struct catsettings {
    bool all = false;                   // -a: deleted and tentative files by name
    bool check = false;                 // --check: the findings on stderr, no listing
    std::optional<std::string> image;   // -i: the volume to list for this run
    bool json = false;                  // --json: the listing as one JSON document
    bool layers = false;                // --layers: how the image was read, no listing
};

// The options volcat takes besides --help and --version, one row each.
inline const cli::option CATOPTIONS[] = {
    cli::flag<&catsettings::all>('a', "all", "show deleted and tentative files by name (marked deleted, tentative)"),
    cli::flag<&catsettings::check>(
        0, "check", "check the directory structure: each finding on stderr, no listing; status 1 if any is damage"),
    cli::value<&catsettings::image>('i', "image", "IMAGE",
                                    "list the volume in IMAGE (a file, device, IMAGE@N, archive@member) for this run",
                                    cli::imagefiles),
    cli::flag<&catsettings::json>(0, "json", "write the listing as one JSON document (the schema is in man volcat)"),
    cli::flag<&catsettings::layers>(0, "layers",
                                    "say how the image was read, one line a layer, instead of the listing"),
    {0, nullptr, nullptr, nullptr},
};

#endif
