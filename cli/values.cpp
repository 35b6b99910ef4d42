// values.cpp --- what bash completion offers for an option's value: image files, directories, character sets
#include "cli/values.h"

#include <cctype>

#include "dos/dos.h"
#include "rt11/text.h"

namespace cli {

namespace {

// The names that end a host file holding a volume, as the readers take them.
const char* const IMAGESUFFIXES[] = {".dsk",  ".img",  ".ima", ".rx01", ".rx02", ".rx1", ".rx2", ".rx50", ".rk05",
                                     ".rl01", ".rl02", ".rk",  ".rl",   ".imd",  ".td0", ".vhd", ".gz",   ".bz2",
                                     ".xz",   ".zst",  ".tgz", ".tar",  ".zip",  ".7z",  ".iso"};

bool imagename(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* s : IMAGESUFFIXES) {
        std::string suffix = s;
        if (lower.size() > suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// The entries of the directory typed names, each with that directory's part
// of typed before it; files are kept as keep says.
std::vector<std::string> hostnames(const std::string& typed, bool (*keep)(const dos::hostentry&))
{
    std::size_t slash = typed.rfind('/');
    std::string dir = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    std::string stem = typed.substr(dir.size());
    std::vector<std::string> found;
    for (const dos::hostentry& e : dos::hostentries(dir)) {
        // Hidden entries only when asked for.
        if (e.name.compare(0, stem.size(), stem) != 0 || (e.name[0] == '.' && stem.empty()))
            continue;
        if (e.dir)
            found.push_back(dir + e.name + "/");
        else if (keep && keep(e))
            found.push_back(dir + e.name);
    }
    return found;
}

}   // namespace

std::vector<std::string> imagefiles(const std::string& typed)
{
    return hostnames(typed,
                     [](const dos::hostentry& e) { return imagename(e.name) || (e.size > 0 && e.size % 512 == 0); });
}

std::vector<std::string> directories(const std::string& typed)
{
    return hostnames(typed, nullptr);
}

std::vector<std::string> charsets(const std::string& typed)
{
    return rt11::charsetnames(typed);
}

}   // namespace cli
