// text.cpp --- RT-11 text files as Unix text: which files are text, their conversion, their character set
#include "rt11/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace rt11 {

namespace {

const unsigned char NUL = 0, CR = 015, LF = 012, SUB = 032;

// U+FFFD, the replacement character, in UTF-8.
const char REPLACEMENT[] = "\xEF\xBF\xBD";

iconv_t descriptor(void* cd)
{
    return static_cast<iconv_t>(cd);
}

}   // namespace

bool textbyte(unsigned char c)
{
    if (c >= 040)
        return true;
    switch (c) {
    case 000:   // NUL: fill
    case 003:   // ^C: RUNOFF's underline mark
    case 007:   // BEL
    case 010:   // BS: overstrike
    case 011:   // TAB
    case 012:   // LF
    case 013:   // VT
    case 014:   // FF
    case 015:   // CR
    case 016:   // SO, SI: the shift to and from a national set
    case 017:
    case 032:   // ^Z: end of text
    case 033:   // ESC
        return true;
    default: return false;
    }
}

bool istext(const unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; i++)
        if (!textbyte(p[i]))
            return false;
    return true;
}

void unixtext::put(const unsigned char* p, std::size_t n, std::string& out)
{
    for (std::size_t i = 0; i < n; i++) {
        unsigned char c = p[i];
        if (c == NUL)
            continue;
        if (cr && c != LF)
            out += static_cast<char>(CR);   // a CR alone stays as it is
        if (c == SUB) {
            cr = false;
            subs++;
            continue;
        }
        out.append(subs, static_cast<char>(SUB));   // text follows: the ^Zs were part of it
        subs = 0;
        cr = c == CR;
        if (!cr)
            out += static_cast<char>(c);
    }
}

void unixtext::end(std::string& out)
{
    if (cr)
        out += static_cast<char>(CR);
    cr = false;
    subs = 0;
}

std::string tounix(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    unixtext t;
    t.put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
    t.end(out);
    return out;
}

std::string tort11(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] == static_cast<char>(LF) && (i == 0 || text[i - 1] != static_cast<char>(CR)))
            out += static_cast<char>(CR);
        out += text[i];
    }
    return out;
}

bool fromutf8(const std::string& text, const std::string& set, std::string& out, unsigned long& lost, std::string& why)
{
    iconv_t d = iconv_open(set.c_str(), "UTF-8");
    if (d == reinterpret_cast<iconv_t>(-1)) {
        why = errno == EINVAL ? "no character set is named " + set + " (iconv -l lists them)"
                              : set + ": " + std::string(std::strerror(errno));
        return false;
    }
    std::string in = text;
    char* from = &in[0];
    std::size_t left = in.size();
    char buf[4096];
    out.clear();
    lost = 0;
    while (left > 0) {
        char* to = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(d, &from, &left, &to, &room);
        out.append(buf, static_cast<std::size_t>(to - buf));
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // No character of the set, or none of UTF-8: the whole character
        // (its first byte and the continuation bytes after it) is one "?".
        out += '?';
        lost++;
        do {
            from++;
            left--;
        } while (left > 0 && (static_cast<unsigned char>(*from) & 0xC0) == 0x80);
    }
    char* to = buf;
    std::size_t room = sizeof buf;
    iconv(d, nullptr, nullptr, &to, &room);
    out.append(buf, static_cast<std::size_t>(to - buf));
    iconv_close(d);
    return true;
}

charset::~charset()
{
    if (cd)
        iconv_close(descriptor(cd));
}

bool charset::open(const std::string& name, std::string& why)
{
    iconv_t d = iconv_open("UTF-8", name.c_str());
    if (d == reinterpret_cast<iconv_t>(-1)) {
        why = errno == EINVAL ? "no character set is named " + name + " (iconv -l lists them)"
                              : name + ": " + std::string(std::strerror(errno));
        return false;
    }
    if (cd)
        iconv_close(descriptor(cd));
    cd = d;
    held.clear();
    return true;
}

void charset::put(const char* p, std::size_t n, std::string& out)
{
    std::string in = held;
    in.append(p, n);
    held.clear();
    char* from = &in[0];
    std::size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* to = buf;
        std::size_t room = sizeof buf;
        std::size_t r = iconv(descriptor(cd), &from, &left, &to, &room);
        out.append(buf, static_cast<std::size_t>(to - buf));
        if (r != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        if (errno == EINVAL) {   // a character that the next piece ends
            held.assign(from, left);
            return;
        }
        out += REPLACEMENT;   // EILSEQ: no character of the set begins here
        bad++;
        from++;
        left--;
    }
}

void charset::end(std::string& out)
{
    if (!held.empty()) {
        out += REPLACEMENT;
        bad += held.size();
        held.clear();
    }
    // A set with shift states may end in one: back to its initial state.
    char buf[64];
    char* to = buf;
    std::size_t room = sizeof buf;
    iconv(descriptor(cd), nullptr, nullptr, &to, &room);
    out.append(buf, static_cast<std::size_t>(to - buf));
}

std::vector<std::string> charsetnames(const std::string& typed)
{
    bool lower = false;
    for (char c : typed)
        lower = lower || (c >= 'a' && c <= 'z');
    static const char* const NAMES[] = {"ASCII",  "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-15",
                                        "KOI8-R", "KOI8-U",     "CP437",      "CP850",      "CP866",
                                        "CP1250", "CP1251",     "CP1252",     "MACINTOSH"};
    std::vector<std::string> found;
    for (const char* n : NAMES) {
        iconv_t d = iconv_open("UTF-8", n);
        if (d == reinterpret_cast<iconv_t>(-1))
            continue;
        iconv_close(d);
        found.push_back(n);
        if (lower)
            for (char& c : found.back())
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return found;
}

}   // namespace rt11
