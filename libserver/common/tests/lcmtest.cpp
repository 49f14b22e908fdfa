/*
 * Gives each test an open component log and running problem reporting, and parses the two files
 * they write. SetUp raises the trace level before it opens the log, and TearDown undoes the steps
 * in reverse order. The readers open their file anew on each call, so a test sees the entries
 * written up to that moment.
 */
#include "lcmtest.h"

#include "kqzprb.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

void LcmRoot::SetUp()
{
    FreshRoot::SetUp();
    // The trace level that lets the component log write information lines.
    setenv("KQZTRACELEV", "4", 1);
    ASSERT_EQ(LogInit("LLS", LLsLogMessageTable, "LCMTEST.LOG", 0, &log), 0u);
    ASSERT_EQ(LLsPrbSTRT("LIBSERVR", "KQZ", 0, nullptr, 0), 0u);
    prbStarted_ = true;
}

void LcmRoot::TearDown()
{
    // An ASSERT in SetUp can end it early, so only what was really started is stopped.
    if (prbStarted_)
        LLsPrbSTOP();
    if (log)
        LogEnd(log);
    unsetenv("KQZTRACELEV");
    FreshRoot::TearDown();
}

std::vector<LogLine> LcmRoot::LogLines(const std::string &text) const
{
    std::vector<LogLine> lines;
    std::ifstream in(root + "/LOG/LCMTEST.LOG");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, previous;
        // Stops at the source name and keeps the word before it, which is the class mask in hex.
        // Lines without such a name are skipped.
        while (words >> word) {
            if (word.rfind("KQZPLL", 0) == 0)
                break;
            previous = word;
        }
        if (word.rfind("KQZPLL", 0) != 0)
            continue;
        LogLine l;
        l.classes = std::strtoul(previous.c_str(), nullptr, 16);
        l.source = word.substr(0, word.find('('));
        std::getline(words >> std::ws, l.body);
        if (l.body.find(text) != std::string::npos)
            lines.push_back(l);
    }
    return lines;
}

std::vector<ProblemRecord> LcmRoot::Problems(unsigned long msgNumber) const
{
    std::vector<ProblemRecord> records;
    std::ifstream in(root + "/LOG/" PRB_LOG_FILE);
    std::string line;
    while (std::getline(in, line)) {
        ProblemRecord fields;
        std::string field;
        for (size_t i = 0; i < line.size(); ++i) {
            // A backslash makes the next character plain text, so a\|b stays one field, a|b.
            if (line[i] == '\\' && i + 1 < line.size()) {
                field += line[++i];
            } else if (line[i] == '|') {
                fields.push_back(field);
                field.clear();
            } else {
                field += line[i];
            }
        }
        fields.push_back(field);
        // Short lines are dropped before a field is indexed.
        if (fields.size() > kPrbInsert1 && fields[kPrbMsgNumber] == std::to_string(msgNumber))
            records.push_back(fields);
    }
    return records;
}
