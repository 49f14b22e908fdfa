/*
 * Builds a fresh object-server database for a test, starts problem reporting on it, and gives the
 * test rows to work on and a parsed view of the reports. SetUp must finish before the helpers are
 * used, since they write through the connection it leaves open. The helpers assert inside void
 * functions, so a failure ends only the helper and the calling test runs on unless it checks
 * HasFatalFailure.
 */
#include "smstest.h"

#include "kqzlbdb.h"
#include "kqzprb.h"

#include <cstring>
#include <fstream>
#include <sstream>

using namespace kqz::sql;

namespace {

ULONG g_level = 7;

} // namespace

void SmsTest::SetUp()
{
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
    // tested here.
    if (IsSkipped() || HasFatalFailure())
        return;
    kqz::lbdb::CreateFailure failure;
    ASSERT_EQ(kqz::lbdb::CreateObjectDatabase({}, &failure), 0) << failure.step << ": " << failure.message;
    ASSERT_EQ(UtlPrbStrt("OBJSERVER", &g_level), 0u);
    // Set last, so that TearDown stops reporting only if it really started.
    prb_started_ = true;
}

void SmsTest::TearDown()
{
    if (prb_started_)
        UtlPrbStop();
    DbTest::TearDown();
}

std::string SmsTest::ProblemLog() const
{
    // A log that cannot be opened reads as an empty string, hence as no reports.
    std::ifstream in(root + "/LOG/" PRB_LOG_FILE);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::vector<std::string>> SmsTest::Problems(unsigned long msg) const
{
    std::vector<std::vector<std::string>> records;
    std::istringstream in(ProblemLog());
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string field;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A backslash makes the next character literal: a\|b|c splits into "a|b" and "c". One
            // at the very end of the line is kept.
            if (line[i] == '\\' && i + 1 < line.size()) {
                field += line[++i];
            } else if (line[i] == '|') {
                fields.push_back(field);
                field.clear();
            } else {
                field += line[i];
            }
        }
        // The last field has no bar after it.
        fields.push_back(field);
        // More than 14 fields guarantees that indexes 2 and 14 exist; shorter lines are dropped.
        if (fields.size() > kPrbText && fields[kPrbNumber] == std::to_string(msg))
            records.push_back(fields);
    }
    return records;
}

void SmsTest::AddObject(const char *name, int coll, int mgt, int cls, int vol)
{
    // The name goes into the literal unescaped, so it must hold no single quote.
    std::string sql = "INSERT INTO BASE_OBJECTS VALUES ('" + std::string(name) + "', " + std::to_string(coll) + ", " +
                      std::to_string(mgt) + ", " + std::to_string(cls) + ", " + std::to_string(vol) +
                      ", 0, 'F.DAT', 0, 'A', 10, CURRENT TIMESTAMP, CURRENT TIMESTAMP, '2026-01-01', "
                      "'2026-01-02', '2026-01-03', 7, 0, '')";
    ASSERT_EQ(ExecuteImmediate(sql), kOk) << LastSqlca().message;
    ASSERT_EQ(Commit(), kOk);
}

void SmsTest::DefineBasics()
{
    SMS_STGGROUP g{};
    std::strcpy(g.szName, "GROUP1");
    ASSERT_EQ(LbsInsertSMSStgGroup(&g), 0);
    ASSERT_EQ(LbsQuerySMSStgGroupID("GROUP1", &group), 0);
    SMS_STGCLASS c{};
    std::strcpy(c.szName, "LOCAL1");
    ASSERT_EQ(LbsInsertSMSStgClass(&c), 0);
    ASSERT_EQ(LbsQuerySMSStgClassID("LOCAL1", &cls), 0);
    ASSERT_EQ(LbsAssociateStgGrpStgCls(group, cls), 0);
    SMS_VOLUME v{};
    std::strcpy(v.szLabel, "VOL1");
    // The volume row carries the class id, so the class is inserted and its id queried first.
    v.sStgClassID = cls;
    v.dSize = 1e9;
    v.dFreeSpace = 5e8;
    v.chStatus = SMS_VOL_UNASSIGNED;
    v.sNumBuckets = 10;
    ASSERT_EQ(LbsInsertSMSVolume(&v), 0);
    ASSERT_EQ(LbsQuerySMSVolumeID("VOL1", &volume), 0);
    ASSERT_EQ(LbsAssociateStgGrpVolume(group, volume), 0);
}
