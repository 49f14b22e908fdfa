// Fixture of the common-services tests: a fresh root whose component log
// admits information lines, with problem reporting started, and readers of
// the log and of the first-failure log.
#ifndef KQZ_LCMTEST_H
#define KQZ_LCMTEST_H

#include "fixture.h"
#include "kqzllcm.h"

#include <string>
#include <vector>

// One line of the component log written by this library.
struct LogLine {
    unsigned long classes = 0; // LOG_CLASS_* bits
    std::string source;        // KQZPLLCM or KQZPLLIS
    std::string body;          // the formatted entry
};

// One problem report of the first-failure log, split at '|'.
using ProblemRecord = std::vector<std::string>;
enum : size_t { kPrbMsgNumber = 2, kPrbReturnCode = 9, kPrbInsert1 = 10, kPrbText = 14 };

class LcmRoot : public FreshRoot {
protected:
    void SetUp() override;
    void TearDown() override;

    // The log's lines whose body contains text.
    std::vector<LogLine> LogLines(const std::string &text = "") const;
    // The reports filed under the message number.
    std::vector<ProblemRecord> Problems(unsigned long msgNumber) const;

    HLOG log = nullptr;

private:
    bool prbStarted_ = false;
};

#endif
