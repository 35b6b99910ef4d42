// values.h --- what bash completion offers for an option's value: image files, directories, character sets
#ifndef CLI_VALUES_H
#define CLI_VALUES_H

#include <string>
#include <vector>

namespace cli {

// Each returns the values that may complete typed (the caller keeps those
// that begin with it).

// Host files that may hold a volume, and directories (ending in "/") to go
// on into: in the directory typed names, the regular files whose name ends
// as an image, a capture, a compressed file or an archive does (.dsk, .imd,
// .gz, .zip, ...) or whose size is a whole number of 512-byte blocks.
std::vector<std::string> imagefiles(const std::string& typed);

// Host directories, each ending in "/".
std::vector<std::string> directories(const std::string& typed);

// The character sets of rt11::charsetnames.
std::vector<std::string> charsets(const std::string& typed);

}   // namespace cli

#endif
