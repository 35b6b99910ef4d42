// toolinfo.h --- what both tools say of themselves: --help, --version, how to bind an image
#ifndef CLI_TOOLINFO_H
#define CLI_TOOLINFO_H

#include "cli/options.h"

namespace cli {

// A tool as its command line and --help describe it.
struct tool {
    const char* name;        // the command's name
    const char* usage;       // the usage text, printed as it stands
    const char* binding;     // the line on drives --help adds
    const option* options;   // the tool's own options, ended by a row of zeros (as
                             // getopt_long's are); --help and --version are every tool's
};

// Parses the command line into out.  --help or -h (the usage, the line on
// drives and the options) and --version (the name and version) are answered
// on standard output and end the program with status 0.  An option the tool
// does not take is named on standard error, the usage follows on standard
// output, and the program ends with status 1.
void start(int argc, char** argv, const tool& t, args& out);

}  // namespace cli

// When spec is no RT-11 file specification the volume can answer, but names
// a host file (an image given as if it were a file of the volume), says on
// standard error how to bind it: VOL_D=spec and then the command, with what
// follows it (e.g. " '*.*'").
void hint_binding(const char* spec, const char* tool, const char* then);

#endif
