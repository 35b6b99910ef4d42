// text_test.cpp --- which files are text, and their conversion to Unix text and to UTF-8
#include <gtest/gtest.h>

#include <string>

#include "rt11/text.h"

using namespace std::string_literals;

namespace {

bool istext(const std::string& s)
{
    return rt11::istext(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The conversion of s handed over in pieces of n bytes.
std::string inpieces(const std::string& s, std::size_t n)
{
    rt11::unixtext t;
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += n)
        t.put(reinterpret_cast<const unsigned char*>(s.data()) + i, std::min(n, s.size() - i), out);
    t.end(out);
    return out;
}

std::string toutf8(const std::string& set, const std::string& s, unsigned long& bad, std::size_t n = 1 << 20)
{
    rt11::charset cs;
    std::string why;
    EXPECT_TRUE(cs.open(set, why)) << why;
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += n)
        cs.put(s.data() + i, std::min(n, s.size() - i), out);
    cs.end(out);
    bad = cs.bad;
    return out;
}

}   // namespace

TEST(Text, WhichBytesAreText)
{
    std::string allowed = "\0\3\7\b\t\n\v\f\r\16\17\32\33"s;
    for (int c = 0; c < 256; c++) {
        bool expect = c >= 040 || allowed.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(rt11::textbyte(static_cast<unsigned char>(c)), expect) << "byte " << c;
    }
    const struct {
        std::string bytes;
        bool text;
    } cases[] = {
        {"", true},
        {std::string(512, '\0'), true},   // only fill
        {"HELLO\r\n\32"s + std::string(504, '\0'), true},
        {"caf\xe9 \x7f\xc1\xd2\r\n", true},   // DEL, 8-bit sets
        {"A\bA_\b_\3.\r\n", true},            // overstrike, RUNOFF
        {"\16\xc1\17\33[1m", true},
        {"MOV R0,R1\r\n\1", false},
        {"\0\0\x1f"s, false},
        {"\x1c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(istext(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(Text, ToUnixText)
{
    const struct {
        std::string rt11;
        std::string unix;
    } cases[] = {
        {"", ""},
        {std::string(1024, '\0'), ""},
        {"ONE\r\nTWO\r\n"s + std::string(502, '\0'), "ONE\nTWO\n"},
        {"A\rB\r\n", "A\rB\n"},   // a lone CR stays
        {"\rA\r\n", "\rA\n"},
        {"A\nB\r\n", "A\nB\n"},   // so does a lone LF
        {"A\r\r\nB", "A\r\nB"},
        {"A\n\r", "A\n\r"},        // a CR that ends the text
        {"A\r\0\0\nB"s, "A\nB"},   // NULs are not there
        {"A\0B\0\r\n"s, "AB\n"},
        {"END\r\n\32"s + std::string(500, '\0'), "END\n"},
        {"END\r\n\32\32\0\32"s, "END\n"},
        {"ONE\r\n\32TWO\r\n\32\0\0"s, "ONE\n\32TWO\n"},   // text after a ^Z keeps it
        {"\32\32X", "\32\32X"},
        {"A\r\32\r\n\32", "A\r\32\n"},
        {"A\r\32", "A\r"},
        {"\32", ""},
        {"\xc1\xd2\x7f\r\n\b\3", "\xc1\xd2\x7f\n\b\3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt11::tounix(c.rt11), c.unix) << testing::PrintToString(c.rt11);
        // Split anywhere, even between a CR and its LF, the text is the same.
        for (std::size_t n : {1, 2, 3, 7})
            EXPECT_EQ(inpieces(c.rt11, n), c.unix) << testing::PrintToString(c.rt11) << " in pieces of " << n;
    }
    // One converter, several texts: each ends on its own.
    rt11::unixtext t;
    std::string out;
    t.put(reinterpret_cast<const unsigned char*>("A\r\32"), 3, out);
    t.end(out);
    t.put(reinterpret_cast<const unsigned char*>("\nB"), 2, out);
    t.end(out);
    EXPECT_EQ(out, "A\r\nB");
}

TEST(Text, CharacterSetToUtf8)
{
    unsigned long bad = 0;
    // KOI-8 as the UKNC volumes hold it, with SO and SI around it.
    const std::string koi8 = "\16\xf0\xd2\xc9\xd7\xc5\xd4\17 \xe1\n";
    const std::string utf8 = "\16\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\17 \xd0\x90\n";
    EXPECT_EQ(toutf8("KOI8-R", koi8, bad), utf8);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(toutf8("koi8-r", koi8, bad, 1), utf8);
    EXPECT_EQ(toutf8("ISO-8859-1", "caf\xe9", bad), "caf\xc3\xa9");
    // A byte that begins no character is U+FFFD, each one counted; so is a
    // character the text ends in the middle of.
    EXPECT_EQ(toutf8("ASCII", "a\xe9z\xff", bad), "a\xef\xbf\xbdz\xef\xbf\xbd");
    EXPECT_EQ(bad, 2u);
    EXPECT_EQ(toutf8("UTF-8", "ok \xd0\x90 \xd0", bad, 4), "ok \xd0\x90 \xef\xbf\xbd");
    EXPECT_EQ(bad, 1u);
    // A set with shift states is ended in its initial state.
    EXPECT_EQ(toutf8("UTF-7", "+BBA-", bad, 1), "\xd0\x90");

    rt11::charset cs;
    std::string why;
    EXPECT_FALSE(cs.open("NO-SUCH-SET", why));
    EXPECT_EQ(why, "no character set is named NO-SUCH-SET (iconv -l lists them)");
}
