// The interface trace of the document-part calls: each block under its name
// with its records, an open part's identity under "Obj->", and never the
// name of its work file.
#include "kqzfmcore.h"
#include "kqzfmobj.h"
#include "kqzfmtrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class PartTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmTraceReset();
        saved_ = fs::current_path();
        char pattern[] = "/tmp/fo2trace_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        ::setenv("KQZFMDUMP", "", 1);
    }
    void TearDown() override
    {
        FmTraceReset();
        ::unsetenv("KQZFMDUMP");
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    static std::string Text()
    {
        std::ifstream in("FMDUMP.TXT", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    fs::path dir_, saved_;
};

TEST_F(PartTrace, AnOpenWritesItsBlockAndThePartsIdentity)
{
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    obj.ulPart = 7;
    std::strcpy(obj.szItemID, "TRACEDITEM000001");
    std::strcpy(obj.chRepType, "TIFF");
    RCSTRUCT rc{};
    OPENOBJECTDATA block{OPENOBJECTDATA_SIZE, nullptr, &obj, 2, 0, 0, FM_OPEN_MEMORY, &rc};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_OPENOBJECT, &block);
    const std::string trace = Text();
    for (const char *s : {"OPENOBJECTDATA", "ulAccessLevel", "fOpenControl", "TRACEDITEM000001", "chRepType", "TIFF"})
        EXPECT_NE(trace.find(s), std::string::npos) << s << "\n" << trace;
}

TEST_F(PartTrace, AHandleIsWrittenWithItsObjButNotItsWorkFile)
{
    OBJACC acc{};
    acc.ulCheckValue = FM_TAG_OBJACC;
    std::strcpy(acc.Obj.szItemID, "TRACEDITEM000002");
    std::strcpy(acc.szWorkFileName, "/secret/WORK/ABCDEFGH.TMP");
    RCSTRUCT rc{};
    char buf[4];
    READOBJECTDATA block{READOBJECTDATA_SIZE, nullptr, &acc, buf, 4, &rc};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_READOBJECT, &block);
    const std::string trace = Text();
    EXPECT_NE(trace.find("READOBJECTDATA"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Obj->szItemID"), std::string::npos) << trace;
    EXPECT_NE(trace.find("TRACEDITEM000002"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("ABCDEFGH"), std::string::npos) << trace;
}

} // namespace
