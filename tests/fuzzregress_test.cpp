// fuzzregress_test.cpp --- volumes the fuzz targets found faults with, rebuilt by the volume builder
//
// Each case runs the reader in a child process with an alarm, so a fault that
// hangs the reader fails the test instead of hanging the suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "dos/dos.h"
#include "rt11/rtdisk.h"
#include "rt11/rtformat.h"
#include "tests/volfixture.h"

namespace {

// What the fuzz targets do: the listing, then every permanent file read
// through a copy of the scanning reader.
void list_and_read()
{
    // The listing would flood the test's output.  Never freed: standard output
    // is flushed at exit, after static objects are gone.
    std::cout.rdbuf(new nullbuf);
    alarm(5);
    RTdisk lister;
    lister.print_directory();
    RTdisk scanner;
    for (ercode e = scanner.RTFindFirst(); !e.is_err(); e = scanner.RTFindNext()) {
        if (!(scanner.status & rt11::E_PERM))
            continue;
        RTdisk reader = scanner;
        if (!reader.RTopen(1).is_err()) {
            char* block;
            while (!reader.RTeof() && !reader.RTreads(&block).is_err()) {
            }
            reader.RTclose();
        }
    }
    dos::exit(0);
}

struct regression {
    const char* what;
    std::function<vb::volume()> build;
    int status;            // exit status of the run
    const char* message;   // what stderr must hold (a regular expression)
};

// Segment 2 links back to segment 1: re-reading the first segment used to
// forget which segments the scan had read, so the chain went round for ever.
vb::volume chain_back_to_first()
{
    vb::volume v;
    v.blocks = 40;
    vb::segment one;
    one.entries = {vb::file("ONE.DAT", 1)};
    vb::segment two;
    two.next = 1;
    two.entries = {vb::file("TWO.DAT", 1), vb::unused(5)};
    v.segments = {one, two};
    return v;
}

const regression CASES[] = {
    {"chain back to the first segment", chain_back_to_first, 1,
     "^Disk problem: drive D: the directory is damaged: segment 2 links back to segment 1, "
     "already in the chain: the chain loops; the entries before it are all that can be read\n$"},
};

}   // namespace

TEST(FuzzRegress, VolumesThatOnceBrokeTheReader)
{
    for (const regression& c : CASES) {
        boundvolume vol(c.build().image());
        EXPECT_EXIT(list_and_read(), testing::ExitedWithCode(c.status), c.message) << c.what;
    }
}
