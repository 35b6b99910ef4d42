// settings.cpp --- the words of volmount's -o: the mount's own, and FUSE's
#include "volmount/settings.h"

bool takemountoptions(mountsettings& s, std::string& why)
{
    for (const std::string& given : s.options) {
        std::size_t from = 0;
        while (from <= given.size()) {
            std::size_t comma = given.find(',', from);
            std::string o = given.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            from = comma == std::string::npos ? given.size() + 1 : comma + 1;
            if (o == "text") {
                s.text = true;
            } else if (o.compare(0, 8, "charset=") == 0) {
                s.charset = o.substr(8);
            } else if (o == "rw") {
                s.rw = true;
            } else if (o == "ro") {
                s.rw = false;
            } else if (!o.empty()) {
                s.fuseopts += "," + o;
            }
        }
    }
    return true;
}
