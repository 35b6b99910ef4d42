// optionfield.cpp --- an option table bound to a tool's settings: compiles as it stands, and
// fails to with a field misspelled (-DMISSPELLED) or of the wrong kind (-DWRONGKIND)
#include <optional>
#include <string>

#include "cli/options.h"

struct settings {
    bool noclobber = false;
    std::optional<std::string> image;
};

const cli::option TABLE[] = {
#if defined(MISSPELLED)
    cli::flag<&settings::no_clobber>('n', "no-clobber", "keep an existing file"),
#elif defined(WRONGKIND)
    cli::flag<&settings::image>('i', "image", "the image"),
#else
    cli::flag<&settings::noclobber>('n', "no-clobber", "keep an existing file"),
#endif
    cli::value<&settings::image>('i', "image", "IMAGE", "the image"),
    {0, nullptr, nullptr, nullptr},
};

int main()
{
    return TABLE[0].set ? 0 : 1;
}
