// runprog_test.cpp --- a tool that hangs or floods its output fails its test instead of stalling the suite
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/runprog.h"

TEST(Runprog, KillsRunsThatHangOrFlood)
{
    const struct {
        const char* prog;
        std::vector<std::string> args;
        const char* why;   // in the line runprog adds to standard error
        int timeout;       // seconds; the flood's is long, so that a loaded machine meets the flood first
    } cases[] = {
        {"sleep", {"60"}, " was still running after ", 1},
        {"yes", {}, " wrote more than 64 MiB after ", 50},
    };
    for (const auto& c : cases) {
        std::string prog = onpath(c.prog);
        ASSERT_FALSE(prog.empty()) << c.prog << " is not on PATH";
        auto begun = std::chrono::steady_clock::now();
        runresult r = runprog(prog, c.args, {}, "", c.timeout);
        auto took = std::chrono::steady_clock::now() - begun;
        EXPECT_TRUE(r.killed) << c.prog;
        EXPECT_EQ(r.status, 128 + 9) << c.prog;
        EXPECT_LT(took, std::chrono::seconds(c.timeout + 9)) << c.prog;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_LE(r.out.size(), RUN_OUTPUT_KEPT + 100) << c.prog << ": what is kept is bounded";
    }
    runresult ok = runprog(onpath("true"), {});
    EXPECT_FALSE(ok.killed);
    EXPECT_EQ(ok.status, 0);
}
