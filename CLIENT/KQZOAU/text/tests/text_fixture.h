// Recording services for the text functions' tests: error log entries and
// allocations are counted, the number characters come from a settable text.
#ifndef KQZAU_TEXT_FIXTURE_H
#define KQZAU_TEXT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kqzaunls.h"
#include "kqzautext.h"

struct LoggedError {
    std::string source;
    uint32_t msg, rc, stringId;
    std::string insert1;
};

class TextTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // National settings for one test: order, date separator, clock, time
    // separator, marks, decimal and thousands separators.
    static void UseNls(int order, char dateSep, int clock = NLS_CLOCK_24, char timeSep = ':', const char *am = "AM",
                       const char *pm = "PM", char decimal = '.', char thousand = ',');

    static std::vector<LoggedError> logged;
    static std::string numberChars;
    static bool numberCharsReadable;
    static int liveBlocks;
};

// Releases a block the functions handed out through the counted allocator.
void CountedRelease(void *p);

#endif
