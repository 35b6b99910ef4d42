// drives_test.cpp --- the drive table, and a test run that no VOL_<L> of its environment can change
#include <gtest/gtest.h>

#include "dos/drives.h"
#include "dos/host.h"

namespace {

// The tests bind the drives they use directly: whatever VOL_<L> the suite
// runs with binds nothing in it (the tools run as child processes get their
// own environment).
class nodrives : public ::testing::Environment {
public:
    void SetUp() override { dos::thehost().drives.reset(false); }
};

const ::testing::Environment* const hermetic = ::testing::AddGlobalTestEnvironment(new nodrives);

}   // namespace
