// The import lists of the database install and their programs, on libraries
// made by the creation tool, both backends: the lists' lines are as the
// install reads them, and after a list and its program the system classes
// have their delivered modules, built, in the server's folder, named by the
// server's bind list, which then binds whole.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqzavtsamples.h"
#include "kqzinstep.h"
#include "kqzlibdb.h"
#include "stepdb.h"

namespace {

namespace fs = std::filesystem;
using kqz::runkit::Ran;
using kqz::runkit::ReadAll;
using kqz::runkit::WriteAll;

class Import : public kqz::stepdb::StepDbTest {
protected:
    void SetUp() override
    {
        StepDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Start({});
        work = root + "/LOG/work";
        fs::create_directories(work);
    }
    // Runs a program in the work folder, as the install runs it in its run folder.
    Ran InWork(const std::string &program, const std::vector<std::string> &args)
    {
        EXPECT_EQ(chdir(work.c_str()), 0);
        Ran r = Run(program, args);
        EXPECT_EQ(chdir(root.c_str()), 0);
        return r;
    }
    // The statements of an import list, checked as the install checks its lines.
    std::vector<std::string> Statements(const std::string &list)
    {
        std::vector<std::string> out;
        std::istringstream in(ReadAll(list));
        for (std::string line; std::getline(in, line);) {
            EXPECT_LE(line.size(), 127u) << line;
            EXPECT_NE(line.find(' '), std::string::npos) << "a line holds a blank: " << line;
            EXPECT_EQ(line.front(), '\'') << "a statement line: " << line;
            for (char &ch : line)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            const size_t first = line.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            const size_t end = line.find('\'', first);
            EXPECT_NE(end, std::string::npos) << line;
            EXPECT_LE(end - first, 128u) << line;
            out.push_back(line.substr(first, end - first));
        }
        return out;
    }
    int64_t CountOnLibrary(const std::string &text)
    {
        kqz::sql::Target t = target;
        if (GetParam() == kqz::sql::Backend::kSQLite)
            t.sqlite_path = root + "/DB/LIBDB.db";
        t.create = false;
        int64_t n = -1;
        if (kqz::sql::Open(t) == kqz::sql::kOk) {
            std::vector<kqz::sql::ColumnDescription> cols;
            if (kqz::sql::PrepareDynamic(text, cols) == kqz::sql::kOk) {
                kqz::sql::Query q(kqz::sql::kDynamic);
                if (q.SelectOne() == kqz::sql::kOk)
                    q.GetInt64(0, n);
            }
            kqz::sql::Rollback();
            kqz::sql::StopUsing();
        }
        EXPECT_EQ(OpenDb(), kqz::sql::kOk);
        return n;
    }

    std::string work;
};

TEST_P(Import, AListAndItsProgramGiveTheSystemClassesTheirDeliveredModules)
{
    struct Case {
        const char *list;
        const char *program;
    } cases[] = {{"KQZOINIM.TXT", "KQZOINIM.CMD"}, {"KQZOINSM.TXT", "KQZOINSM.CMD"}};
    MakeLibrary("LIBDB", false);
    const std::string defaultList = ReadAll(root + "/BIND/LIBDB.BSP");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        // Each case starts from the library as the creation left it.
        OnDatabase("LIBDB.db", "UPDATE QDTCLASSDEFS SET DLLSTATUS = -1 WHERE CLASSID BETWEEN 1 AND 8");
        fs::remove_all(root + "/LIBDB");
        WriteAll(root + "/BIND/LIBDB.BSP", defaultList, 0644);
        ASSERT_EQ(CountOnLibrary("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE DLLSTATUS = 0 AND CLASSID > 0"), 0);
        const auto statements = Statements(std::string(KqzBuildRootDir()) + "/DATA/" + c.list);
        EXPECT_EQ(statements.size(), std::size(kqz::avtsamples::kClasses));
        for (const auto &s : statements)
            OnDatabase("LIBDB.db", s);
        EXPECT_EQ(CountOnLibrary("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE DLLSTATUS = 0 AND DLLGENERATION = 0 AND "
                                 "CLASSID BETWEEN 1 AND 8"),
                  8);

        // Twice: a second run puts the same files in place again.
        for (int run = 0; run < 2; ++run) {
            Ran r = InWork(BuildBin(c.program), {root + "/BIN", "LIBDB"});
            ASSERT_EQ(r.code, 0) << r.err << ReadAll(work + "/KQZOINIM.TMP");
            EXPECT_EQ(kqz::instep::ScanResultFile((work + "/KQZOINIM.TMP").c_str()), IN_CMD_OK);
        }
        const std::string modules = kqz::libdb::ModuleDirectory("LIBDB");
        std::vector<std::string> bindFiles;
        for (const auto &cls : kqz::avtsamples::kClasses) {
            for (const char *ext : {".so", ".BND"}) {
                const std::string file = modules + cls.module + ext;
                struct stat st {};
                ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
                EXPECT_EQ(st.st_mode & 077, 0u) << file << " is the installation owner's alone";
                EXPECT_EQ(ReadAll(file), ReadAll(std::string(KqzBuildRootDir()) + (ext[1] == 's' ? "/DLL/" : "/BIND/") +
                                                 cls.module + ext))
                    << file;
            }
            bindFiles.push_back(modules + cls.module + ".BND");
        }
        EXPECT_EQ(ReadAll(root + "/BIND/LIBDB.BSP"), kqz::libdb::BindListText(bindFiles));

        // The list binds whole: the modules' statements prepare against their classes' tables.
        fs::remove_all(work);
        fs::create_directories(work);
        Ran bound = InWork(BuildBin("KQZOLLBN"), {"LIBDB", root});
        EXPECT_EQ(bound.code, 0) << bound.err << ReadAll(work + "/KQZOLBND.TMP");
        const std::string messages = ReadAll(work + "/KQZOLLBN.MSG");
        EXPECT_NE(messages.find("KQZA0080.BND: 4 statements, 0 failed"), std::string::npos) << messages;
        Ran verified = InWork(BuildBin("kqzoinmk"), {"kqzoinvv", "LIBDB", root + "/LIB", "/opt/db/bin"});
        EXPECT_EQ(verified.code, 0) << ReadAll(work + "/KQZOINVR.RJP");
    }
}

TEST_P(Import, TheProgramRefusesItsArgumentsAndTellsWhatItCouldNotPut)
{
    const std::string program = BuildBin("KQZOINIM.CMD");
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int64_t wantCode;
    } cases[] = {
        {"one argument", {root}, 8961},
        {"the database first", {"LIBDB", root}, 8975},
        {"a name with a path", {root, "../LIBDB"}, 8975},
        {"a relative folder", {"BIN", "LIBDB"}, 8975},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Ran r = InWork(program, c.args);
        EXPECT_EQ(r.code, c.wantCode) << r.err;
        EXPECT_TRUE(fs::is_empty(work)) << "nothing written";
    }
    // The server's folder cannot be made: a file stands in its place.
    WriteAll(root + "/LIBDB", "not a folder");
    Ran r = InWork(program, {root, "LIBDB"});
    EXPECT_EQ(r.code, 8969);
    EXPECT_EQ(kqz::instep::ScanResultFile((work + "/KQZOINIM.TMP").c_str()), IN_CMD_ERROR_FOUND)
        << ReadAll(work + "/KQZOINIM.TMP");
    EXPECT_FALSE(fs::exists(root + "/BIND/LIBDB.BSP")) << "no list names modules that are not there";
}

INSTANTIATE_TEST_SUITE_P(Backends, Import, KQZ_DB_BACKENDS, BackendName);

} // namespace
