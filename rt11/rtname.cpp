// rtname.cpp --- host file names as RT-11 names: NAME.EXT of up to 6 and 3 RAD50 characters
#include "rt11/rtname.h"

#include "rt11/rad50.h"

namespace rt11 {

namespace {

// Lower case passes because make folds it. A period does not pass, so a second one in a host name
// is refused by torad50name and dropped by renamed.
bool namechar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$';
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Describes the first character of part an RT-11 name cannot hold; empty when none.
std::string badchar(const std::string& part)
{
    // Unsigned, so that a byte above 127 is reported as 128 to 255 and not as a negative number.
    for (unsigned char c : part)
        if (!namechar(static_cast<char>(c))) {
            if (c >= 0x21 && c < 0x7f)
                return std::string("'") + static_cast<char>(c) + "'";
            return c == ' ' ? "a blank" : "the byte " + std::to_string(c);
        }
    return "";
}

// Expects parts already checked and cut to 6 and 3: resize would shorten a longer one in the
// words, but text would keep it whole and the two would disagree.
rtname make(const std::string& name, const std::string& ext)
{
    rtname n;
    std::string nine = upper(name);
    // Blank padding keeps the extension in the third word however short the name: A.B is packed
    // from "A", five blanks, "B", two blanks.
    nine.resize(6, ' ');
    std::string e = upper(ext);
    e.resize(3, ' ');
    nine += e;
    for (int w = 0; w < 3; w++)
        atorad50(nine.data() + 3 * w, 3, n.words[w]);
    n.text = upper(name) + (ext.empty() ? "" : "." + upper(ext));
    return n;
}

}   // namespace

std::string basename(const std::string& path)
{
    // Trailing slashes are ignored, so "a/b/" gives "b"; a path of slashes alone gives an empty
    // string.
    std::size_t slash = path.find_last_not_of('/');
    std::string p = slash == std::string::npos ? path : path.substr(0, slash + 1);
    std::size_t at = p.rfind('/');
    return at == std::string::npos ? p : p.substr(at + 1);
}

bool torad50name(const std::string& host, rtname& out, std::string& why)
{
    std::string b = basename(host);
    // The last period splits: "A.B.C" is name "A.B" and extension "C", then fails on the period
    // left in the name.
    std::size_t dot = b.rfind('.');
    std::string name = b.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : b.substr(dot + 1);
    std::string bad = badchar(name);
    if (bad.empty())
        bad = badchar(ext);
    if (name.empty())
        why = "an RT-11 name cannot be empty before its extension";
    else if (!bad.empty())
        why = "an RT-11 name holds letters, digits and $ only, not " + bad;
    else if (name.size() > 6)
        why = "an RT-11 name has at most 6 characters before its extension, not " + std::to_string(name.size());
    else if (ext.size() > 3)
        why = "an RT-11 extension has at most 3 characters, not " + std::to_string(ext.size());
    else {
        // out is set only here; on failure it keeps what it held.
        out = make(name, ext);
        return true;
    }
    return false;
}

// Different host names can give the same result: "my_report1.text" and "my_report2.text" both
// become MYREPO.TEX, since dropped characters do not count towards the 6.
rtname renamed(const std::string& host)
{
    std::string b = basename(host);
    std::size_t dot = b.rfind('.');
    std::string name, ext;
    for (char c : b.substr(0, dot))
        if (namechar(c) && name.size() < 6)
            name += c;
    if (dot != std::string::npos)
        for (char c : b.substr(dot + 1))
            if (namechar(c) && ext.size() < 3)
                ext += c;
    if (name.empty())
        name = "FILE";
    return make(name, ext);
}

std::string decodedname(const unsigned w[3])
{
    char t[10];
    r50toa(t, w[0]);
    r50toa(t + 3, w[1]);
    r50toa(t + 6, w[2]);
    std::string name(t, 6), ext(t + 6, 3);
    name = name.substr(0, name.find(' '));
    ext = ext.substr(0, ext.find(' '));
    // The period stands even with no extension ("NAME."), unlike the text make builds ("NAME").
    return name + "." + ext;
}

}   // namespace rt11
