// sharedimages.h --- the folder of real RT-11 images the tests read, and skipping without it
//
// The folder is the build's VOL_SHARED_IMAGES setting.  A test that needs it
// holds only cases that need it, and begins with SKIP_WITHOUT_SHARED_IMAGES(),
// so a skip never hides cases that could have run.
#ifndef TESTS_SUPPORT_SHAREDIMAGES_H
#define TESTS_SUPPORT_SHAREDIMAGES_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch.h"

inline std::string sharedimages()
{
    return VOL_SHARED_IMAGES;
}

// The path of a file in the folder.
inline std::string sharedimage(const std::string& name)
{
    return sharedimages() + "/" + name;
}

// The folder is there with its description of the images.
inline bool haveshared()
{
    return fileexists(sharedimage("README.md"));
}

#define SKIP_WITHOUT_SHARED_IMAGES()                                                          \
    do {                                                                                      \
        if (!haveshared())                                                                    \
            GTEST_SKIP() << "the shared images are not in " << sharedimages()                 \
                         << " (configure with -DVOL_SHARED_IMAGES=DIR to give their folder)"; \
    } while (0)

#endif
