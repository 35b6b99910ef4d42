// toolinfo.h --- what both tools say of themselves: --help, --version, how to bind an image
#ifndef CLI_TOOLINFO_H
#define CLI_TOOLINFO_H

#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

// A tool as its command line and --help describe it.
struct tool {
    const char* name;                 // the command's name
    const char* usage;                // the usage text, printed as it stands
    const char* binding;              // the line on drives --help adds
    const option* options;            // the tool's own options, ended by a row of zeros (as
                                      // getopt_long's are); --help and --version are every tool's
    bool hostnames = false;           // an operand may name a host file, which may begin with "-":
                                      // an unknown option that may be one is hinted to come after --
    bool specfirst = false;           // the first operand is an RT-11 file specification
                                      // (bash completes it from the volume)
    const char* examples = nullptr;   // command lines --help ends with, one a line
};

// Parses the command line, fills the tool's settings from the options given
// (each row of t.options is bound to a field of S: cli::flag, cli::value) and
// returns the operands.  --complete=WORD, which bash completion
// gives first, before the words typed before WORD, prints WORD's completions
// (cli/complete.h) and ends the program with status 0, printing nothing for a
// command line that cannot be parsed.  --help or -h (the usage, the line on
// drives and the options) and --version (the name and version) are answered
// on standard output and end the program with status 0.  An option the tool
// does not take is named on standard error, the usage follows on standard
// output, and the program ends with status 1; where an operand may name a
// host file and the word may be a file's name (-x.mac, not -q nor --nope),
// a second line gives the command with "--" before it.
template <class S>
std::vector<std::string> start(int argc, char** argv, const tool& t, S& settings);

// text with each line longer than width broken at blanks, the rest of it
// under the column where the line's text begins (an option's help, an
// example's comment: after the last run of two blanks or more), or under the
// line's start in running text.  A line with no blank to break at stays.
std::string fit(const std::string& text, std::size_t width);

// What start does for settings of the type owner names.
std::vector<std::string> startwith(int argc, char** argv, const tool& t, void* settings, const void* owner);

template <class S>
std::vector<std::string> start(int argc, char** argv, const tool& t, S& settings)
{
    return startwith(argc, argv, t, &settings, &detail::settingstag<S>::id);
}

}   // namespace cli

// When spec is no RT-11 file specification the volume can answer, but names
// a host file (an image given as if it were a file of the volume), says on
// standard error how to read it: the command with -i spec, and what follows
// it (e.g. " '*.*'").
void hintbinding(const char* spec, const char* tool, const char* then);

// The drive of spec when it is an RT-11 file specification, [drive:]name[.ext]
// with a name of up to six characters and an extension of up to three, as a
// volume can hold it (D: when it names none); -1 for a text that is none.
int specdrive(const char* spec);

// The pattern a shell may have expanded into names, quoted: '*.MAC' when
// they share the extension MAC, else '*.*'.
std::string patternof(const std::vector<std::string>& names);

// The tool was given more operands than it takes, as a shell gives it the
// names an unquoted pattern matches: says on standard error to quote it.
void hintexpanded(const std::vector<std::string>& ops, const char* tool);

#endif
