// settings.cpp --- the words of volmount's -o: the mount's own, and FUSE's
#include "volmount/settings.h"

#include "rt11/text.h"

namespace {

// The words of -o that completion offers: volmount's own, then the options
// of FUSE a user of a mount asks for.
const char* const WORDS[] = {"rw",       "ro",          "commit=sync", "commit=unmount", "text",
                             "charset=", "allow_other", "allow_root",  "auto_unmount"};

}   // namespace

// Returns whole replacements for the typed list, so each result carries the words before the last
// comma: "text,ch" splits into "text," and "ch" and yields "text,rw", "text,charset=" and so on,
// not narrowed by "ch".
std::vector<std::string> mountwords(const std::string& typed)
{
    std::size_t comma = typed.rfind(',');
    std::string head = comma == std::string::npos ? "" : typed.substr(0, comma + 1);
    std::string last = typed.substr(head.size());
    std::vector<std::string> found;
    if (last.compare(0, 8, "charset=") == 0) {
        for (const std::string& c : rt11::charsetnames(last.substr(8)))
            found.push_back(head + "charset=" + c);
        return found;
    }
    for (const char* w : WORDS)
        found.push_back(head + w);
    return found;
}

// Words are taken in order across all the -o given, so a later one overrides: "rw,ro" leaves rw
// false. A charset without text passes here; main refuses it.
bool takemountoptions(mountsettings& s, std::string& why)
{
    for (const std::string& given : s.options) {
        std::size_t from = 0;
        while (from <= given.size()) {
            std::size_t comma = given.find(',', from);
            std::string o = given.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            // With no comma left, from goes past size() and ends the loop; "text," stops at from
            // == 5 for one more, empty word, which is skipped below.
            from = comma == std::string::npos ? given.size() + 1 : comma + 1;
            if (o == "text") {
                s.text = true;
            } else if (o.compare(0, 8, "charset=") == 0) {
                s.charset = o.substr(8);
            } else if (o == "rw") {
                s.rw = true;
            } else if (o == "ro") {
                s.rw = false;
            } else if (o == "commit=sync" || o == "commit=unmount") {
                s.commitsync = o == "commit=sync";
            } else if (o.compare(0, 7, "commit=") == 0) {
                // Reached only by other commit= words, which would otherwise go to FUSE.
                why = "-o " + o +
                      ": a read-write mount commits at its end (commit=unmount) or also on a sync of its "
                      "root (commit=sync)";
                return false;
            } else if (!o.empty()) {
                // The leading comma lets main append this straight after its fsname= value.
                s.fuseopts += "," + o;
            }
        }
    }
    return true;
}
