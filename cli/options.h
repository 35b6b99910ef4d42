// options.h --- the command line the Unix way: one table of options a tool, parsed as GNU tools parse
//
// Options may come before or after the operands; "--" ends them, and what
// follows is operands only.  Short options combine ("-ct"); one that takes a
// value takes the rest of its word or the next word ("-iIMG", "-i IMG").  A
// long option takes its value after "=" or as the next word ("--image=IMG",
// "--image IMG"), and may be shortened while it stays unambiguous.  "-" alone
// is an operand.  An operand never begins with "-" otherwise: a file whose
// name does is written "./-name", or after "--".
#ifndef CLI_OPTIONS_H
#define CLI_OPTIONS_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct option {
    char shortname;         // 0: none
    const char* longname;   // without the "--"
    const char* arg;        // null: a flag; else the name of its value in --help ("IMAGE")
    const char* help;       // its line in --help; null: hidden there and from completion
};

struct args {
    std::vector<std::pair<const option*, std::string>> given;   // in the order given
    std::vector<std::string> operands;
    std::string word;   // after a failed parse, the word that could not be taken

    bool has(const char* longname) const;
    // The value given last for the option; null when it was not given.
    const std::string* value(const char* longname) const;
};

// Parses argv[1..argc-1] against the n options of table into out.  False with
// the reason in error ("unknown option '-x'", "option '--image' needs a
// value") when the command line cannot be taken.
bool parse(int argc, char** argv, const option* table, std::size_t n, args& out, std::string& error);

// The lines of --help for the options of table that are not hidden.
std::string describe(const option* table, std::size_t n);

}   // namespace cli

#endif
