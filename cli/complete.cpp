// complete.cpp --- what bash completion offers for a word: a tool's options, the files on a drive's volume
#include "cli/complete.h"

#include <cctype>
#include <cstring>

#include "dos/dos.h"
#include "dos/drives.h"
#include "rt11/rtdisk.h"

namespace cli {

namespace {

// Works out completions by splitting on the word's first character: a "-" word is matched against
// the option table, any other against the directory of one drive's volume. File names are matched
// in upper case and then rewritten to the drive prefix and case of the typed word. An image named
// on the command line has to be bound before the directory is read, because the listing gives up
// at once on a drive without a volume.
bool begins(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> options(const std::string& word, const std::vector<option>& table)
{
    std::vector<std::string> found;
    for (const option& o : table) {
        if (!o.help)
            continue;
        // "-" alone matches both forms of an option and "--" only long ones, while "-ct" matches
        // nothing, being longer than any short form. Case counts here, unlike for files.
        if (o.shortname && begins(std::string("-") + o.shortname, word))
            found.push_back(std::string("-") + o.shortname);
        if (o.longname && begins(std::string("--") + o.longname, word))
            found.push_back(std::string("--") + o.longname);
    }
    return found;
}

// The permanent files of the volume on the drive, as D:NAME.EXT, that begin
// with word (its drive and name upper-cased).
std::vector<std::string> files(int drive, const std::string& word)
{
    std::vector<std::string> found;
    if (!dos::hasvolume(drive))
        return found;
    RTdisk disk;
    char all[] = "A:*.*";
    all[0] = static_cast<char>('A' + drive);
    disk.setsrc(all);
    for (ercode e = disk.RTFindFirst(); !e.is_err(); e = disk.RTFindNext()) {
        if (!(disk.status & rt11::E_PERM))
            continue;
        std::string spec = std::string(all, 2) + disk.curfile.name + "." + disk.curfile.ext;
        if (begins(spec, word))
            found.push_back(spec);
    }
    return found;
}

// The option of table a long name names, exactly or as the only one it begins.
const option* longoption(const std::string& name, const std::vector<option>& table)
{
    const option* found = nullptr;
    for (const option& o : table) {
        if (!o.longname || !begins(o.longname, name))
            continue;
        if (name == o.longname)
            return &o;
        if (found)
            return nullptr;
        found = &o;
    }
    return found;
}

// A word that holds an option's value as well (--size=R, -iIMG, -tiIMG):
// the completions of the value, each after the option as typed.  False when
// the word is none.
bool inwordvalue(const std::string& word, const std::vector<option>& table, std::vector<std::string>& found)
{
    std::size_t at = std::string::npos;
    const option* o = nullptr;
    if (begins(word, "--")) {
        std::size_t eq = word.find('=');
        if (eq == std::string::npos || !(o = longoption(word.substr(2, eq - 2), table)) || !o->arg)
            return false;
        at = eq + 1;
    } else {
        for (std::size_t k = 1; k < word.size() && !o; k++) {
            const option* s = nullptr;
            for (const option& r : table)
                if (r.shortname == word[k])
                    s = &r;
            if (!s)
                return false;
            if (s->arg) {
                o = s;
                at = k + 1;
            }
        }
        // "-i" alone is the option; "-iD" begins its value.
        if (!o || at >= word.size())
            return false;
    }
    for (const std::string& v : valuecompletions(*o, word.substr(at)))
        found.push_back(word.substr(0, at) + v);
    return true;
}

}   // namespace

std::vector<std::string> valuecompletions(const option& o, const std::string& typed)
{
    std::vector<std::string> found;
    if (!o.values)
        return found;
    for (const std::string& v : o.values(typed))
        if (begins(v, typed))
            found.push_back(v);
    return found;
}

std::vector<std::string> completions(const std::string& word, const std::vector<option>& table, const args& given,
                                     bool specfirst)
{
    std::vector<std::string> value;
    if (word.size() > 1 && word[0] == '-' && inwordvalue(word, table, value))
        return value;
    if (!word.empty() && word[0] == '-')
        return options(word, table);
    const bool drived = word.size() >= 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0]));
    if (!drived && !(specfirst && given.operands.empty()))
        return {};
    const int drive = drived ? std::toupper(static_cast<unsigned char>(word[0])) - 'A' : 'D' - 'A';
    if (const std::string* image = given.value("image"))
        dos::bindimage(drive, *image, "--image");
    const std::string typed = drived ? word : "D:" + word;
    std::vector<std::string> found = files(drive, upper(typed));
    const bool typed_lower = upper(word) != word;
    for (std::string& f : found)
        f = (drived ? word.substr(0, 2) : std::string()) + (typed_lower ? lower(f.substr(2)) : f.substr(2));
    return found;
}

}   // namespace cli
