// options_test.cpp --- the command line the Unix way: the parser against a table of command lines
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/toolinfo.h"

namespace {

// Checks the option parser at two levels: the raw parse, and the filling of a settings struct
// through a table whose rows are bound to its fields. The parse tests run word lists against this
// table and compare operands, values and error text, mostly flattened into one string by parsed.
// The settings tests go through started, which hands cli::start a table and a struct to fill and
// gives back the operands. Both build an argv with a made-up program name first, so the real words
// start at index 1.
const cli::option TABLE[] = {
    {'c', "stdout", nullptr, "to standard output"},
    {'t', "text", nullptr, "as text"},
    {'i', "image", "IMAGE", "the image"},
    {0, "charset", "NAME", "the character set"},
    {0, "check", nullptr, "check"},
};

// What a parse gave, as one line: each option as name=value, then the operands.
std::string parsed(std::vector<std::string> words, std::string& error)
{
    // The pointers in argv lead into the strings of words, so words must not grow or change while
    // argv is in use. No null pointer closes argv; the count passed along is its only bound.
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (std::string& w : words)
        argv.push_back(&w[0]);
    cli::args a;
    error.clear();
    if (!cli::parse(static_cast<int>(argv.size()), argv.data(), TABLE, sizeof TABLE / sizeof TABLE[0], a, error))
        return "";
    std::string s;
    for (const auto& g : a.given)
        s += std::string(g.first->longname) + "=" + g.second + " ";
    // The bar is written even when nothing was given, so an accepted empty command line yields "|"
    // and differs from the empty string of a refusal.
    s += "|";
    for (const std::string& o : a.operands)
        s += " " + o;
    return s;
}

}   // namespace

TEST(Options, ParsedAsGnuToolsParseThem)
{
    // A prefix must fit one long name only: "--std" fits just stdout, but "--ch" fits both charset
    // and check and is refused. In "-ctiimg" the letters c and t take no value, so reading goes on
    // to i, which takes the rest, "img".
    const struct {
        std::vector<std::string> words;
        std::string out;   // empty: refused
        std::string error;
    } cases[] = {
        {{}, "|", ""},
        {{"a", "b"}, "| a b", ""},
        {{"-c", "a"}, "stdout= | a", ""},
        {{"a", "-c", "b"}, "stdout= | a b", ""},                 // after an operand too
        {{"-ct", "a"}, "stdout= text= | a", ""},                 // combined
        {{"-ctiimg", "a"}, "stdout= text= image=img | a", ""},   // the value in the same word
        {{"-i", "img", "a"}, "image=img | a", ""},               // or the next
        {{"--image=x=y"}, "image=x=y |", ""},
        {{"--image", "x"}, "image=x |", ""},
        {{"--image="}, "image= |", ""},
        {{"--std", "a"}, "stdout= | a", ""},           // an unambiguous prefix
        {{"--", "-c", "--text"}, "| -c --text", ""},   // -- ends the options
        {{"-", "b"}, "| - b", ""},                     // - alone is an operand
        {{"-x"}, "", "unknown option '-x'"},
        {{"-cx"}, "", "unknown option '-x'"},
        {{"--nope"}, "", "unknown option '--nope'"},
        {{"--ch"}, "", "ambiguous option '--ch'"},
        {{"-i"}, "", "option '-i' needs a value (IMAGE)"},
        {{"--image"}, "", "option '--image' needs a value (IMAGE)"},
        {{"--text=yes"}, "", "option '--text' takes no value"},
    };
    for (const auto& c : cases) {
        std::string error;
        std::string out = parsed(c.words, error);
        std::string line;
        for (const std::string& w : c.words)
            line += w + " ";
        EXPECT_EQ(out, c.out) << line;
        EXPECT_EQ(error, c.error) << line;
    }
}

TEST(Options, TheLastValueGivenHolds)
{
    std::vector<std::string> words{"-i", "one", "--image=two", "a"};
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (std::string& w : words)
        argv.push_back(&w[0]);
    cli::args a;
    std::string error;
    // The 5 is the number of rows in TABLE and has to follow when rows are added or removed.
    ASSERT_TRUE(cli::parse(static_cast<int>(argv.size()), argv.data(), TABLE, 5, a, error));
    ASSERT_NE(a.value("image"), nullptr);
    EXPECT_EQ(*a.value("image"), "two");
    EXPECT_TRUE(a.has("image"));
    EXPECT_FALSE(a.has("text"));
}

namespace {

// The field's type decides how a value lands: a bool is set, an optional tells "not given" from
// "given empty", a string keeps the last value, a vector collects them.
struct settings {
    bool text = false;
    std::optional<std::string> image;
    std::string charset;
    std::vector<std::string> deletes;
};

// Unlike TABLE, this one ends in a row of nulls, since started passes on the pointer without a
// count.
const cli::option BOUND[] = {
    cli::flag<&settings::text>('t', "text", "as text"),
    cli::value<&settings::image>('i', "image", "IMAGE", "the image"),
    cli::value<&settings::charset>(0, "charset", "NAME", "the character set"),
    cli::value<&settings::deletes>(0, "delete", "PATTERN", "remove"),
    {0, nullptr, nullptr, nullptr},
};

struct other {
    bool text = false;
};

// Rows have the same type whichever struct they are bound to, so this table compiles and the
// mismatch with settings shows only at run time.
const cli::option STRAY[] = {
    cli::flag<&other::text>('t', "text", "as text"),
    {0, nullptr, nullptr, nullptr},
};

std::vector<std::string> started(const cli::option* table, std::vector<std::string> words, settings& s)
{
    static const cli::tool tool = {"tool", "Usage: tool\n", "", nullptr};
    // The static tool is const and shared between calls; the copy lets each call set its own
    // table.
    cli::tool t = tool;
    t.options = table;
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (std::string& w : words)
        argv.push_back(&w[0]);
    return cli::start(static_cast<int>(argv.size()), argv.data(), t, s);
}

}   // namespace

TEST(Options, TheSettingsTakeWhatWasGiven)
{
    settings s;
    // In "-ti" the flag comes first and i takes the next word, "one", which "--image=two" then
    // replaces. Both spellings of --delete add to the list.
    std::vector<std::string> ops = started(
        BOUND, {"a", "-ti", "one", "--delete=X.*", "--image=two", "--delete", "Y.*", "b"}, s);
    EXPECT_EQ(ops, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.text);
    ASSERT_TRUE(s.image);
    EXPECT_EQ(*s.image, "two");   // the last given
    EXPECT_EQ(s.charset, "");
    EXPECT_EQ(s.deletes, (std::vector<std::string>{"X.*", "Y.*"}));   // each, in order

    settings none;
    started(BOUND, {"--image="}, none);
    EXPECT_FALSE(none.text);
    ASSERT_TRUE(none.image);   // given, empty
    EXPECT_EQ(*none.image, "");
}

TEST(Options, ARowOfAnotherSettingsTypeStopsTheTool)
{
    settings s;
    // The death test runs the call in a child process and matches its standard error, so the stop
    // does not end the test program.
    EXPECT_DEATH(started(STRAY, {"-t"}, s), "--text of tool's table is bound to no field of its settings");
}
