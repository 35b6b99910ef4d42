// rt11sim.h --- runs commands on the real RT-11 system (simh's pdp11) from a test
//
// rt11sim() boots a scratch copy of the RT-11 V5.5 pack of the shared systems
// folder (the build's VOL_SHARED_SYSTEMS) through tests/support/rt11sim.py,
// with a volume attached as DL1:, answers the date, and types the commands.
// The volume file is read and written in place: hand it a scratch copy.  An
// empty or absent file becomes a blank RL02 for INITIALIZE/NOQUERY DL1:.
//
//     SKIP_WITHOUT_RT11SIM();
//     simrun r = rt11sim(vol, {"DELETE/NOQUERY DL1:B.TXT", "DIR DL1:"});
//     ASSERT_TRUE(r.ok()) << r.error;
//     EXPECT_NE(r.output("DIR DL1:").find("A     .TXT"), std::string::npos);
//
// A command is done when the monitor's prompt is back, or when the system asks
// a question: the next command is then typed as the answer.  Prefer /NOQUERY.
// Each command takes about a second, the boot about two.  Where simh's pdp11,
// Python's pexpect or the pack is missing, SKIP_WITHOUT_RT11SIM() skips the
// test with one line saying which.
#ifndef TESTS_SUPPORT_RT11SIM_H
#define TESTS_SUPPORT_RT11SIM_H

#include <string>
#include <utility>
#include <vector>

struct simrun {
    std::vector<std::pair<std::string, std::string>> outputs;   // command, what it printed (LF line ends)
    std::string error;     // why the run failed (timeout, simh ended), with the script's own words
    std::string missing;   // what is missing to run the system at all
    int status = -1;       // the script's exit status: 0 ran, 1 failed, 2 missing

    bool ok() const { return status == 0; }
    // What the first command given as command printed; empty when none was.
    std::string output(const std::string& command) const;
    // Every line of the run's output that is an RT-11 message ("?DUP-F-..."), one per line.
    std::string messages() const;
};

// Runs the commands with the volume (empty: none) attached as DL1:, after
// DATE date; seconds bounds the whole run.  diskette, when given, is a raw
// RX01 or RX02 image in physical order, attached as DX0: or DY0:.
simrun rt11sim_run(const std::string& script, const std::string& pack, const std::string& volume,
                   const std::vector<std::string>& commands, const std::string& date, int seconds,
                   const std::string& diskette = "");

// Empty when the real system can be run here, else what is missing.
std::string rt11sim_missing(const std::string& script, const std::string& pack);

// The rest is for the test program, which defines where the script and the
// pack are (VOL_RT11SIM, VOL_SHARED_SYSTEMS).
#ifdef VOL_RT11SIM
#include <gtest/gtest.h>

inline std::string rt11sim_pack()
{
    return std::string(VOL_SHARED_SYSTEMS) + "/rt11v55.rl02.gz";
}

inline simrun rt11sim(const std::string& volume, const std::vector<std::string>& commands,
                      const std::string& date = "24-DEC-90", int seconds = 100)
{
    return rt11sim_run(VOL_RT11SIM, rt11sim_pack(), volume, commands, date, seconds);
}

// The commands with the diskette (a raw RX01 or RX02 image) as DX0: or DY0:.
inline simrun rt11sim_diskette(const std::string& diskette, const std::vector<std::string>& commands)
{
    return rt11sim_run(VOL_RT11SIM, rt11sim_pack(), "", commands, "24-DEC-90", 100, diskette);
}

// The answer of one probe, kept for the whole test run.
inline const std::string& rt11sim_lack()
{
    static const std::string lack = rt11sim_missing(VOL_RT11SIM, rt11sim_pack());
    return lack;
}

#define SKIP_WITHOUT_RT11SIM()                                                           \
    do {                                                                                 \
        if (!rt11sim_lack().empty())                                                     \
            GTEST_SKIP() << "the real RT-11 system cannot run here: " << rt11sim_lack(); \
    } while (0)

#endif   // VOL_RT11SIM

#endif
