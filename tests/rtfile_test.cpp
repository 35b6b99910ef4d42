// rtfile_test.cpp --- parsing, printing and matching RT-11 file specifications
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

#include "rt11/rtfile.h"
#include "tests/support/capture.h"

// Checks how a typed file specification is split into drive, name and extension, and how the
// result is matched against names as a directory holds them. Both halves are tables: each row is
// copied to a writable buffer and parsed, then its fields and printed form are compared, or it is
// tried as a pattern on a name made by decoded(). Fields are padded with NULs, which stand for
// blanks when matching.
static std::string field(const char* f, int n)
{
    return std::string(f, strnlen(f, n));
}

TEST(RTfileParse, FieldsAndPrint)
{
    // The drive is the letter just before the colon: DK: gives K, while DX1: ends in a digit and
    // falls back to D. A missing name or extension becomes "*", but a dot with nothing after it
    // means a blank extension, so "FOO" and "FOO." differ.
    const struct {
        const char* text;
        const char* drive;
        const char* name;
        const char* ext;
        const char* print;
    } cases[] = {
        {"*.*", "D", "*", "*", "D:*.*"},
        {"*", "D", "*", "*", "D:*.*"},
        {"A:", "A", "*", "*", "A:*.*"},
        {"a:foo.mac", "A", "FOO", "MAC", "A:FOO.MAC"},
        {"z:*.*", "Z", "*", "*", "Z:*.*"},
        {"FOO", "D", "FOO", "*", "D:FOO.*"},
        {"FOO.", "D", "FOO", "", "D:FOO."},
        {".", "D", "*", "", "D:*."},
        {".MAC", "D", "*", "MAC", "D:*.MAC"},
        {"ABCDEFGHI.MAC", "D", "ABCDEF", "MAC", "D:ABCDEF.MAC"},
        {"FOO.MACRO", "D", "FOO", "MAC", "D:FOO.MAC"},
        {"DK:FOO.SAV", "K", "FOO", "SAV", "K:FOO.SAV"},
        {"DX1:FOO.SAV", "D", "FOO", "SAV", "D:FOO.SAV"},
        {":FOO.BAR", "D", "FOO", "BAR", "D:FOO.BAR"},
        {"X.Y:ABC", "Y", "*", "Y:A", "Y:*.Y:A"},
        {"FOO*.M*", "D", "FOO*", "M*", "D:FOO*.M*"},
        {"  ", "D", "* ", "*", "D:* .*"},
        {"", "D", "*", "*", "D:*.*"},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::strcpy(buf, c.text);
        RTfile f(buf);
        EXPECT_EQ(field(f.drive, 2), c.drive) << c.text;
        EXPECT_EQ(field(f.name, 7), c.name) << c.text;
        EXPECT_EQ(field(f.ext, 4), c.ext) << c.text;
        EXPECT_EQ(printed(f), c.print) << c.text;
        EXPECT_EQ(f.name[6], '\0');
        EXPECT_EQ(f.ext[3], '\0');
        // The padding is checked too, because matching looks at positions past the end of a short
        // name.
        for (int i = static_cast<int>(strnlen(f.name, 7)); i < 7; i++)
            EXPECT_EQ(f.name[i], '\0') << c.text;
    }
    char text[] = "a:foo.mac";
    RTfile f(text);
    EXPECT_STREQ(text, "A:FOO.MAC") << "the caller's text is upper-cased in place";
    EXPECT_EQ(printed(RTfile()), "D:.");
}

// A decoded directory name: six name positions and three extension positions,
// blanks turned into NULs.
static RTfile decoded(const char* name6, const char* ext3)
{
    // Positions past the end of a shorter argument keep the NULs of the default value.
    RTfile f;
    for (int i = 0; i < 6 && name6[i]; i++)
        f.name[i] = name6[i] == ' ' ? '\0' : name6[i];
    for (int i = 0; i < 3 && ext3[i]; i++)
        f.ext[i] = ext3[i] == ' ' ? '\0' : ext3[i];
    return f;
}

TEST(RTfileMatch, Table)
{
    // "?" takes one position, even a blank one: FO? matches FO, but F?O does not, since its O then
    // meets a blank. "*" ends the comparison of its field, so A*B matches AXYZ. A blank inside a
    // name does not end it: "A" fails on "A B".
    const struct {
        const char* spec;
        const char* name;
        const char* ext;
        int result;
    } cases[] = {
        {"*.*", "FOO", "MAC", 1},
        {"*.*", "", "", 1},
        {"FOO", "FOO", "MAC", 1},
        {"FOO.MAC", "FOO", "MAC", 1},
        {"FOO.MAC", "FOOBAR", "MAC", 0},
        {"FOO.MAC", "FO", "MAC", 0},
        {"FOO*.MAC", "FOO", "MAC", 1},
        {"FOO*.MAC", "FOOBAR", "MAC", 1},
        {"FOO*.MAC", "FO", "MAC", 0},
        {"F?O.MAC", "FOO", "MAC", 1},
        {"F?O.MAC", "FO", "MAC", 0},
        {"FO?.MAC", "FO", "MAC", 1},
        {"FO?.MAC", "FOO", "MAC", 1},
        {"FO?.MAC", "FOOB", "MAC", 0},
        {"*.MAC", "ABC", "MA", 0},
        {"*.M*", "ABC", "M", 1},
        {"*.M*", "ABC", "OBJ", 0},
        {"FOO.", "FOO", "", 1},
        {"FOO.", "FOO", "MAC", 0},
        {"*.?", "X", "", 1},
        {"*.?", "X", "A", 1},
        {"*.?", "X", "AB", 0},
        {"A*B.C", "AXYZ", "C", 1},
        {"ABCDEFGHI.MAC", "ABCDEF", "MAC", 1},
        {"A", "A B", "", 0},
        {"A?B", "A B", "", 1},
        {"foo.mac", "FOO", "MAC", 1},
        {"B:FOO.MAC", "FOO", "MAC", 1},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::strcpy(buf, c.spec);
        RTfile spec(buf);
        // The pattern is the object and the directory name the argument; wildcards count only in
        // the pattern. Its drive plays no part, as B:FOO.MAC shows.
        EXPECT_EQ(spec.testRTspec(decoded(c.name, c.ext)), c.result) << c.spec << " against " << c.name << "." << c.ext;
    }
    // A default value is no match-all pattern: only a blank name and extension match it.
    EXPECT_EQ(RTfile().testRTspec(decoded("", "")), 1);
    EXPECT_EQ(RTfile().testRTspec(decoded("FOO", "")), 0);
}
