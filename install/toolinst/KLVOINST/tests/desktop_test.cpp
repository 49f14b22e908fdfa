// The tool's desktop folder and program entries: what each starts where, a
// second run keeping the folder and replacing the programs, and entries that
// pass the freedesktop validator and stay in the root's DESKTOP/.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "actionroot.h"
#include "desktop.h"
#include "profiles.h"

namespace {

namespace fs = std::filesystem;
namespace ti = kqz::toolinst;

// Each test builds a description with Desktop, hands it to WriteToolDesktop, and reads the written
// files back through Entry and Key, so the checks rest on what is on disk under the root.
class ToolDesktop : public ActionRoot {
protected:
    // The two arguments stand for the profile's SDP and MLN values, nullopt for a missing entry.
    // They pass through DumpFolder and MessageLogFolder, so the folder rules are tested together
    // with the writer.
    ti::ToolDesktop Desktop(const std::optional<std::string> &sdp = std::nullopt,
                            const std::optional<std::string> &mln = std::nullopt)
    {
        ti::ToolTitles t{"Kelvo",          "Message Console",       "System Error Log",
                         "Dump Formatter", "Message Log Formatter", "Start Kelvo",
                         "Stop Kelvo"};
        return {root, "C:", t, ti::DumpFolder(sdp, "C:"), ti::MessageLogFolder(mln, "C:")};
    }
    std::string Entry(const std::string &id) { return Read(root + "/DESKTOP/applications/" + id + ".desktop"); }
    // The search starts with a line break, so a key matches only at the start of a line, and
    // "Name" is not found inside a longer key. A key on the very first line would be missed, but
    // that line holds the group header.
    static std::string Key(const std::string &entry, const std::string &key)
    {
        size_t at = entry.find("\n" + key + "=");
        if (at == std::string::npos)
            return "(none)";
        // Skips the line break, the key and the equals sign: 4 + 2 characters for "Name". A last
        // line without a line break is still returned whole, since substr stops at the end of the
        // text.
        at += key.size() + 2;
        return entry.substr(at, entry.find('\n', at) - at);
    }
};

TEST_F(ToolDesktop, EachProgramStartsWhereItShould)
{
    // PRB is there without its suffix: the entries name the file that is there.
    Write(drive + "/ZYR/PRB", "");
    ASSERT_TRUE(ti::WriteToolDesktop(Desktop(std::nullopt, std::string("ZYRMLOG.DAT"))));
    const std::string zyr = drive + "/ZYR";
    struct Want {
        const char *id, *name, *program, *argument, *path;
    } wants[] = {
        {"WP_PRB_OFF", "Stop Kelvo", "/PRB", " \"OFF\"", "/SYSTEM/PRB"},
        {"WP_PRB_ON", "Start Kelvo", "/PRB", " \"ON\"", "/SYSTEM/PRB"},
        {"WP_PRBCONS", "Message Console", "/PRBCONS.EXE", "", "/SYSTEM/PRB"},
        {"WP_SYSLOG", "System Error Log", "/SYSLOGPM.EXE", "", "/SYSTEM"},
        // Without an SDP entry, and with an MLN entry naming only a file: the tool's data folder.
        {"WP_PRBDF", "Dump Formatter", "/PRBDF.EXE", "", "/SYSTEM/PRB"},
        {"WP_PRBMSGF", "Message Log Formatter", "/MSGLOGF.EXE", "", "/SYSTEM/PRB"},
    };
    for (const auto &w : wants) {
        std::string e = Entry(w.id);
        EXPECT_EQ(Key(e, "Name"), w.name) << w.id;
        // Every word is quoted, and env hands the program its KQZROOT. Only PRB was written
        // without a suffix above, so the other programs are expected under their .EXE names.
        EXPECT_EQ(Key(e, "Exec"), "\"env\" \"KQZROOT=" + root + "\" \"" + zyr + w.program + "\"" + w.argument) << w.id;
        EXPECT_EQ(Key(e, "Path"), zyr + w.path) << w.id;
        EXPECT_EQ(Key(e, "Categories"), "X-WP_KELVO2;") << w.id;
    }
    std::string folder = Read(root + "/DESKTOP/desktop-directories/WP_KELVO2.directory");
    EXPECT_EQ(Key(folder, "Name"), "Kelvo");
    EXPECT_EQ(Key(folder, "Icon"), zyr + "/PRBFOLD.ICO");
    // The menu's category is what ties the entries to the folder: it must equal their Categories
    // value without the closing semicolon.
    EXPECT_NE(Read(root + "/DESKTOP/menus/applications-merged/WP_KELVO2.menu").find("<Category>X-WP_KELVO2</Category>"),
              std::string::npos);
}

TEST_F(ToolDesktop, FoldersFromTheToolsProfile)
{
    // The dump value is a folder and loses its trailing backslash; the log value names a file, so
    // its last part is dropped.
    ASSERT_TRUE(ti::WriteToolDesktop(Desktop(std::string("C:\\DUMPS\\"), std::string("C:\\LOGS\\ZYRMLOG.DAT"))));
    EXPECT_EQ(Key(Entry("WP_PRBDF"), "Path"), drive + "/DUMPS");
    EXPECT_EQ(Key(Entry("WP_PRBMSGF"), "Path"), drive + "/LOGS");
}

TEST_F(ToolDesktop, ASecondRunKeepsTheFolderAndReplacesThePrograms)
{
    ASSERT_TRUE(ti::WriteToolDesktop(Desktop()));
    const std::string folder = root + "/DESKTOP/desktop-directories/WP_KELVO2.directory";
    // A person renamed the folder and a program entry was changed.
    Write(folder, "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=My tools\nIcon=/elsewhere.png\n");
    Write(root + "/DESKTOP/applications/WP_PRB_ON.desktop", "[Desktop Entry]\nName=changed\n");
    ASSERT_TRUE(ti::WriteToolDesktop(Desktop()));
    std::string kept = Read(folder);
    EXPECT_EQ(Key(kept, "Name"), "My tools");
    // Only the name survives from the person's file: the icon is set again on each run.
    EXPECT_EQ(Key(kept, "Icon"), drive + "/ZYR/PRBFOLD.ICO");
    // Key sees the first match only, so a second Icon line left behind would show up just here.
    EXPECT_EQ(kept.find("/elsewhere.png"), std::string::npos);
    EXPECT_EQ(Key(Entry("WP_PRB_ON"), "Name"), "Start Kelvo");
}

TEST_F(ToolDesktop, EntriesAreValidOwnerOnlyAndInTheRoot)
{
    ASSERT_TRUE(ti::WriteToolDesktop(Desktop()));
    for (const auto &e : fs::directory_iterator(root)) {
        std::string n = e.path().filename().string();
        EXPECT_TRUE(n == "DESKTOP" || n == "DRIVES") << n;
    }
    std::vector<std::string> entries;
    for (const auto &e : fs::recursive_directory_iterator(root + "/DESKTOP")) {
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link is not judged by its target's mode.
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
        // The mask keeps the group and other bits: 0600 and 0700 give 0, while 0644 would give
        // 044.
        EXPECT_EQ(st.st_mode & 0077, 0u) << e.path();
        EXPECT_NE(e.path().extension(), ".new") << "nothing is left half written";
        if (e.path().extension() == ".desktop" || e.path().extension() == ".directory")
            entries.push_back(e.path().string());
    }
    // Six programs and one folder; the .menu file is not collected, as the validator is given
    // desktop entries only.
    ASSERT_EQ(entries.size(), 7u);
    // The skip comes after the checks above, so these still count where the validator is absent.
    if (system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup installs it)";
    std::string cmd = "desktop-file-validate";
    for (const auto &e : entries)
        cmd += " '" + e + "'";
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    for (char buf[512]; fgets(buf, sizeof buf, p);)
        said += buf;
    // pclose returns a wait status, not an exit code, hence the two macros.
    int rc = pclose(p);
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << said;
    EXPECT_EQ(said.find("error"), std::string::npos) << said;
}

} // namespace
