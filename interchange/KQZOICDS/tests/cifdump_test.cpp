// The test reader as a program: the file name on standard input, the whole
// file read (every unit, as the reader's trace shows), and a failure's code
// printed with exit status 1.
#include "cif_testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

using namespace ciftest;

namespace {

struct DumpRun {
    int status = -1; // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

class CifDump : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("WRITECIF"); }
    void TearDown() override { unsetenv("WRITECIF"); }

    // Runs the program with `input` on its standard input.
    DumpRun Dump(const std::string &input)
    {
        const std::filesystem::path out = dir.path / "stdout", err = dir.path / "stderr";
        const std::string cmd = "exec '" KQZ_CIF_DUMP "' >'" + out.string() + "' 2>'" + err.string() + "'";
        std::FILE *p = ::popen(cmd.c_str(), "w");
        EXPECT_NE(p, nullptr);
        if (!p)
            return {};
        std::fputs(input.c_str(), p);
        const int w = ::pclose(p);
        DumpRun r;
        r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        return r;
    }

    TempDir dir;
};

const char *const kPrompt = "\nEnter the CIU File Name ===> ";

TEST_F(CifDump, ReadsEveryGoldenFileWholeAndTracesItAsTheReaderDoes)
{
    setenv("WRITECIF", "1", 1);
    size_t traced = 0;
    for (const auto &entry : std::filesystem::directory_iterator(KQZ_CIF_GOLDEN)) {
        if (entry.path().extension() != ".cif")
            continue;
        const std::string stem = entry.path().stem().string();
        SCOPED_TRACE(stem);
        const std::filesystem::path cif = dir.path / entry.path().filename();
        std::filesystem::copy_file(entry.path(), cif, std::filesystem::copy_options::overwrite_existing);
        const DumpRun r = Dump(cif.string() + "\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kPrompt);
        EXPECT_EQ(r.err, "");
        const std::filesystem::path golden = Golden(stem + ".trace");
        if (std::filesystem::exists(golden)) {
            EXPECT_EQ(ReadFile(dir.path / (stem + ".TXT")), ReadFile(golden));
            ++traced;
        }
    }
    EXPECT_GT(traced, 0u);
}

// A reader that stops after the first unit would still close the file
// cleanly; the trace shows whether the later units were read.
TEST_F(CifDump, ReadsEveryUnitOfAFileOfSeveral)
{
    setenv("KQZROOT", dir.path.c_str(), 1);
    std::filesystem::create_directories(dir.path / "WORK");
    const std::filesystem::path cif = dir.path / "three.cif";
    RCSTRUCT rc{};
    ASSERT_EQ(
        Qx3OpenExportCIF(cif.c_str(), 850, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, &rc),
        0);
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    for (int unit = 0; unit < 3; ++unit) {
        ASSERT_EQ(Qx3OpenExportCIU(ctx, &rc), 0);
        ASSERT_EQ(Qx3InsExportItem(ctx, CIF_KIND_FOLDER, 0, 0, nullptr, nullptr, &rc), 0);
        ASSERT_EQ(Qx3EndExportItem(ctx, &rc), 0);
        ASSERT_EQ(Qx3CloseExportCIU(ctx, &rc), 0);
    }
    ASSERT_EQ(Qx3CloseExportCIF(ctx, &rc), 0);
    std::free(ctx);
    unsetenv("KQZROOT");

    setenv("WRITECIF", "1", 1);
    const DumpRun r = Dump(cif.string() + "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trace = ReadFile(dir.path / "three.TXT");
    size_t units = 0;
    for (size_t at = trace.find("Start of CIU tag"); at != std::string::npos;
         at = trace.find("Start of CIU tag", at + 1))
        ++units;
    EXPECT_EQ(units, 3u);
}

// Each failing file ends the program with status 1 and the code of the
// reader call that refused it; the reader itself says which code that is.
TEST_F(CifDump, AFileTheReaderRefusesExitsOneWithTheReadersCode)
{
    const std::string minimal = ReadFile(Golden("minimal.cif"));
    const size_t unitsStart = minimal.find(Bytes({0x31, 0x80, 0x61}));
    ASSERT_NE(unitsStart, std::string::npos);
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"ends after its header", minimal.substr(0, unitsStart)},
        {"ends after the set of units opens", minimal.substr(0, unitsStart + 2)},
        {"not an interchange file", "\x61" + minimal.substr(1)},
        {"ends inside the header", minimal.substr(0, unitsStart / 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path cif = dir.path / "bad.cif";
        WriteFile(cif, c.bytes);
        const ReadResult expected = ReadAll(cif);
        const LONG code = expected.openRc ? expected.openRc : expected.headerRc ? expected.headerRc : expected.unitRc;
        ASSERT_NE(code, 0);
        const DumpRun r = Dump(cif.string() + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("code " + std::to_string(code) + "\n"), std::string::npos) << r.err;
    }
}

TEST_F(CifDump, ANameThatNamesNoFileExitsOneWithTheOpensCode)
{
    struct Case {
        const char *name;
        std::string input;
        LONG code;
    } cases[] = {
        {"no such file", (dir.path / "absent.cif").string() + "\n", CIF_RC_FILE},
        {"no name at all", "", CIF_RC_NO_NAME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DumpRun r = Dump(c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("code " + std::to_string(c.code) + "\n"), std::string::npos) << r.err;
    }
}

} // namespace
