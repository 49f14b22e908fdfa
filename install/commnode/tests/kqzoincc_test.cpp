// The node configuration step without a user: which runs configure the node,
// what they write and run, and their full exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqzcommnode.h"
#include "kqzvarpool.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace cn = kqz::commnode;
namespace kit = kqz::runkit;

const char *const kVars[] = {"KQZNETID", "KQZNETNM", "KQZNODID", "KQZNODTY",        "KQZNNDA",     "KQZDLCNM",
                             "KQZADAPT", "KQZCFGN",  "KQZCFGD",  "QJVINONINTERACT", "QJVIFILEDIR", "KQZFQNODE"};

class Unattended : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kit::FreshFolder("kqzcommstep");
        for (const char *d : {"BIN", "DLL", "LOG"})
            fs::create_directories(root + "/" + d);
        setenv("KQZROOT", root.c_str(), 1);
        setenv("KQZBOXANSWERS", "", 1);
        for (const char *v : kVars)
            unsetenv(v);
        // The step as an installation lays it out: its templates in TQLIB beside it.
        kit::CopyProgram(KQZ_KQZOINCC, root + "/BIN/KQZOINCC");
        fs::create_directories(root + "/BIN/TQLIB");
        for (const char *t : {cn::kEndTemplate, cn::kNetTemplate})
            fs::copy_file(std::string(KQZ_COMMNODE_DATA) + "/" + t, root + "/BIN/TQLIB/" + t);
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The pool of a whole unattended run, with the changes given (null: missing).
    void Pool(const std::map<std::string, const char *> &changes)
    {
        std::map<std::string, const char *> pool = {
            {"QJVINONINTERACT", "YES"}, {"KQZNETID", "NETA"},   {"KQZNETNM", "NODEB"},
            {"KQZNODID", "05D12345"},   {"KQZNODTY", "EN"},     {"KQZNNDA", "7F0000011771"},
            {"KQZDLCNM", "ETHERNET"},   {"KQZADAPT", "0"},      {"KQZCFGN", ""},
            {"KQZCFGD", "C"},           {"KQZFQNODE", nullptr}, {"QJVIFILEDIR", nullptr}};
        for (auto &[k, v] : changes)
            pool[k] = v;
        for (auto &[k, v] : pool)
            ASSERT_EQ(putvar(k.c_str(), v), 1) << k;
    }
    kit::Ran Run(std::vector<std::string> env = {}) { return kit::Run(root + "/BIN/KQZOINCC", {}, env, root); }
    std::string Lib(const char *name) { return root + "/TQLIB/" + name; }
    std::string root;
};

// Runs that configure nothing end with 1 and leave the node as it was.
TEST_F(Unattended, IncompleteOrLowerCaseRunsConfigureNothing)
{
    struct Case {
        const char *what;
        std::map<std::string, const char *> pool;
    } cases[] = {
        {"an end node without a server address", {{"KQZNNDA", ""}}},
        {"a network node without one", {{"KQZNNDA", ""}, {"KQZNODTY", "NN"}}},
        {"a variable missing", {{"KQZDLCNM", nullptr}}},
        {"yes in lower case", {{"QJVINONINTERACT", "yes"}}},
    };
    for (const Case &c : cases) {
        Pool(c.pool);
        kit::Ran r = Run();
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_FALSE(fs::exists(root + "/TQLIB")) << c.what;
        EXPECT_FALSE(fs::exists(root + "/KQZAPPC.TBL")) << c.what;
        EXPECT_EQ(kit::PoolValue("KQZFQNODE"), std::nullopt) << c.what;
    }
}

// Values that would carry more into a response file or out of the library
// folder are refused before anything is written.
TEST_F(Unattended, ValuesThatCarryMoreAreRefused)
{
    struct Case {
        const char *what;
        std::map<std::string, const char *> pool;
    } cases[] = {
        {"a line inside a name", {{"KQZNETNM", "NODEB\nLOGICAL_LINK = ("}}},
        {"a configuration outside the library", {{"KQZCFGN", "../KQZONETN"}}},
    };
    for (const Case &c : cases) {
        Pool(c.pool);
        EXPECT_EQ(Run().code, 8975) << c.what;
        EXPECT_FALSE(fs::exists(root + "/TQLIB")) << c.what;
        EXPECT_FALSE(fs::exists(root + "/KQZAPPC.TBL")) << c.what;
    }
}

TEST_F(Unattended, ANewNetworkNodeIsSetUpAndNamed)
{
    Pool({{"KQZNODTY", "NN"}});
    kit::Ran r = Run({"QJVIFILEDIR=/elsewhere"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(Lib("KQZONETN.RSP")));
    EXPECT_TRUE(fs::exists(Lib("KQZONETN.CFG")));
    EXPECT_EQ(kit::ReadAll(root + "/KQZAPPC.TBL"),
              "# LU directory written by TQSETUP: network NETA, network node 05D12345.\nLOCAL NODEB 6001\n");
    EXPECT_EQ(kit::PoolValue("KQZFQNODE"), "NETA.NODEB");
    // QJVIFILEDIR only in the environment is no file directory: the program's own folder is.
    const std::string own = root + "/BIN";
    EXPECT_NE(kit::ReadAll(Lib("KQZONETN.RSP")).find("     FILESPEC = " + own + "/KQZOLIIS \n"), std::string::npos);

    // An update of that configuration: recorded, merged and set up again.
    Pool({{"KQZNODTY", "NN"}, {"KQZCFGN", "KQZONETN"}, {"KQZNODID", "05D00009"}});
    r = Run();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(Lib("KQZONEWN.CFG")));
    EXPECT_FALSE(fs::exists(Lib("KQZOCFGN.RSP"))) << "the record is gone after the update";
    EXPECT_EQ(kit::ReadAll(root + "/KQZAPPC.TBL"),
              "# LU directory written by TQSETUP: network NETA, network node 05D00009.\nLOCAL NODEB 6001\n");
}

TEST_F(Unattended, AnEndNodeReachesItsServerAndTheFileDirectoryComesFromThePool)
{
    const std::string files = root + "/IMAGE";
    fs::create_directories(files + "/TQLIB");
    for (const char *t : {cn::kEndTemplate, cn::kNetTemplate})
        fs::copy_file(std::string(KQZ_COMMNODE_DATA) + "/" + t, files + "/TQLIB/" + t);
    Pool({{"QJVIFILEDIR", files.c_str()}, {"KQZNNDA", "7f0000011772"}});
    kit::Ran r = Run();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(kit::ReadAll(root + "/KQZAPPC.TBL"),
              "# LU directory written by TQSETUP: network NETA, end node 05D12345.\nLOCAL NODEB 6001\n"
              "* 127.0.0.1 6002\n");
    EXPECT_NE(kit::ReadAll(Lib("KQZOENDN.RSP")).find("     FILESPEC = " + files + "/KQZOLIIS \n"), std::string::npos);
}

// An installation's file directory is its root, whose TQLIB the step fills:
// the shipped templates are then those beside the program.
TEST_F(Unattended, AnInstallationRootAsFileDirectoryTakesTheTemplatesBesideTheProgram)
{
    Pool({{"QJVIFILEDIR", root.c_str()}});
    kit::Ran r = Run();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char *t : {cn::kEndTemplate, cn::kNetTemplate})
        EXPECT_EQ(kit::ReadAll(Lib(t)), kit::ReadAll(root + "/BIN/TQLIB/" + t)) << t;
    EXPECT_NE(kit::ReadAll(root + "/KQZAPPC.TBL").find("* 127.0.0.1 6001\n"), std::string::npos);
    EXPECT_EQ(kit::PoolValue("KQZFQNODE"), "NETA.NODEB");
}

// The step waits for its set-up and ends with the set-up's failure; then
// nothing names the node.
TEST_F(Unattended, AFailedSetUpIsTheStepsFailure)
{
    // The template's NODE_ID line is its twelfth.
    Pool({{"KQZNODID", "05DXYZ12"}});
    kit::Ran r = Run();
    EXPECT_EQ(r.code, cn::kRefusedLineBase + 12) << r.out << r.err;
    EXPECT_FALSE(fs::exists(root + "/KQZAPPC.TBL"));
    EXPECT_EQ(kit::PoolValue("KQZFQNODE"), std::nullopt);
    EXPECT_NE(kit::ReadAll(root + "/BIN/QJVINSTS.OUT").find("KQZ8906E"), std::string::npos)
        << "the failure is in the installation's log";

    // A set-up that does not end within KQZCOMMWAIT.
    kit::WriteAll(root + "/BIN/TQSETUP", "#!/bin/sh\nexec sleep 30\n", 0700);
    Pool({});
    r = Run({"KQZCOMMWAIT=300"});
    EXPECT_EQ(r.code, 8906);
    EXPECT_EQ(kit::PoolValue("KQZFQNODE"), std::nullopt);
    // A set-up that cannot be started.
    kit::WriteAll(root + "/BIN/TQSETUP", "not a program\n", 0600);
    r = Run();
    EXPECT_EQ(r.code, 8972);
}

} // namespace
