// Our installer run unattended on fresh images and targets: its options, the
// refusals that leave nothing behind, the root it lays out owner-only, the
// steps it runs in order with their full codes, the records it writes, and
// keys that a second run never replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

#include "imagekit.h"
#include "installer.h"
#include "kqz/kqzroot.h"
#include "kqzinstparse.h"
#include "netcfgkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::imagekit;
namespace ins = kqz::installer;

// ParseOptions returns either the parsed Options or an exit code in one variant. Each check first
// asserts which of the two it holds, because std::get on the other alternative throws and would
// end the test without a useful message.
TEST(InstallerOptions, WhatEachOptionGives)
{
    // The mix is deliberate: option letters in both cases, ':' as well as '=' before the value,
    // and a feature list in quotes. The target comes back normalised: in /tmp/x/../root/ the x/..
    // cancels out and the last slash goes, which leaves /tmp/root. The list "BASE, SERVER" loses
    // its quotes, comma and blank and gives two names.
    auto ok = ins::ParseOptions({"/S:/img/ENU", "/t=/tmp/x/../root/", "/a:u", "/P=\"BASE, SERVER\"", "/R:/r.rsp"});
    ASSERT_TRUE(std::holds_alternative<ins::Options>(ok));
    const auto &o = std::get<ins::Options>(ok);
    EXPECT_EQ(o.source, "/img/ENU");
    EXPECT_EQ(o.target, "/tmp/root");
    EXPECT_TRUE(o.update);
    EXPECT_EQ(o.features, (std::vector<std::string>{"BASE", "SERVER"}));
    EXPECT_EQ(o.responseFile, "/r.rsp");
    auto colon = ins::ParseOptions({"/T:/r"});
    ASSERT_TRUE(std::holds_alternative<ins::Options>(colon));
    EXPECT_FALSE(std::get<ins::Options>(colon).features.has_value()) << "no /P: every feature";

    // Two kinds of refusal are kept apart. A run that never names a target gives kExitMissing,
    // even when /S is there. An option that is present but unusable gives kExitInvalid: an empty
    // value, an unknown letter, or /A with something other than U. So "/T=" counts as invalid and
    // not as missing.
    struct Case {
        std::vector<std::string> args;
        int64_t want;
    } refused[] = {
        {{}, ins::kExitMissing},
        {{"/S:/img"}, ins::kExitMissing},
        {{"/T="}, ins::kExitInvalid},
        {{"/T=/r", "/X"}, ins::kExitInvalid},
        {{"/T=/r", "/A:X"}, ins::kExitInvalid},
        {{"/T=/r", "/R:"}, ins::kExitInvalid},
    };
    for (const auto &c : refused) {
        auto r = ins::ParseOptions(c.args);
        ASSERT_TRUE(std::holds_alternative<int64_t>(r)) << c.args.size();
        EXPECT_EQ(std::get<int64_t>(r), c.want);
    }
}

// Everything a test makes lies under one fresh work folder. SetUp writes the key file but neither
// the image nor the target: a test calls kit::MakeImage before Install, and the refusal tests
// depend on the target not existing until the installer makes it.
class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = kit::FreshFolder("kqzqjvinst");
        ASSERT_FALSE(work.empty());
        image = work + "/image";
        target = work + "/target";
        key = work + "/cmn.key";
        kit::WriteAll(key, "8bytekey");
        // A value inherited from the shell that runs the tests must not answer dialogs here. The
        // test that needs an answer passes its own to the program it starts.
        unsetenv("KQZBOXANSWERS");
    }
    void TearDown() override { kit::RemoveWork(target, work); }
    // Each call writes the same path again, so only the latest text and mode count and a path
    // returned earlier names the new content. The default mode is 0600 because the installer
    // refuses a response file that others may read; the refusal test passes 0644 to show it.
    std::string Response(const std::string &text, unsigned mode = 0600)
    {
        std::string p = work + "/inst.rsp";
        kit::WriteAll(p, text, mode);
        return p;
    }
    kit::Ran Install(const std::vector<std::string> &args) { return kit::Run(image + "/BIN/QJVINST", args, {}, work); }
    std::string work, image, target, key;
};

// A line holds an optional ATTENDED mark, the feature, the step's program and its arguments, where
// %NAME% is filled in at run time. The EXTRA step ends with code -512: a test that is to succeed
// leaves EXTRA out with /P, and the test of a failing step runs the list without /P.
const char kSteps[] = "# test steps\n"
                      "BASE KQZORDIN %QJVITARGETDIR%/kqzoinst.ini\n"
                      "ATTENDED BASE KQZOINLG\n"
                      "BASE KQZTSTEP - text %KQZTESTTEXT%\n"
                      "EXTRA KQZOINCD\n"
                      "LAST KQZTSTEP - exit 0\n";

TEST_F(Installer, AnUnattendedInstallationLaysOutTheRootAndRunsItsSteps)
{
    kit::MakeImage(image, kSteps);
    fs::create_directories(target + "/SYSTEM");
    // Left in the target before the installer runs. The checks below expect the same text in
    // KQZOINCK.DAT and the TMP file gone, so the installer has to work with a target folder that
    // already exists.
    kit::WriteAll(target + "/SYSTEM/KQZOINCK.TMP", "PKG1");
    // The values are chosen to be awkward. KQZTESTTEXT holds blanks, a semicolon and a command
    // substitution, so that splitting or a shell would show. The '^' in KQZLSICON stands for a
    // blank in the title: Serveur^LS becomes "Serveur LS" in the desktop entry.
    std::string rsp = Response("KQZKEYFILE=" + key + "\nKQZTESTTEXT=a b; $(touch x)\nKQZLANGUAGE=DEU\n" +
                               "KQZTOPFOLDER=Quillmere \nKQZLSICON=Serveur^LS\n");
    // Of the five steps in the list three run: the ATTENDED one is passed over because no user is
    // present, and the EXTRA one because /P names just BASE and LAST. Here the names in /P are
    // parted by a blank; the options test parts them with a comma.
    kit::Ran r = Install({"/S:" + image + "/FRA", "/T=" + target, "/P=\"BASE LAST\"", "/R:" + rsp});
    EXPECT_EQ(r.code, 0) << r.err;
    // Each step learnt from the pool that no user is present.
    EXPECT_EQ(r.out, "QJVINST: step KQZORDIN code 0\nmode unattended\nQJVINST: step KQZTSTEP code 0\n"
                     "mode unattended\nQJVINST: step KQZTSTEP code 0\n");

    // The record and the installer's INI file.
    kqz::inst::IniFile rec = kqz::inst::ParseIni(kit::ReadAll(target + "/kqzoinst.ini"));
    // The two languages have different sources: Run_lang is KQZLANGUAGE of the response file,
    // Install_lang is the folder that /S named. Using DEU and FRA keeps a mix-up of the two from
    // passing unseen.
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Run_lang"), "DEU");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Install_lang"), "FRA");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Feature_Name"), "BASE LAST");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "VRM"), "020400");
    kqz::inst::IniFile own = kqz::inst::ParseIni(kit::ReadAll(target + "/SYSTEM/QJVINST.INI"));
    EXPECT_EQ(own.Get("QJVINST_Quillmere_KQZ_020400", "FilePath"), target);
    EXPECT_EQ(kit::ReadAll(target + "/SYSTEM/KQZOINCK.DAT"), "PKG1");
    EXPECT_FALSE(fs::exists(target + "/SYSTEM/KQZOINCK.TMP"));
    // The desktop entries, titled from the pool, in the root.
    EXPECT_NE(kit::ReadAll(target + "/DESKTOP/applications/KQZLSICON.desktop").find("\nName=Serveur LS\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(target + "/DESKTOP/menus/applications-merged/KQZTOPFOLDER.menu"));

    // The step's argument came from the pool as one argument, into the error log.
    EXPECT_EQ(kit::ReadAll(target + "/LOG/QJVINSTS.OUT"), "a b; $(touch x)");
    // Had a shell read the argument, $(touch x) would have run and made a file named x.
    EXPECT_FALSE(fs::exists(target + "/BIN/x"));

    // The root and everything in it is the owner's alone.
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto &e : fs::recursive_directory_iterator(target)) {
        // lstat looks at the entry itself. On Linux a symbolic link reports mode 0777, so a link
        // in the root would fail the next check even if its file were private; a test whose image
        // brings links needs stat for those. The mask 0077 leaves the owner's bits open, since
        // programs and data files differ in them.
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << e.path();
    }
    EXPECT_EQ(kit::ReadAll(target + "/KQZOCMN.KEY"), "8bytekey");
    EXPECT_TRUE(fs::exists(target + "/BIN/KQZORDIN"));
    EXPECT_TRUE(fs::exists(target + "/KQZOINMS.MSG"));
    ASSERT_EQ(stat((target + "/BIN/KQZORDIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A module known by a second name is a link beside it; no other link of the
// image reaches the root, where it could lead anywhere.
TEST_F(Installer, OnlyALinkToAFileBesideItIsCopiedAsALink)
{
    kit::MakeImage(image, kSteps);
    fs::create_directories(image + "/DLL/SUB");
    kit::WriteAll(image + "/DLL/KQZOPKG.so", "module", 0700);
    // The rule the table pins down: a link is copied if its target is a bare name in the same
    // folder and that name is an existing file. Each refused row breaks one part of it, and a
    // refused link is passed over without failing the installation, which must still end with code
    // 0.
    const struct {
        const char *name, *target;
        bool copied;
    } links[] = {
        {"libKQZOPKG.so", "KQZOPKG.so", true}, // the package's second name
        {"passwd.so", "/etc/passwd", false},   // absolute
        {"up.so", "../BIN/QJVINST", false},    // out of its folder
        {"dir.so", "SUB", false},              // a folder
        {"gone.so", "MISSING.so", false},      // nothing there
        {"self.so", "self.so", false},         // a loop
    };
    // create_symlink does not look at its target, so the dangling link and the one that names
    // itself can be made like the others.
    for (const auto &l : links)
        fs::create_symlink(l.target, image + "/DLL/" + l.name);
    kit::Ran r = Install({"/S:" + image, "/T=" + target, "/P=BASE", "/R:" + Response("KQZKEYFILE=" + key + "\n")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(kit::ReadAll(target + "/DLL/KQZOPKG.so"), "module");
    for (const auto &l : links) {
        SCOPED_TRACE(l.name);
        const fs::path at = target + "/DLL/" + l.name;
        // is_symlink examines the entry without following it. It therefore gives false, and does
        // not throw, for a name that was never copied.
        EXPECT_EQ(fs::is_symlink(at), l.copied);
        if (l.copied) {
            // The link's text must stay the bare name. A path rewritten to point into the image
            // would read the same today and break once the image is gone.
            EXPECT_EQ(fs::read_symlink(at), l.target);
            EXPECT_EQ(kit::ReadAll(at.string()), "module");
        }
    }
}

TEST_F(Installer, TheDefaultNetworkTableIsLaidOnlyWhenChosen)
{
    kit::MakeImage(image, "BASE KQZTSTEP - exit 0\n");
    const std::string table = "# default\nKQZODAOS LOCAL QUEUE - -\n";
    kit::WriteAll(image + "/DATA/KQZOLINT.TBL", table);
    struct Case {
        const char *what;
        const char *choice; // KQZNTACTION of the response file
        std::string want;   // the root's table afterwards
    } cases[] = {
        {"the default chosen", "DEFAULT", table},
        {"no table", "NO", "custom\n"},
        {"a generated table", "CUSTOM", "custom\n"},
    };
    // The cases share one root, which is not removed between them. Each therefore writes the
    // "custom" table again first; without that the default table laid by the first case would
    // still stand in the second.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(target);
        kit::WriteAll(target + "/KQZOLINT.TBL", "custom\n");
        std::string rsp = Response("KQZKEYFILE=" + key + "\nKQZNTACTION=" + c.choice + "\n");
        kit::Ran r = Install({"/S:" + image, "/T=" + target, "/R:" + rsp});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(kit::ReadAll(target + "/KQZOLINT.TBL"), c.want);
        struct stat st {};
        ASSERT_EQ(stat((target + "/KQZOLINT.TBL").c_str(), &st), 0);
        // The mode is checked in all three cases, so it holds for a table the installer laid as
        // well as for one it left alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Chosen but missing from the image: the installation fails rather than
    // leave a root its user believes has a table.
    fs::remove(image + "/DATA/KQZOLINT.TBL");
    // The root still holds the custom table of the last case, but that does not rescue the run.
    // 8962 is also the code logged for a step that cannot be started.
    std::string rsp = Response("KQZKEYFILE=" + key + "\nKQZNTACTION=DEFAULT\n");
    EXPECT_EQ(Install({"/S:" + image, "/T=" + target, "/R:" + rsp}).code, 8962);
}

// The network table step run by the installation, unattended: the node and
// the file from the response file, the step's full code the installation's.
TEST_F(Installer, TheNetworkTableStepTakesTheNodeAndFileOfTheResponse)
{
    kit::MakeImage(image, "BASE NETSTEP\n");
    // The step is the build's real program, so the table and the codes checked below come from it
    // and not from a test step.
    for (const char *p : {"NETSTEP", "KQZOUTNG"})
        kit::CopyProgram((std::string(KqzBuildRootDir()) + "/BIN/" + p).c_str(), image + "/BIN/" + p);
    // The network file lies in the work folder beside the target, so removing the target before
    // each case leaves it in place.
    const std::string file = work + "/USNET.CFG";
    ASSERT_TRUE(kqz::netcfgkit::WriteNetworkFile(file));
    struct Case {
        const char *what;
        const char *node;
        int64_t code;
        std::string table; // the root's afterwards ("": none)
        const char *logged;
    } cases[] = {
        {"a client", "USNET.CLIENT1", 0, kqz::netcfgkit::kClient1Table, ""},
        {"a node the file does not hold", "USNET.NOWHERE", 8005, "", "The node USNET.NOWHERE is not in"},
        {"a server node without the network key", "USNET.NODE1", 8984, "", "KQZ8984E"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Each case needs a fresh root: the client case leaves a table and a log, and either could
        // satisfy or spoil the checks of the next case.
        fs::remove_all(target, ec);
        std::string rsp = Response("KQZKEYFILE=" + key + "\nKQZNCFILE=" + file + "\nKQZFQNODE=" + c.node + "\n");
        kit::Ran r = Install({"/S:" + image, "/T=" + target, "/R:" + rsp});
        // Codes such as 8005 do not fit in the eight bits that a parent gets from a process's exit
        // status, where 8005 would arrive as 69. The comparison needs the full number, so r.code
        // must not be cut down to that status.
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_EQ(kit::ReadAll(target + "/KQZOLINT.TBL"), c.table);
        EXPECT_NE(kit::ReadAll(target + "/LOG/QJVINSTS.OUT").find(c.logged), std::string::npos);
    }
}

TEST_F(Installer, TheFirstFailingStepEndsTheInstallationWithItsCode)
{
    kit::MakeImage(image, kSteps);
    std::string rsp = Response("KQZKEYFILE=" + key + "\n");
    kit::Ran r = Install({"/T:" + target, "/R:" + rsp});
    // -512 is a telling value: its low eight bits are all zero, so a code cut to an ordinary exit
    // status would read as 0, a success.
    EXPECT_EQ(r.code, -512) << r.err;
    EXPECT_EQ(r.out, "QJVINST: step KQZORDIN code 0\nmode unattended\nQJVINST: step KQZTSTEP code 0\n"
                     "QJVINST: step KQZOINCD code -512\n")
        << "the last step never ran";
    // KQZORDIN was handed this very path and ended with code 0, yet the file must be absent, since
    // the record belongs to an installation whose steps have all ended well.
    EXPECT_FALSE(fs::exists(target + "/kqzoinst.ini")) << "a failed installation is not recorded";

    // A step that cannot be started.
    kit::MakeImage(image, "BASE KQZNONE\n");
    // This runs on the root that the failed installation left behind, so it also shows that such a
    // root does not stop a later run from reaching its steps.
    r = Install({"/T:" + target, "/R:" + rsp});
    EXPECT_EQ(r.code, ins::kExitCannotRun);
    EXPECT_EQ(r.out, "QJVINST: step KQZNONE code 8962\n");
}

TEST_F(Installer, RefusalsLeaveNothingBehind)
{
    kit::MakeImage(image, kSteps);
    std::string wrongSize = work + "/short.key";
    kit::WriteAll(wrongSize, "short");
    std::string open = work + "/open.key";
    // The content is a good key of eight bytes, so the mode 0644 alone is the reason for refusal.
    // The same file serves as the network key and as a password file, where the refusal for the
    // mode is wanted too.
    kit::WriteAll(open, "8bytekey", 0644);
    std::string empty = work + "/empty.pwd";
    kit::WriteAll(empty, "");
    // A file that the response names but that is missing or unusable gives kExitInvalid, while a
    // value that was never given gives kExitMissing. The response file itself differs: naming one
    // that does not exist, as the run after the loop does, gives kExitMissing.
    struct Case {
        const char *what;
        std::string response; // empty: none given
        unsigned mode;
        int64_t want;
    } cases[] = {
        {"response file others may read", "KQZKEYFILE=" + key + "\n", 0644, ins::kExitInvalid},
        {"line that is no variable", "KQZKEYFILE=" + key + "\nnot a line\n", 0600, ins::kExitInvalid},
        {"key file others may read", "KQZKEYFILE=" + open + "\n", 0600, ins::kExitInvalid},
        {"key file of the wrong size", "KQZKEYFILE=" + wrongSize + "\n", 0600, ins::kExitInvalid},
        {"missing key file", "KQZKEYFILE=" + work + "/none\n", 0600, ins::kExitInvalid},
        {"network key others may read", "KQZKEYFILE=" + key + "\nKQZNETKEYFILE=" + open + "\n", 0600,
         ins::kExitInvalid},
        {"no key for a root without a library", "KQZLDBNAME=LIBDB\n", 0600, ins::kExitMissing},
        {"password file others may read", "KQZKEYFILE=" + key + "\nKQZADMINPWFILE=" + open + "\n", 0600,
         ins::kExitInvalid},
        {"empty password file", "KQZKEYFILE=" + key + "\nKQZPUBLICPWFILE=" + empty + "\n", 0600, ins::kExitInvalid},
    };
    for (const auto &c : cases) {
        std::string rsp = Response(c.response, c.mode);
        kit::Ran r = Install({"/T=" + target, "/R:" + rsp});
        EXPECT_EQ(r.code, c.want) << c.what << ": " << r.err;
        // The target must not even be created, so these checks have to come before any laying out.
        // It also lets the next case start clean without removing anything.
        EXPECT_FALSE(fs::exists(target)) << c.what;
    }
    kit::Ran r = Install({"/T=" + target, "/R:" + work + "/none.rsp"});
    EXPECT_EQ(r.code, ins::kExitMissing);
    EXPECT_FALSE(fs::exists(target));
    r = Install({"/R:" + Response("A=1\n")});
    EXPECT_EQ(r.code, ins::kExitMissing) << "no target";
    // The response is a good one, so the place of the target is the sole reason. DATA is copied
    // into the root, and a root inside it would be part of its own source.
    r = Install({"/T=" + image + "/DATA/root", "/R:" + Response("KQZKEYFILE=" + key + "\n")});
    EXPECT_EQ(r.code, ins::kExitInvalid) << "a target inside a folder that is copied";
    EXPECT_FALSE(fs::exists(image + "/DATA/root"));

    // A root with a library step needs no key file: the library's creation makes one.
    kit::MakeImage(image, "BASE KQZOLLDB\n");
    // This is the response that was refused in the table for want of a key; the step list alone
    // has changed. The run gets past the key check, lays out BIN and ends at the step, which the
    // image has no program for.
    r = Install({"/T=" + target, "/R:" + Response("KQZLDBNAME=LIBDB\n")});
    EXPECT_EQ(r.code, ins::kExitCannotRun) << "it gets as far as the step: " << r.err;
    EXPECT_TRUE(fs::exists(target + "/BIN"));
}

TEST_F(Installer, AFreshRootGetsTheDrivesItsStepsName)
{
    kit::MakeImage(image, "BASE KQZORDIN %QJVITARGETDIR%/kqzoinst.ini\n");
    // Drives may be written in different ways: "e:" must come out as the folder E, a bare S as S.
    // B is named as well and must not get a folder, while C appears although nothing here names
    // it.
    std::string rsp = Response("KQZKEYFILE=" + key + "\nKQZOSVOLDRIVE=e:\nKQZOSSTAGEDRIVE=S\nKQZLDBDRIVE=B\n");
    ASSERT_EQ(Install({"/T=" + target, "/R:" + rsp}).code, 0);
    std::vector<std::string> drives;
    for (const auto &e : fs::directory_iterator(target + "/DRIVES"))
        drives.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(drives.begin(), drives.end());
    EXPECT_EQ(drives, (std::vector<std::string>{"C", "E", "S"})) << "drive C, and never drive B";

    // The administrator's drive table decides where drives are.
    fs::remove_all(target);
    fs::create_directories(target);
    // The table names drive E alone, while the response still asks for S too. No DRIVES folder may
    // appear at all: once a table stands, the installer does not fill in the drives it lacks.
    kit::WriteAll(target + "/DRIVES.TBL", "E FIXED /srv/volume\n");
    ASSERT_EQ(Install({"/T=" + target, "/R:" + rsp}).code, 0);
    EXPECT_FALSE(fs::exists(target + "/DRIVES"));
}

TEST_F(Installer, ASecondRunKeepsTheKeysThatStand)
{
    kit::MakeImage(image, "BASE KQZORDIN %QJVITARGETDIR%/kqzoinst.ini\n");
    std::string net = work + "/net.key";
    kit::WriteAll(net, std::string(32, 'n'));
    ASSERT_EQ(Install({"/T=" + target, "/R:" + Response("KQZKEYFILE=" + key + "\nKQZNETKEYFILE=" + net + "\n")}).code,
              0);
    EXPECT_EQ(kit::ReadAll(target + "/KQZNET.KEY"), std::string(32, 'n'));
    std::string other = work + "/other.key";
    // Both replacements have the right size, 8 and 32 bytes, and the run must end with 0. The old
    // keys thus survive because keys that stand are kept, not because the new ones were turned
    // down.
    kit::WriteAll(other, "otherkey");
    kit::WriteAll(net, std::string(32, 'm'));
    kit::Ran r =
        Install({"/T=" + target, "/A:U", "/R:" + Response("KQZKEYFILE=" + other + "\nKQZNETKEYFILE=" + net + "\n")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(kit::ReadAll(target + "/KQZOCMN.KEY"), "8bytekey");
    EXPECT_EQ(kit::ReadAll(target + "/KQZNET.KEY"), std::string(32, 'n'));
    // The second run found the first's record: KQZORDIN saw an earlier installation.
    kqz::inst::IniFile rec = kqz::inst::ParseIni(kit::ReadAll(target + "/kqzoinst.ini"));
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Install_lang"), "ENU");
}

TEST_F(Installer, TheBuildsOwnImageAndANewNetworkKey)
{
    // The build's root is an image too: the shipped step list, every program
    // (the base feature alone: a whole installation is a test of its own).
    std::string rsp = Response("KQZKEYFILE=" + key + "\nKQZNETNEWKEY=yes\n");
    // The program is started from the build's root, so the fixture's image folder is not used.
    // Without /S the source is the one the program finds for itself.
    kit::Ran r = kit::Run(KQZ_QJVINST, {"/T=" + target, "/P=BASE", "/R:" + rsp}, {}, work);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("KQZOLIIS: network key made in " + target + "/KQZNET.KEY"), std::string::npos) << r.out;
    // Output before the first "QJVINST:", where the key's line stands, is cut off; the rest must
    // match to its end, so one step more would fail. KQZOINCC ends with code 1 and the later steps
    // still run with a final code of 0, so a code other than 0 does not always end an
    // installation. If no step line is printed, find gives npos and substr throws.
    EXPECT_EQ(r.out.substr(r.out.find("QJVINST:")),
              "QJVINST: step KQZORDIN code 0\nQJVINST: step KQZOINCC code 1\nQJVINST: step NETSTEP code 0\n"
              "QJVINST: step KQZOINLS code 0\nQJVINST: step KQZODLPH code 0\n")
        << "the attended-only language step did not run";
    // Without the node's values nothing is configured, and that stops nothing;
    // without a network description the root gets the default table.
    EXPECT_FALSE(fs::exists(target + "/KQZAPPC.TBL"));
    EXPECT_EQ(kit::ReadAll(target + "/KQZOLINT.TBL"), kit::ReadAll(target + "/DATA/KQZOLINT.TBL"));
    EXPECT_NE(kit::ReadAll(target + "/KQZOLINT.TBL"), "");
    EXPECT_EQ(kit::ReadAll(target + "/SYSTEM/KQZOINCK.DAT"), "Quillmere 020400") << "the package recorded";
    struct stat st {};
    ASSERT_EQ(stat((target + "/KQZNET.KEY").c_str(), &st), 0) << "made by the isolator's own -makekey";
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(target + "/KQZCNF.KEY")) << "no library here, so no configuration server";
    std::string first = kit::ReadAll(target + "/KQZNET.KEY");
    // The same response file asks for a new network key again. The request must yield to the key
    // already in the root, or whatever was set up with the first key would no longer match.
    EXPECT_EQ(kit::Run(KQZ_QJVINST, {"/T=" + target, "/P=BASE", "/R:" + rsp}, {}, work).code, 0);
    EXPECT_EQ(kit::ReadAll(target + "/KQZNET.KEY"), first) << "a key that stands is kept";
    EXPECT_EQ(kit::ReadAll(target + "/SYSTEM/KQZOINCK.DAT"), "Quillmere 020400") << "the package matched";
    for (const char *program : {"KQZOLIIS", "QJVINST", "KQZORDIN"})
        EXPECT_TRUE(fs::exists(target + "/BIN/" + program)) << program;
    EXPECT_TRUE(fs::exists(target + "/DATA/QJVSTEPS.TXT"));
}

TEST_F(Installer, TheLauncherStartsAnInstallationAndThenAnUpdate)
{
    kit::MakeImage(image, "BASE KQZORDIN %QJVITARGETDIR%/kqzoinst.ini\nTOOLS KQZTSTEP - exit 0\n");
    // The launcher is put into the image's BIN beside QJVINST, the installer it has to start.
    kit::CopyProgram(KQZ_QINSTALL, image + "/BIN/QINSTALL");
    std::string rsp = Response("KQZKEYFILE=" + key + "\n");
    // Without a root: the language is asked (answered here), the installer
    // gets the launcher's arguments and installs unattended.
    kit::Ran r = kit::Run(image + "/BIN/QINSTALL", {"/T=" + target, "/R:" + rsp}, {"KQZBOXANSWERS=101=OK"}, work);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("QJVINST: step KQZTSTEP code 0"), std::string::npos) << r.out;
    kqz::inst::IniFile rec = kqz::inst::ParseIni(kit::ReadAll(target + "/kqzoinst.ini"));
    // No /P was given, so both features of the step list are recorded, in the order of the list.
    // The update below takes its features from this entry.
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Feature_Name"), "BASE TOOLS");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Install_lang"), "ENU");

    // With the root's record complete the launcher starts an update of the
    // recorded features; the installer's window runs them and, with nobody
    // present, closes when they ended.
    fs::remove(target + "/LOG/QJVINSTS.OUT");
    // No arguments this time: the target comes from KQZROOT and the features from the root's
    // record. The installer's output and its dialogs are told apart by stream, step lines on r.out
    // and dialog numbers on r.err.
    r = kit::Run(image + "/BIN/QINSTALL", {}, {"KQZROOT=" + target, "KQZBOXANSWERS="}, work);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("QJVINST: step KQZORDIN code 0"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("dialog 100"), std::string::npos) << "the installer's window: " << r.err;
    EXPECT_EQ(r.err.find("dialog 101"), std::string::npos) << "the language was known: " << r.err;
    rec = kqz::inst::ParseIni(kit::ReadAll(target + "/kqzoinst.ini"));
    // The update writes the record anew, and it must name the same features, or the next update
    // would run fewer steps.
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Feature_Name"), "BASE TOOLS");
}

} // namespace
