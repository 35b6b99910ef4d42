// complete.h --- what bash completion offers for a word: a tool's options, the files on a drive's volume
#ifndef CLI_COMPLETE_H
#define CLI_COMPLETE_H

#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {

// The completions of word, one a line, on a command line that holds the
// words given before it: for a word that begins with "-", the options of
// table not hidden from --help whose -s or --long form begins with it; for a
// word that begins with a drive letter and ":", the permanent files on the
// RT-11 volume bound to that drive whose DRIVE:NAME.EXT begins with it,
// regardless of case, in the case the word is typed in; where the tool's
// first operand is a file specification and given holds no operand yet, the
// same for a word without a drive, on D:.  A --image given binds the word's
// drive first, as the tool binds it.  A word that is an option's value
// (--size=R, -iIMG, or the word after --size) is completed as the option's
// row says (option::values), in the form typed.  Nothing for any other word,
// or a drive that holds no volume: the shell completes host files then.
std::vector<std::string> completions(const std::string& word, const std::vector<option>& table, const args& given,
                                     bool specfirst);

// The completions of typed as the value of o: none when its row says
// nothing of its values.
std::vector<std::string> valuecompletions(const option& o, const std::string& typed);

}   // namespace cli

#endif
