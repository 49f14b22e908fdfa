/*
 * The sample filing job written in C, run as a person runs it against a
 * broker on a copy of the sample library: every call answers as it should,
 * and the copy's exported part is the file.
 */
#include "wfsystem.h"

namespace kqz::syskit {
namespace {

class FilingJob : public WorkflowSystem {};

TEST_F(FilingJob, TheCProgramRunsWhole)
{
    std::string out;
    EXPECT_EQ(RunFilingJob(std::string("'") + KQZ_WF_FILING + "'", &out), 0) << out << Log();
    for (const char *want :
         {"c: QHLCREATEFOLDER rc 0\n", "c: QHLLISTFOLDERITEMS rc 0 count 2\n", "c: QHLCOPYDOC rc 0\n",
          "c: exported part equals the imported file\n", "c: QHLLISTWBITEMS rc 0 count "})
        EXPECT_NE(out.find(want), std::string::npos) << want << out;
    EXPECT_EQ(out.find("not as expected"), std::string::npos) << out;
}

} // namespace
} // namespace kqz::syskit
