// options_test.cpp --- the command line the Unix way: the parser against a table of command lines
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace {

// Runs command lines through cli::parse against one small option table and compares the outcome as
// text. The helper parsed builds an argv, parses it and flattens options and operands into one
// line, which the first test matches row by row along with the error. The second test calls the
// parser directly, to look options up by long name. A null third field marks an option without a
// value, and a zero letter one with a long name only. "charset" and "check" share "ch", which
// makes that prefix ambiguous.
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
    // The program's name takes slot 0, so the words under test start at index 1.
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (std::string& w : words)
        argv.push_back(&w[0]);
    cli::args a;
    error.clear();
    // A refused line gives "", which no accepted one can: even without words, success yields "|".
    if (!cli::parse(static_cast<int>(argv.size()), argv.data(), TABLE, sizeof TABLE / sizeof TABLE[0], a, error))
        return "";
    std::string s;
    // A flag shows an empty value, so "-ctiimg a" becomes "stdout= text= image=img | a".
    for (const auto& g : a.given)
        s += std::string(g.first->longname) + "=" + g.second + " ";
    s += "|";
    for (const std::string& o : a.operands)
        s += " " + o;
    return s;
}

}   // namespace

TEST(Options, ParsedAsGnuToolsParseThem)
{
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
        // Output and error are both compared, so an accepted line must also leave the error empty.
        EXPECT_EQ(out, c.out) << line;
        EXPECT_EQ(error, c.error) << line;
    }
}

TEST(Options, TheLastValueGivenHolds)
{
    // The short and the long spelling set the same option, so "two" must replace "one" across both
    // forms.
    std::vector<std::string> words{"-i", "one", "--image=two", "a"};
    std::vector<char*> argv{const_cast<char*>("tool")};
    for (std::string& w : words)
        argv.push_back(&w[0]);
    cli::args a;
    std::string error;
    // The 5 is the number of rows in TABLE and must follow it. ASSERT stops the test here, before
    // a failed parse is looked into.
    ASSERT_TRUE(cli::parse(static_cast<int>(argv.size()), argv.data(), TABLE, 5, a, error));
    // This must come before the dereference below, as value returns a pointer that can be null.
    ASSERT_NE(a.value("image"), nullptr);
    EXPECT_EQ(*a.value("image"), "two");
    EXPECT_TRUE(a.has("image"));
    EXPECT_FALSE(a.has("text"));
}
