// names_test.cpp --- RAD50 words, date words and result codes as text
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <string>

#include "rt11/decdates.h"
#include "rt11/ercode.h"
#include "rt11/rad50.h"
#include "tests/support/capture.h"

// A word holds three base-40 digits, the leftmost character weighing 1600, the next 40 and the
// last 1. 64000 words use up every triple, so larger ones wrap: 65535 leaves 1535, which is 0, 38
// and 15, or " 8O".
TEST(Rad50, DecodesEveryCodeClass)
{
    const struct {
        unsigned long word;
        const char* text;
    } cases[] = {
        {0, "   "},
        {1, "  A"},
        {26, "  Z"},
        {27, "  $"},
        {28, "  ."},
        {29, "  /"},
        {30, "  0"},
        {39, "  9"},
        {40, " A "},
        {1600, "A  "},
        {1 * 1600 + 2 * 40 + 3, "ABC"},
        {19 * 1600 + 23 * 40 + 1, "SWA"},
        {40 * 40 * 40 - 1, "999"},
        {40 * 40 * 40, "   "},
        {65535, " 8O"},
    };
    for (const auto& c : cases) {
        // The x fill exposes a missing terminator, since the string would then run on into a
        // fourth character.
        char buf[5] = "xxxx";
        r50toa(buf, c.word);
        EXPECT_EQ(std::string(buf), c.text) << "word " << c.word;
        EXPECT_EQ(buf[3], '\0');
        EXPECT_EQ(buf[4], '\0') << "writes exactly four bytes";
    }
}

// Packs the fields without masking them, so month must stay below 16 or it spills into the age
// bits, which callers OR in themselves.
static unsigned short dateword(int day, int month, int yearfield)
{
    return static_cast<unsigned short>((month << 10) | (day << 5) | yearfield);
}

// The year is 1972 plus the five-bit field plus 32 for each age step, shown as two digits: age 2
// with field 5 gives 2041, "41". Month 0 reads "Duh", unlike months 13 and 15.
TEST(DateWord, DecodesDayMonthYearAndAge)
{
    const struct {
        unsigned short word;
        const char* text;
    } cases[] = {
        {dateword(17, 5, 18), "17-May-90"},
        {dateword(31, 12, 31), "31-Dec-03"},
        {dateword(1, 1, 1), "01-Jan-73"},
        {1, "00-Duh-73"},
        {0, "00-Duh-72"},
        {dateword(21, 3, 19), "21-Mar-91"},
        // Bits 15-14 are the age: 32 years each.
        {static_cast<unsigned short>(040000 | dateword(22, 12, 22)), "22-Dec-26"},
        {static_cast<unsigned short>(040000 | dateword(7, 1, 21)), "07-Jan-25"},
        {static_cast<unsigned short>(040000 | dateword(1, 1, 0)), "01-Jan-04"},
        {static_cast<unsigned short>(0100000 | dateword(4, 3, 5)), "04-Mar-41"},
        {static_cast<unsigned short>(0100000 | dateword(15, 6, 4)), "15-Jun-40"},
        {static_cast<unsigned short>(0140000 | dateword(1, 1, 0)), "01-Jan-68"},
        {static_cast<unsigned short>(0140000 | dateword(31, 12, 31)), "31-Dec-99"},
        // Month numbers beyond December still give nine characters.
        {dateword(9, 13, 9), "09-\?\?\?-81"},
        {dateword(9, 15, 9), "09-\?\?\?-81"},
    };
    for (const auto& c : cases) {
        char buf[12];
        std::memset(buf, 'x', sizeof buf);
        rtdatetodec(buf, c.word);
        EXPECT_STREQ(buf, c.text) << "word " << c.word;
    }
}

// Each epoch is midnight UTC, so a date taken in a zone west of Greenwich would come out a day
// early.
TEST(DateWord, TodayFollowsSourceDateEpoch)
{
    const struct {
        const char* epoch;
        const char* text;
    } cases[] = {
        {"665539200", "03-Feb-91"},
        {"946684800", "01-Jan-00"},
        {"1797897600", "22-Dec-26"},
    };
    for (const auto& c : cases) {
        setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
        // Nine characters and the terminator fill this exactly.
        char buf[10];
        getdecdate(buf);
        EXPECT_STREQ(buf, c.text) << c.epoch;
    }
    // The environment belongs to the whole process, so a value left set would reach later tests.
    unsetenv("SOURCE_DATE_EPOCH");
}

TEST(Ercode, CodesAndMessages)
{
    const char* texts[] = {"No error\n", "File not found\n", "Read error\n", "End of file\n",
                           "Unimplemented feature, sorry.\n"};
    // The code is the index into texts, and only code 0 counts as no error.
    for (int i = 0; i < 5; i++) {
        ercode e(i);
        EXPECT_EQ(e.is_err(), i == 0 ? 0 : 1);
        EXPECT_EQ(printed(e), texts[i]);
    }
    ercode two(2);
    ercode copy(two);
    EXPECT_EQ(printed(copy), "Read error\n");
}
