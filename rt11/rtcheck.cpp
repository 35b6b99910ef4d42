// rtcheck.cpp --- reads a volume's whole directory structure and says what is wrong with it
#include "rt11/rtcheck.h"

namespace rt11 {

std::vector<finding> checkdirectory(int drive)
{
    return readdirectory(drive).findings;
}

}   // namespace rt11
