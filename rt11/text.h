// text.h --- RT-11 text files as Unix text: which files are text, their conversion, their character set
//
// An RT-11 text file ends its lines with CR LF and fills its last block with
// NULs; a ^Z may mark the end of the text before them.  On Unix a line ends
// with LF and a file ends where its text does.  The copy tool's --text, and
// any other tool that hands a volume's text files to the host, convert with
// these.
#ifndef RT11_TEXT_H
#define RT11_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace rt11 {

// True when byte c can stand in a text file: any byte but a control character
// other than NUL, BEL, ^C, BS, TAB, LF, VT, FF, CR, SO, SI, ^Z and ESC.
// Overstruck and RUNOFF-style files hold BS and ^C; DEL and the bytes above
// 127 are text (8-bit national character sets).
bool textbyte(unsigned char c);
// True when all n bytes at p are text bytes; no bytes are text too.
bool istext(const unsigned char* p, std::size_t n);

// Turns an RT-11 text, handed over in pieces of any size, into Unix text.
// NULs are dropped wherever they stand, and the rest is read as if they were
// not there.  CR LF becomes LF; a lone CR or LF stays.  A ^Z is dropped when
// only NULs and ^Zs follow it to the end; a ^Z with text after it stays.
class unixtext {
public:
    // Appends the Unix text of the n bytes at p to out.
    void put(const unsigned char* p, std::size_t n, std::string& out);
    // The text has ended: appends what was held back (a CR) to out, drops the
    // ^Zs held back, and is ready for another text.
    void end(std::string& out);

    bool cr = false;        // the last byte put (NULs aside) was a CR
    std::size_t subs = 0;   // ^Zs put since the last byte that was neither NUL nor ^Z
};

// The Unix text of a whole RT-11 text at once.
std::string tounix(const std::string& bytes);

// Turns Unix text into RT-11 text, the reverse of tounix: LF becomes CR LF;
// a CR LF stays as it is.
std::string tort11(const std::string& text);

// Converts UTF-8 text to the character set named set (as iconv names it),
// the reverse of charset: a character the set lacks, or a byte that starts
// no UTF-8 character, becomes "?" and is counted in lost.  False, with the
// reason in why, when iconv has no such set.
bool fromutf8(const std::string& text, const std::string& set, std::string& out, unsigned long& lost, std::string& why);

// Converts text in a character set to UTF-8, through iconv, in pieces of any
// size (a character cut between two pieces is held for the next).  A byte
// that starts no character of the set becomes U+FFFD and is counted.
class charset {
public:
    charset() = default;
    ~charset();
    charset(const charset&) = delete;
    charset& operator=(const charset&) = delete;

    // Opens the conversion from the set named name (as iconv names it: KOI8-R,
    // ISO-8859-1, CP866, ...).  False, with the reason in why, when iconv has
    // no such set.
    bool open(const std::string& name, std::string& why);
    // Appends the UTF-8 of the n bytes at p to out.
    void put(const char* p, std::size_t n, std::string& out);
    // The text has ended: a character left incomplete becomes U+FFFD.  Ready
    // for another text; bad counts on.
    void end(std::string& out);

    void* cd = nullptr;      // the iconv descriptor once opened
    std::string held;        // the start of a character that the next piece ends
    unsigned long bad = 0;   // bytes that were no character of the set
};

// The character sets texts on RT-11 volumes are most often in (the Latin
// ones, the Cyrillic ones of the DVK and Elektronika machines, DOS and
// Windows code pages) that this host's iconv converts, as iconv names them:
// what completion offers for --charset.  Any other name iconv knows is taken.
// iconv takes a name in any case: when typed holds a lower-case letter, the
// names are given in lower case.
std::vector<std::string> charsetnames(const std::string& typed = "");

}   // namespace rt11

#endif
