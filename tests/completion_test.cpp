// completion_test.cpp --- the bash completion script asks the tools: their options, the files on a drive's volume
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/runprog.h"
#include "tests/support/scratch.h"
#include "tests/support/volbuilder.h"

namespace {

std::string script()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/")) + "/completion/vol.bash";
}

// What the completion offers for the command line up to the cursor at its
// end, as bash calls it: COMP_LINE, COMP_POINT and COMP_WORDS split at blanks
// and at ':' as bash splits them.  One completion a line.
std::string offered(const std::string& bash, const std::string& tool, const std::string& line,
                    const std::string& image)
{
    const std::string code =
        "source \"$1\" || exit 2\n"
        "COMP_LINE=$3; COMP_POINT=${#COMP_LINE}\n"
        "read -r -a COMP_WORDS <<<\"${COMP_LINE//:/ : }\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "_vol_complete \"$2\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    runresult r = runprog(bash, {"-c", code, "bash", script(), tool, line}, {{"VOL_D", image}});
    EXPECT_EQ(r.status, 0) << line << ": " << r.err;
    return r.out == "\n" ? "" : r.out;
}

}  // namespace

TEST(Completion, OffersTheToolsOptionsAndTheFilesOnTheDrive)
{
    const std::string bash = onpath("bash");
    if (bash.empty())
        GTEST_SKIP() << "bash is not on PATH";
    vb::entry tentative = vb::file("HELLO.TMP", 2);
    tentative.status = vb::TENT;
    scratch s;
    const std::string img = s.put("rt.dsk", vb::onesegment({vb::file("HELLO.MAC", 1), vb::file("HELLO.SAV", 2),
                                                            tentative, vb::file("HELP.TXT", 1),
                                                            vb::file("README", 1)})
                                                 .image());
    struct {
        const char* tool;
        const char* line;
        const char* offered;
    } cases[] = {
        {VOLGET_BIN, "volget --he", "--help\n"},
        {VOLCAT_BIN, "volcat --vers", "--version\n"},
        {VOLGET_BIN, "volget --nosuch", ""},
        // bash replaces the word after its last ':'.
        {VOLGET_BIN, "volget D:HEL", "HELLO.MAC\nHELLO.SAV\nHELP.TXT\n"},
        {VOLGET_BIN, "volget D:HELL", "HELLO.MAC\nHELLO.SAV\n"},
        {VOLCAT_BIN, "volcat d:hello.s", "hello.sav\n"},
        {VOLCAT_BIN, "volcat D:R", "README.\n"},
        {VOLGET_BIN, "volget '*.*' D:HELLO.T", ""},
        // Within a quote bash breaks nowhere: the whole word is replaced.
        {VOLGET_BIN, "volget 'd:hello.m", "d:hello.mac\n"},
        // Host files, or a drive bound to none: bash completes host file names.
        {VOLGET_BIN, "volget HEL", ""},
        {VOLGET_BIN, "volget E:", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered(bash, c.tool, c.line, img), c.offered) << c.line;
}

TEST(Completion, ADriveThatCannotBeReadOffersNothing)
{
    scratch s;
    const std::string notrt = s.put("notrt.dsk", std::string(10 * 512, '\xff'));
    for (const std::string& binding : {notrt, s.dir + "/missing.dsk", s.dir})
        for (const char* tool : {VOLCAT_BIN, VOLGET_BIN}) {
            runresult r = runprog(tool, {"--complete=D:"}, {{"VOL_D", binding}});
            EXPECT_EQ(r.out, "") << binding;
        }
}
