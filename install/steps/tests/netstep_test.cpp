// The network table step without a user, run as a program on fresh roots:
// what it hands the generator (an argument vector, never a command line),
// which values it takes from where, how a generation's failure is told and
// ended, and a node that offers servers without the network key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kqz/kqzroot.h"
#include "kqzvarpool.h"
#include "netcfgkit.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

// Runs a copy of the step in a fresh root and judges it by its exit code, the error log and what
// the generator left: generated.args from the fake one, the table from the real one. Values go in
// through the pool with Pool() or through the environment with Step(). Generator() decides which
// program stands in the root as KQZOUTNG and has to come before a Step() that is meant to
// generate. The pool lasts from one Step() to the next within a test, so a later Pool() call need
// only name what changes.
class NetStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kit::FreshFolder("kqznetstep");
        for (const char *d : {"BIN", "DLL", "LOG"})
            fs::create_directories(root + "/" + d);
        setenv("KQZROOT", root.c_str(), 1);
        setenv("KQZBOXANSWERS", "", 1);
        // Removed from the environment so that a value set in the shell cannot stand in for one
        // that a case leaves out.
        for (const char *v : {"QJVINONINTERACT", "QJVIERRORLOG", "KQZFQNODE", "KQZNCFILE", "QJVIFILEDIR"})
            unsetenv(v);
        kit::CopyProgram((std::string(KqzBuildRootDir()) + "/BIN/NETSTEP").c_str(), root + "/BIN/NETSTEP");
        log = root + "/LOG/QJVINSTS.OUT";
    }
    void TearDown() override
    {
        // The pool and the root's namespace are released while KQZROOT still names the root; the
        // folder goes last. The error code form of remove_all reports a failed removal without
        // throwing.
        QjvReleaseCreatedPool();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void Generator(const char *program) { kit::CopyProgram(program, root + "/BIN/KQZOUTNG"); }
    // The pool as the installer leaves it for the step; null values are left out.
    void Pool(std::initializer_list<std::pair<const char *, std::optional<std::string>>> values)
    {
        // A null is still handed to putvar, not skipped. The tables rely on that to drop a value:
        // the first unattended case sets a node, and the second must find none.
        for (const auto &[name, value] : values)
            putvar(name, value ? value->c_str() : nullptr);
    }
    kit::Ran Step(std::vector<std::string> env = {})
    {
        return kit::Run(root + "/BIN/NETSTEP", {}, std::move(env), root);
    }
    std::string root, log;
};

TEST_F(NetStep, UnattendedItRunsTheGeneratorWithTheFileAndTheNode)
{
    Generator(KQZ_FAKEGEN);
    const std::string file = root + "/my net.cfg"; // a blank stays inside its argument
    // The expected argument text has one argument a line, so a file name broken at its blank would
    // show as an extra line. USNET.NODE1234567 has 17 characters and is refused; USNET.NODE123456
    // has 16 and passes. The generator's codes 8005 and 9207 are expected back as the step's own.
    struct Case {
        const char *what;
        const char *mode;                // QJVINONINTERACT in the pool
        std::optional<std::string> node; // KQZFQNODE in the pool
        std::vector<std::string> env;    // the step's environment beside
        const char *fakeCode;
        int64_t code;
        std::string args;   // what the generator was given ("": not run)
        std::string logged; // a text the error log holds ("": an empty log)
    } cases[] = {
        {"node and file from the pool",
         "YES",
         "usnet.node1",
         {},
         "0",
         0,
         file + "\nUSNET.NODE1\n/S\nKQZROOT=" + root + "\n",
         ""},
        {"the node only in the environment",
         "YES",
         std::nullopt,
         {"KQZFQNODE=USNET.NODE1"},
         "0",
         8961,
         "",
         "KQZ8962E: IN:"},
        {"yes in lower case: unattended, nothing logged", "yes", std::nullopt, {}, "0", 8961, "", ""},
        {"an empty node in the pool", "YES", "", {}, "0", 8961, "", "KQZ8962E: IN:"},
        {"a node name longer than 16 characters: never cut into another",
         "YES",
         "USNET.NODE1234567",
         {},
         "0",
         8961,
         "",
         "KQZ8962E: IN:"},
        {"a node name of 16 characters",
         "YES",
         "USNET.NODE123456",
         {},
         "0",
         0,
         file + "\nUSNET.NODE123456\n/S\nKQZROOT=" + root + "\n",
         ""},
        {"the node is not in the file: named in the message",
         "YES",
         "USNET.NODE1",
         {},
         "8005",
         8005,
         file + "\nUSNET.NODE1\n/S\nKQZROOT=" + root + "\n",
         "KQZ8005E: IN: The node USNET.NODE1 is not in"},
        {"a file that cannot be opened: the file named",
         "YES",
         "USNET.NODE1",
         {},
         "9207",
         9207,
         file + "\nUSNET.NODE1\n/S\nKQZROOT=" + root + "\n",
         "KQZ9207E: IN: The network configuration file " + file},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Left in place, the file of an earlier case would look like a run of the generator in a
        // case that expects none.
        fs::remove(root + "/generated.args");
        fs::remove(log);
        Pool({{"QJVINONINTERACT", c.mode},
              {"QJVIERRORLOG", log},
              {"QJVIFILEDIR", root},
              {"KQZFQNODE", c.node},
              {"KQZNCFILE", file}});
        std::vector<std::string> env = c.env;
        // The fake generator reads its exit code from this variable, so it has to pass through the
        // step's environment to the generator.
        env.push_back(std::string("KQZ_FAKE_CODE=") + c.fakeCode);
        kit::Ran r = Step(env);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(kit::ReadAll(root + "/generated.args"), c.args);
        const std::string logged = kit::ReadAll(log);
        // Searching for an empty text succeeds in any log, so a case that expects silence needs a
        // comparison of its own.
        if (c.logged.empty()) {
            EXPECT_EQ(logged, "");
        } else {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        }
    }
}

TEST_F(NetStep, UnattendedAChoiceOtherThanACustomTableGeneratesNothing)
{
    // The generator is in place for the whole table, so a missing generated.args means the step
    // chose not to run it.
    Generator(KQZ_FAKEGEN);
    const std::string file = root + "/net.cfg";
    struct Case {
        const char *what;
        // With no action given, the other values decide: nothing named leads to DEFAULT, while a
        // file alone counts as a custom table that lacks its node, ending in 8961 with no action
        // stored.
        std::optional<std::string> action, node, file; // in the pool
        int64_t code;
        std::string stored; // KQZNTACTION afterwards ("": none)
        bool generated;
    } cases[] = {
        {"nothing chosen, nothing named: the default table", std::nullopt, std::nullopt, std::nullopt, 0, "DEFAULT",
         false},
        {"the default table chosen in lower case", "default", "USNET.NODE1", file, 0, "DEFAULT", false},
        {"no table", "NO", "USNET.NODE1", file, 0, "NO", false},
        {"a custom table without its node", "CUSTOM", std::nullopt, file, 8961, "CUSTOM", false},
        {"a custom table named by its node and file", "CUSTOM", "USNET.NODE1", file, 0, "CUSTOM", true},
        {"nothing chosen, the file named: a custom table lacking its node", std::nullopt, std::nullopt, file, 8961, "",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(root + "/generated.args");
        // The step stores its action in this same pool, so KQZNTACTION is put again for each case;
        // otherwise the DEFAULT of the first case would be taken as chosen in a later one.
        Pool({{"QJVINONINTERACT", "YES"},
              {"QJVIERRORLOG", log},
              {"QJVIFILEDIR", root},
              {"KQZNTACTION", c.action},
              {"KQZFQNODE", c.node},
              {"KQZNCFILE", c.file}});
        kit::Ran r = Step({"KQZ_FAKE_CODE=0"});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(fs::exists(root + "/generated.args"), c.generated);
        // Starts empty so that an action that was not stored compares as "".
        char stored[16] = "";
        uint32_t cb = sizeof stored;
        getvar("KQZNTACTION", stored, &cb);
        EXPECT_EQ(std::string(stored), c.stored);
    }
}

TEST_F(NetStep, WithoutItsFolderOrItsGeneratorTheStepFails)
{
    // QJVIFILEDIR is left out on purpose. The calls below add it in different forms while the
    // other values stay in the pool.
    Pool({{"QJVINONINTERACT", "YES"}, {"QJVIERRORLOG", log}, {"KQZFQNODE", "USNET.NODE1"}, {"KQZNCFILE", "/x.cfg"}});
    // No root folder: the step cannot start.
    EXPECT_EQ(Step().code, 8962);
    EXPECT_NE(kit::ReadAll(log).find("KQZ8962E"), std::string::npos);
    Pool({{"QJVIFILEDIR", "relative/root"}});
    EXPECT_EQ(Step().code, 8962) << "a folder that is not absolute is refused";
    // Repeated slashes still name the same existing folder, so its length is the only thing left
    // to refuse.
    Pool({{"QJVIFILEDIR", root + std::string(100, '/')}});
    EXPECT_EQ(Step().code, 8962) << "a folder longer than 98 characters is refused, not cut";
    // No generator in the root's programs.
    fs::remove(log);
    // The folder is acceptable now and Generator() was not called, so the step gets as far as the
    // missing program.
    Pool({{"QJVIFILEDIR", root}});
    EXPECT_EQ(Step().code, 8946);
    EXPECT_NE(kit::ReadAll(log).find("KQZ8946E"), std::string::npos);
}

TEST_F(NetStep, ANodeThatOffersServersNeedsTheNetworkKey)
{
    Generator((std::string(KqzBuildRootDir()) + "/BIN/KQZOUTNG").c_str());
    const std::string file = root + "/USNET.CFG", table = root + "/KQZOLINT.TBL", key = root + "/KQZNET.KEY";
    ASSERT_TRUE(kqz::netcfgkit::WriteNetworkFile(file));
    // A line that is already in the table must survive: a refusal leaves the table equal to it,
    // and a generation adds the node's lines after it.
    const std::string old = "KQZODAOS LOCAL QUEUE - -\n";
    kit::WriteAll(table, old);
    Pool({{"QJVINONINTERACT", "YES"},
          {"QJVIERRORLOG", log},
          {"QJVIFILEDIR", root},
          {"KQZFQNODE", "USNET.NODE1"},
          {"KQZNCFILE", file}});
    // Each refused key departs from the accepted one, 32 bytes at mode 0600, in one respect. The
    // accepted case stands last because the table is not reset inside the loop and that case
    // changes it.
    struct Case {
        const char *what;
        std::optional<std::string> key; // the root's key file
        unsigned mode;
        int64_t code;
        std::string table;
    } cases[] = {
        {"no key", std::nullopt, 0600, 8984, old},
        {"a key others may read", std::string(32, 'k'), 0644, 8984, old},
        {"a key of the wrong size", std::string(31, 'k'), 0600, 8984, old},
        {"the installation's key", std::string(32, 'k'), 0600, 0, old + kqz::netcfgkit::kNode1Table},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(key);
        fs::remove(log);
        if (c.key) {
            kit::WriteAll(key, *c.key, c.mode);
            // Sets the mode exactly. A mode given at creation is subject to the umask, and under
            // 077 the 0644 would turn into 0600 and the case would no longer have a key that
            // others may read.
            chmod(key.c_str(), c.mode);
        }
        EXPECT_EQ(Step().code, c.code);
        EXPECT_EQ(kit::ReadAll(table), c.table);
        if (c.code) {
            EXPECT_NE(kit::ReadAll(log).find("KQZ8984E: IN: The node offers servers to other machines, but the "
                                             "network key " +
                                             key + " is missing"),
                      std::string::npos)
                << kit::ReadAll(log);
        }
    }
    // A client offers nothing: it needs no key.
    fs::remove(key);
    // Takes out the lines the accepted case added, so the client's lines are compared against the
    // old table alone.
    kit::WriteAll(table, old);
    // Only the node changes; the file, log and folder are still in the pool from above.
    Pool({{"KQZFQNODE", "CLIENT1"}});
    EXPECT_EQ(Step().code, 0);
    EXPECT_EQ(kit::ReadAll(table), old + kqz::netcfgkit::kClient1Table);
}

} // namespace
