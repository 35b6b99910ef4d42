// rtname.h --- host file names as RT-11 names: NAME.EXT of up to 6 and 3 RAD50 characters
#ifndef RT11_RTNAME_H
#define RT11_RTNAME_H

#include <string>

namespace rt11 {

// An RT-11 name: its three RAD50 words and its text, NAME.EXT (NAME when it
// has no extension), upper case.
struct rtname {
    unsigned words[3] = {0, 0, 0};
    std::string text;
};

// The RT-11 name of a host file name (its last path component): the text
// before its last "." is the name, 1 to 6 letters, digits or "$"; the text
// after it the extension, up to 3 of them.  Letters become upper case.
// False with the reason when the name cannot be one.
bool torad50name(const std::string& host, rtname& out, std::string& why);

// The RT-11 name made of a host name that cannot be one as it stands: the
// characters an RT-11 name cannot hold dropped, the name cut to 6 and the
// extension to 3; a name left empty becomes FILE.
rtname renamed(const std::string& host);

// The text of three RAD50 name words as the reader shows it: NAME.EXT, the
// blanks of each part dropped.
std::string decodedname(const unsigned w[3]);

// The last component of a host path.
std::string basename(const std::string& path);

}   // namespace rt11

#endif
