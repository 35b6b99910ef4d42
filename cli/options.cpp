// options.cpp --- the command line the Unix way: one table of options a tool, parsed as GNU tools parse
#include "cli/options.h"

#include <cstring>

namespace cli {

bool args::has(const char* longname) const
{
    // A flag is stored with an empty value, so the test is for a null pointer, not for an empty
    // string.
    return value(longname) != nullptr;
}

const std::string* args::value(const char* longname) const
{
    // The loop runs to the end so that the last one given wins. The pointer returned is into given
    // and holds only until that vector changes. A row without a long name cannot be found here.
    const std::string* v = nullptr;
    for (const auto& g : given)
        if (g.first->longname && std::strcmp(g.first->longname, longname) == 0)
            v = &g.second;
    return v;
}

namespace {

// The option a long name (without "--" and "=value") names: exactly, or as the
// only one it begins.  Null when none or several do; ambiguous says which.
const option* findlong(const std::string& name, const option* table, std::size_t n, bool& ambiguous)
{
    const option* found = nullptr;
    ambiguous = false;
    for (std::size_t i = 0; i < n; i++) {
        const char* l = table[i].longname;
        if (!l || std::strncmp(l, name.c_str(), name.size()) != 0)
            continue;
        // An exact name wins even when it also begins a longer one. ambiguous may already be true
        // by then, so it means something only when the result is null.
        if (std::strlen(l) == name.size())
            return &table[i];
        ambiguous = found != nullptr;
        found = &table[i];
    }
    return ambiguous ? nullptr : found;
}

// Rows without a short name hold 0 there, which no character of an argv word equals.
const option* findshort(char c, const option* table, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        if (table[i].shortname == c)
            return &table[i];
    return nullptr;
}

}   // namespace

bool parse(int argc, char** argv, const option* table, std::size_t n, args& out, std::string& error)
{
    // Results of an earlier parse are dropped. The entries of given point into table, so the table
    // must outlive out.
    out = args();
    bool options = true;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // The empty word and "-" alone are operands, being shorter than two characters.
        if (!options || a.size() < 2 || a[0] != '-') {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        if (a[1] == '-') {
            std::size_t eq = a.find('=');
            // For "--image=IMG", eq is 7 and the name is the 5 characters from 2 on, "image".
            std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            bool ambiguous;
            const option* o = findlong(name, table, n, ambiguous);
            if (!o) {
                error = std::string(ambiguous ? "ambiguous" : "unknown") + " option '--" + name + "'";
                out.word = a;
                return false;
            }
            std::string value;
            if (o->arg && eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else if (o->arg) {
                if (i + 1 >= argc) {
                    error = std::string("option '--") + o->longname + "' needs a value (" + o->arg + ")";
                    out.word = a;
                    out.pending = o;
                    return false;
                }
                // The next word is taken whatever it looks like, even "--" or one that begins with
                // "-".
                value = argv[++i];
            } else if (eq != std::string::npos) {
                error = std::string("option '--") + o->longname + "' takes no value";
                out.word = a;
                return false;
            }
            out.given.emplace_back(o, value);
            continue;
        }
        // In "-tiIMG", with t a flag and i taking a value, t is stored at k = 1, then i at k = 2
        // takes the rest from 3 on, "IMG".
        for (std::size_t k = 1; k < a.size(); k++) {
            const option* o = findshort(a[k], table, n);
            if (!o) {
                error = std::string("unknown option '-") + a[k] + "'";
                out.word = a;
                return false;
            }
            if (!o->arg) {
                out.given.emplace_back(o, std::string());
                continue;
            }
            if (k + 1 < a.size()) {
                out.given.emplace_back(o, a.substr(k + 1));
            } else if (i + 1 < argc) {
                out.given.emplace_back(o, argv[++i]);
            } else {
                error = std::string("option '-") + a[k] + "' needs a value (" + o->arg + ")";
                out.word = a;
                // startwith completes the value from this option, which is set only when the
                // command line ends before the value.
                out.pending = o;
                return false;
            }
            // The rest of the word was the value; reading on would take its letters for options.
            break;
        }
    }
    return true;
}

std::string describe(const option* table, std::size_t n)
{
    std::vector<std::pair<std::string, const char*>> rows;
    std::size_t width = 0;
    for (std::size_t i = 0; i < n; i++) {
        const option& o = table[i];
        if (!o.help)
            continue;
        std::string left = o.shortname ? std::string("-") + o.shortname : std::string("  ");
        // Four blanks stand in for a missing "-x, ", so the long names line up.
        left += o.shortname && o.longname ? ", " : "  ";
        if (o.longname)
            left += std::string("--") + o.longname;
        if (o.arg)
            left += std::string(o.longname ? "=" : " ") + o.arg;
        width = left.size() > width ? left.size() : width;
        rows.emplace_back(left, o.help);
    }
    std::string text;
    // With the widest left part "    --version" (13), "-h, --help" (10) gets 13 - 10 + 2 = 5
    // blanks. The two extra ones keep a run of at least two before the help text, by which fit
    // finds the column to continue under.
    for (const auto& r : rows)
        text += "  " + r.first + std::string(width - r.first.size() + 2, ' ') + r.second + "\n";
    return text;
}

}   // namespace cli
