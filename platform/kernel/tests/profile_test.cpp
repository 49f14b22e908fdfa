/*
 * Profiles: a change touches only its own line and every other line comes
 * back as it was read; a write replaces the file whole and keeps what the
 * file's permissions say; a file that may not be read is never replaced.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "kqz/profile.h"

namespace {

namespace fs = std::filesystem;
using kqz::ProfileFile;
using kqz::ProfileStatus;
using kqz::ProfileText;

TEST(ProfileText, AChangeKeepsEveryOtherLineAsItWasRead)
{
    // Each case holds a text, one edit and the exact text expected. Comparing whole texts catches
    // a moved comment, a lost blank line or a changed line end as well as a wrong value.
    struct Case {
        const char *what;
        const char *before;
        std::function<void(ProfileText &)> change;
        const char *after;
    } cases[] = {
        {"nothing changed: only a line end is added at the end", "; note\n\n[A]\nk=v\nno equals sign\n[]\nx=1",
         [](ProfileText &) {}, "; note\n\n[A]\nk=v\nno equals sign\n[]\nx=1\n"},
        {"a value is replaced in its own line", "[A]\n# first\nk=old\n  spaced = kept \n",
         [](ProfileText &t) { t.Set("A", "k", "new"); }, "[A]\n# first\nk=new\n  spaced = kept \n"},
        {"a new key follows the application's last entry, before its comments",
         "[A]\nk=v\n; trailing comment\n\n[B]\nz=1\n", [](ProfileText &t) { t.Set("A", "n", "2"); },
         "[A]\nk=v\nn=2\n; trailing comment\n\n[B]\nz=1\n"},
        {"a new key of an application without entries follows its header", "[A]\n; only a comment\n",
         [](ProfileText &t) { t.Set("A", "k", "v"); }, "[A]\nk=v\n; only a comment\n"},
        {"a new application goes to the end", "top line\n[A]\nk=v", [](ProfileText &t) { t.Set("B", "k", "v"); },
         "top line\n[A]\nk=v\n[B]\nk=v\n"},
        {"new lines end as the first line does", "[A]\r\nk=v\r\n", [](ProfileText &t) { t.Set("B", "x", "y"); },
         "[A]\r\nk=v\r\n[B]\r\nx=y\r\n"},
        {"a replaced line keeps its own line end", "[A]\nk=v\r\n", [](ProfileText &t) { t.Set("A", "k", "w"); },
         "[A]\nk=w\r\n"},
        {"removing the last key removes a header with nothing else", "[A]\nk=v\n[B]\nz=1\n",
         [](ProfileText &t) { t.Remove("A", "k"); }, "[B]\nz=1\n"},
        {"removing the last key keeps a header that still heads a comment", "[A]\nk=v\n; mine\n",
         [](ProfileText &t) { t.Remove("A", "k"); }, "[A]\n; mine\n"},
        {"removing a key removes each of its entries", "[A]\nk=1\n[B]\nk=3\n[A]\nk=2\nj=0\n",
         [](ProfileText &t) { t.Remove("A", "k"); }, "[B]\nk=3\n[A]\nj=0\n"},
        {"removing an application removes each part of it whole", "x\n[A]\nk=1\n; c\n[B]\nz=1\n[A]\nj=2\n",
         [](ProfileText &t) { t.RemoveApplication("A"); }, "x\n[B]\nz=1\n"},
        {"a value may hold '=', '[' and ']'", "", [](ProfileText &t) { t.Set("A", "k", "[a=b]"); }, "[A]\nk=[a=b]\n"},
    };
    for (const Case &c : cases) {
        // Parsed afresh for each case, so no edit carries over into the next one.
        ProfileText t = ProfileText::Parse(c.before);
        c.change(t);
        EXPECT_EQ(t.Text(), c.after) << c.what;
        // What was written reads back the same.
        EXPECT_EQ(ProfileText::Parse(t.Text()).Text(), t.Text()) << c.what;
    }
}

TEST(ProfileText, QueriesAnswerTheFirstEntryAndListEachNameOnce)
{
    // The name A heads two parts, with k=1 in the first and k=3 in the second. The text also holds
    // an entry above the first header, a part without entries, an empty header and an entry whose
    // key is empty.
    const ProfileText t = ProfileText::Parse("k=before any application\n[A]\nk=1\nj=2\n[B]\nno entry\n[]\nh=x\n"
                                             "[C]\n=empty key\n[A]\nk=3\nl=4\n");
    EXPECT_EQ(t.Query("A", "k"), "1");
    // l stands only in the second [A] part, so a search must go on past the first part when it
    // does not find the key there.
    EXPECT_EQ(t.Query("A", "l"), "4");
    // An empty key can be queried, unlike an empty application name.
    EXPECT_EQ(t.Query("C", ""), "empty key");
    EXPECT_EQ(t.Query("a", "k"), std::nullopt) << "case counts";
    EXPECT_EQ(t.Query("", "h"), std::nullopt) << "a line under \"[]\" is no entry";
    EXPECT_EQ(t.Query("B", "no entry"), std::nullopt);
    // B is left out because its only line has no equals sign, and the entries above the first
    // header and under "[]" add no name.
    EXPECT_EQ(t.Applications(), (std::vector<std::string>{"A", "C"}));
    // Names come in the order they are first met, across both parts of A; the second k adds
    // nothing.
    EXPECT_EQ(t.Keys("A"), (std::vector<std::string>{"k", "j", "l"}));
    EXPECT_TRUE(t.Keys("B").empty());
}

TEST(ProfileText, AnEntryThatWouldNotReadBackIsRefusedAndChangesNothing)
{
    // The fields are std::string and two cases pass a length, because a NUL inside a literal would
    // otherwise end the text there. The pair "[k" and "v]" is harmless in each half, but joined it
    // gives the line "[k=v]", which reads as a header.
    struct Case {
        std::string app, key, value;
    } cases[] = {
        {"", "k", "v"},
        {"A\n", "k", "v"},
        {"A", "k=x", "v"},
        {"A", "k\r", "v"},
        {"A", "[k", "v]"},
        {"A", "k", "v\nw"},
        {"A", "k", "v\r"},
        {"A", "k", std::string("v\0w", 3)},
        {std::string("A\0", 2), "k", "v"},
    };
    // A and k already exist here, so a refused Set that had still touched the entry would show in
    // the text.
    const std::string before = "[A]\nk=v\n";
    for (const Case &c : cases) {
        ProfileText t = ProfileText::Parse(before);
        EXPECT_EQ(t.Set(c.app, c.key, c.value), ProfileStatus::BadEntry) << c.app << "/" << c.key << "/" << c.value;
        EXPECT_EQ(t.Text(), before);
    }
}

class ProfileFiles : public FreshRoot {
protected:
    // Gives a plain host path directly under the test's root, with no drive letter.
    std::string Host(const char *leaf) const { return root + "/" + leaf; }
    mode_t Mode(const std::string &path) const
    {
        struct stat st {};
        // The mask drops the file type and keeps the permission bits. A failed stat gives 0, which
        // matches none of the modes the tests expect.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(ProfileFiles, AWriteReplacesTheFileWholeAndKeepsItsPermissions)
{
    const std::string path = Host("PRB.INI");
    ProfileFile p;
    ASSERT_EQ(p.Open(path.c_str()), ProfileStatus::NotFound) << "a missing profile opens empty";
    ASSERT_EQ(p.Write("CFG", "ADP", "C:\\ZYR\\SYSTEM\\PRB\\"), ProfileStatus::Ok);
    EXPECT_EQ(Mode(path), 0600u) << "a new profile is owner-only";

    // The file is rewritten behind p, which has just written another ADP. The next Write must
    // start from what is on disk: ADP=old has to survive, not the path p wrote before.
    WriteHost(path, "; kept\n[CFG]\nADP=old\n");
    // Set by chmod because the umask does not apply to it, so the file surely starts with group
    // write on.
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The old file still exists while its replacement is made, so the two cannot share an inode
    // number.
    const ino_t before = st.st_ino;
    ASSERT_EQ(p.Write("CFG", "SDP", "x"), ProfileStatus::Ok);
    EXPECT_EQ(ReadHost(path), "; kept\n[CFG]\nADP=old\nSDP=x\n");
    EXPECT_EQ(Mode(path), 0644u) << "the write permission of the group is dropped, the rest kept";
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before) << "a new file was renamed into place";
    EXPECT_EQ(p.Query("CFG", "ADP"), "old");
    EXPECT_EQ(p.Keys("CFG"), (std::vector<std::string>{"ADP", "SDP"}));

    ASSERT_EQ(p.Delete("CFG", "ADP"), ProfileStatus::Ok);
    // SDP is still there after ADP is deleted, so the header remains until this call. The comment
    // stands above the header, belongs to no application and stays.
    ASSERT_EQ(p.DeleteApplication("CFG"), ProfileStatus::Ok);
    EXPECT_EQ(ReadHost(path), "; kept\n");
    EXPECT_TRUE(p.Applications().empty());
    for (const auto &e : fs::directory_iterator(root))
        EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << "left behind: " << e.path();
}

TEST_F(ProfileFiles, AReadOnlyProfileIsNotWrittenUntilItsAttributeIsCleared)
{
    const std::string path = Host("PRB.INI");
    WriteHost(path, "[CFG]\nADP=old\n");
    // A rename needs write permission on the folder, not on the file it replaces, so mode 0444
    // alone would not stop the write; Write has to answer ReadOnly itself.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ProfileFile p;
    ASSERT_EQ(p.Open(path.c_str()), ProfileStatus::Ok);
    EXPECT_EQ(p.Write("CFG", "ADP", "new"), ProfileStatus::ReadOnly);
    EXPECT_EQ(ReadHost(path), "[CFG]\nADP=old\n");

    // Cleared, written and given back its attribute, it stays read-only.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // The same object writes without a new Open, so the earlier refusal does not stick to it.
    ASSERT_EQ(p.Write("CFG", "ADP", "new"), ProfileStatus::Ok);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(ReadHost(path), "[CFG]\nADP=new\n");
    EXPECT_EQ(Mode(path), 0444u);
}

TEST_F(ProfileFiles, AFileThatMayNotBeReadIsNeverReplaced)
{
    // A plain blocking open of a FIFO for reading would wait for a writer, and none comes here.
    // The large file exceeds the bound by 7 bytes: 6 for the header line and "k=", 1 for the last
    // line end.
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
        ProfileStatus open;
    } cases[] = {
        {"a FIFO", [](const std::string &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ProfileStatus::NotRegular},
        {"a folder", [](const std::string &p) { fs::create_directory(p); }, ProfileStatus::NotRegular},
        {"a file beyond the bound",
         [](const std::string &p) { WriteHost(p, "[A]\nk=" + std::string(kqz::kProfileMaxBytes, 'x') + "\n"); },
         ProfileStatus::TooLarge},
    };
    const std::string path = Host("VPD.INI");
    for (const Case &c : cases) {
        // The cases share one path, and mkfifo fails on a name that is already taken.
        fs::remove_all(path);
        c.make(path);
        const auto type = fs::symlink_status(path).type();
        // Only a regular file has a size to compare; fs::file_size reports an error for a folder.
        const auto size = type == fs::file_type::regular ? fs::file_size(path) : 0;
        ProfileFile p;
        EXPECT_EQ(p.Open(path.c_str()), c.open) << c.what;
        EXPECT_FALSE(p.IsOpen()) << c.what;
        // The new text is small and valid, so the refusal can only come from what already stands
        // at the path.
        EXPECT_EQ(kqz::WriteProfile(path.c_str(), ProfileText::Parse("[HVPD]\nTID=1\n")), c.open) << c.what;
        EXPECT_EQ(fs::symlink_status(path).type(), type) << c.what;
        if (type == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(path), size) << c.what;
        }
    }

    // Nor is a profile made that could not be read back.
    fs::remove_all(path);
    ProfileText big;
    // Set takes the long value; the bound is applied when the text is written. With the path now
    // empty, TooLarge speaks of the new text alone.
    ASSERT_EQ(big.Set("A", "k", std::string(kqz::kProfileMaxBytes, 'x')), ProfileStatus::Ok);
    EXPECT_EQ(kqz::WriteProfile(path.c_str(), big), ProfileStatus::TooLarge);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(ProfileFiles, APathOfTheRootsDrivesStaysOnItsDrive)
{
    fs::create_directories(root + "/DRIVES/C/ZYR");
    // This folder lies beside DRIVES, inside the test's root but on no drive.
    fs::create_directories(root + "/outside");
    ProfileFile p;
    // The lower-case letter must find the folder named C.
    ASSERT_EQ(p.Open("c:\\ZYR\\VPD.INI"), ProfileStatus::NotFound);
    ASSERT_EQ(p.Write("HVPD", "TID", "WS1"), ProfileStatus::Ok);
    EXPECT_EQ(ReadHost(root + "/DRIVES/C/ZYR/VPD.INI"), "[HVPD]\nTID=WS1\n");

    // A link at the profile's name that leads off the drive is not followed.
    fs::create_symlink(root + "/outside/PRB.INI", root + "/DRIVES/C/ZYR/PRB.INI");
    WriteHost(root + "/outside/PRB.INI", "[CFG]\nADP=x\n");
    // The link's target exists and was just written, so the answer is about where the link leads,
    // not about a missing file.
    EXPECT_EQ(p.Open("C:\\ZYR\\PRB.INI"), ProfileStatus::Unreadable);
    EXPECT_EQ(kqz::WriteProfile("C:\\ZYR\\PRB.INI", ProfileText::Parse("[CFG]\nADP=y\n")), ProfileStatus::Unreadable);
    EXPECT_EQ(ReadHost(root + "/outside/PRB.INI"), "[CFG]\nADP=x\n");

    // Two steps up from ZYR leave the folder of drive C. The answer is Unreadable, not NotFound,
    // so the caller cannot take it for a profile yet to be made.
    EXPECT_EQ(p.Open("C:\\ZYR\\..\\..\\outside\\PRB.INI"), ProfileStatus::Unreadable);
    EXPECT_EQ(p.Open("Q:\\VPD.INI"), ProfileStatus::Unreadable) << "a drive the root does not have";
    // The drive exists but the folder does not: a write makes the file, never the folders above
    // it.
    EXPECT_EQ(kqz::WriteProfile("C:\\NOFOLDER\\VPD.INI", ProfileText::Parse("[A]\nk=v\n")), ProfileStatus::WriteFailed);
}

} // namespace
