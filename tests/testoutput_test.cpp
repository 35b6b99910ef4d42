// testoutput_test.cpp --- what a test run prints: tests named in words, the reason of each skip
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/support/runprog.h"
#include "tests/support/scratch.h"

namespace {

// This test program.
std::string self()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}   // namespace

// A parameter prints as its name, not as the bytes of a struct: ctest names
// each test with what GoogleTest lists, and the bytes made every line of its
// output 263 characters wide.
TEST(TestOutput, EveryTestIsNamedInWords)
{
    runresult r = runprog(self(), {"--gtest_list_tests"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("-byte object <"), std::string::npos) << r.out;
}

// A skipped test says why in what ctest prints without -V: ctest runs, in a
// directory of its own with this build's CTestCustom.cmake, a test of this
// program that skips (qemu-img is not on PATH) and one that passes.
TEST(TestOutput, ASkippedTestSaysWhyInCtestsOutput)
{
    scratch s;
    const std::string skips = "Vhd.FixedAndDynamicDisksReadAsTheirImage", passes = "TestOutput.EveryTestIsNamedInWords";
    s.put("CTestCustom.cmake", "include(\"" VOL_BUILD_DIR "/CTestCustom.cmake\")\n");
    std::string tests;
    for (const std::string& t : {skips, passes})
        tests += "add_test(" + t + " /usr/bin/env PATH=/nonexistent \"" + self() + "\" --gtest_filter=" + t +
                 ")\nset_tests_properties(" + t + " PROPERTIES SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n";
    s.put("CTestTestfile.cmake", tests);
    runresult r = runprog(VOL_CTEST, {"--test-dir", s.dir});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nWhy they were skipped:\n\t" + skips + ": qemu-img (Debian: qemu-utils) is not installed\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(passes + ":"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}
