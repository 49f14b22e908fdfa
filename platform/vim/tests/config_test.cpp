// The provider's readers: names, settings, address books, installation files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"
#include "vimcore.h"

using namespace kqz::vim;

// A name is reduced to what follows its last slash or backslash, so "C:\\WORK\\x\\invoice.tif"
// gives "invoice.tif". When nothing usable is left, as after a trailing slash or for "." and "..",
// the fallback given as second argument is returned. Control characters, colons and bytes that are
// not valid UTF-8 each become an underscore, while well-formed multi-byte letters stay.
TEST(VimNames, AttachmentNamesAreOnlyNames)
{
    // The literals are split after a hex escape because such an escape takes in each hex digit
    // that follows it: "\x01b" in one piece would be the single byte 0x1b, not 0x01 and a "b".
    struct Case {
        const char *given, *expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\WORK\\x\\invoice.tif", "invoice.tif"},
        {"/absolute/path/", "ATTACH.DAT"},
        {"..", "ATTACH.DAT"},
        {".", "ATTACH.DAT"},
        {"", "ATTACH.DAT"},
        {"a\x01"
         "b\x7f"
         "c.txt",
         "a_b_c.txt"},
        {"evil:stream.txt", "evil_stream.txt"},
        {"line\nbreak.txt", "line_break.txt"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e.txt",
         "Gr\xc3\xbc\xc3\x9f"
         "e.txt"},
        {"bad\xff"
         "utf8",
         "bad_utf8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeAttachmentName(c.given, "ATTACH.DAT", 255), c.expected) << c.given;
    // Cut on a character boundary, never inside one.
    const std::string longName = std::string(254, 'a') + "\xc3\xbc" + "z";
    // The name is 254 + 2 + 1 = 257 bytes long and the limit of 255 falls between the two bytes of
    // the umlaut, so the whole letter goes and 254 bytes remain.
    const std::string cut = SafeAttachmentName(longName, "X", 255);
    EXPECT_EQ(cut, std::string(254, 'a'));
}

// Each control character becomes one blank, so a CR LF pair leaves two and the text keeps its
// length. A lead byte without its continuation, as 0xc3 before "(", turns into an underscore and
// the character after it is kept.
TEST(VimNames, HeaderTextBecomesOneLine)
{
    struct Case {
        const char *given, *expected;
    } cases[] = {
        {"Invoice 2023/05", "Invoice 2023/05"}, {"tab\there", "tab here"}, {"two\r\nlines", "two  lines"},
        {"M\xc3\xa4rz", "M\xc3\xa4rz"},         {"bad\xc3(", "bad_("},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CleanText(c.given), c.expected) << c.given;
}

TEST(VimNames, AddressesAndUserIds)
{
    // The two flags are the expected results of ValidAddress and ValidUserId for the same text. In
    // this table each user id is also an address, but not the reverse: a dot or an "@" rules out a
    // user id.
    struct Case {
        const char *text;
        bool address, userId;
    } cases[] = {
        {"CLERK1", true, true},
        {"clerk1@kqz.local", true, false},
        {"a,b;c|d+e@host", true, false},
        {"two@at@signs", false, false},
        {"@host", false, false},
        {"user@", false, false},
        {"with blank@host", false, false},
        {"<x@y>", false, false},
        {"", false, false},
        {"ctl\r\n@host", false, false},
        {"UPPER_lower-09$#", true, true},
        {"dot.ted", true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ValidAddress(c.text), c.address) << c.text;
        EXPECT_EQ(ValidUserId(c.text), c.userId) << c.text;
    }
    // Length counts as well as the characters: 33 permitted letters are still refused.
    EXPECT_FALSE(ValidUserId(std::string(33, 'A')));
}

// A bad entry costs only itself. It adds one problem and leaves the field at its default, while
// the entries around it still take effect.
TEST(VimSettings, EntriesCheckedAndBadOnesSkipped)
{
    // The text mixes good and bad entries in each section but the last: two of the four stores are
    // usable, and the user list uses a comma, a blank and a semicolon as separators.
    const char *text = "[Stores]\n"
                       "CLERK1=MAIL\\CLERK1\n"
                       "kqzadmin=C:\\MAIL\\ADMIN\n"
                       "bad user=MAIL\\X\n"
                       "ESCAPE=MAIL\\..\\..\\etc\n"
                       "[Local]\n"
                       "Users=CLERK1, kqzadmin;no/good\n"
                       "[Provider]\n"
                       "Domain=kqz.test\n"
                       "AddressBooks=..\n"
                       "[SMTP]\n"
                       "Server=127.0.0.1\n"
                       "Port=70000\n"
                       "TLS=maybe\n"
                       "Auth=1\n";
    std::vector<std::string> problems;
    // ParseSettings appends to the list it is given, so the count checked below depends on the
    // list starting empty.
    const Settings s = ParseSettings(text, problems);
    EXPECT_EQ(s.stores.size(), 2u);
    EXPECT_EQ(s.stores.at("CLERK1"), "MAIL\\CLERK1");
    // User ids are stored in upper case whatever the file says, so lookups must use "KQZADMIN".
    // The path keeps its spelling.
    EXPECT_EQ(s.stores.at("KQZADMIN"), "C:\\MAIL\\ADMIN");
    EXPECT_EQ(s.localUsers, (std::set<std::string>{"CLERK1", "KQZADMIN"}));
    EXPECT_EQ(s.domain, "kqz.test");
    EXPECT_EQ(s.bookFolder, "VIM");
    EXPECT_EQ(s.smtpServer, "127.0.0.1");
    // 70000 is above 65535, the highest TCP port, so the default of 25 stays instead of a number
    // cut to 16 bits.
    EXPECT_EQ(s.smtpPort, 25);
    EXPECT_FALSE(s.smtpTls);
    EXPECT_TRUE(s.smtpAuth);
    // bad user, escaping store, bad local id, bad folder, bad port, bad TLS.
    EXPECT_EQ(problems.size(), 6u);
    // The address of a user is the id in lower case joined to the configured domain.
    EXPECT_EQ(s.AddressOf("CLERK1"), "clerk1@kqz.test");
    // The way back ignores case in both halves and also takes a bare id. A foreign domain gives no
    // user even when the part before the "@" matches one.
    EXPECT_EQ(s.LocalUser("Clerk1@KQZ.test"), std::optional<std::string>("CLERK1"));
    EXPECT_EQ(s.LocalUser("clerk1"), std::optional<std::string>("CLERK1"));
    EXPECT_EQ(s.LocalUser("clerk1@elsewhere"), std::nullopt);
}

TEST(VimAddressBook, EntriesCheckedAndBadOnesSkipped)
{
    // Nine lines give four entries and three problems: the remark and the blank line are passed
    // over silently. The address ends at the first blank or tab, the rest is the display name with
    // outer blanks trimmed, and that name may be missing. A name of 64 bytes is refused, not cut.
    const std::string text = "# the public book\n"
                             "\n"
                             "clerk1@kqz.test   Clerk One  \n"
                             "KQZADMIN\tAdministrator\n"
                             "noname@kqz.test\n"
                             "two@at@signs Bad\n"
                             "ok@kqz.test " +
                             std::string(64, 'n') +
                             "\n"
                             "ctl@kqz.test Bad\x01Name\n"
                             "a,b;c@kqz.test Separators\r\n";
    std::vector<std::string> problems;
    const auto entries = ParseAddressBook(text, problems);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].address, "clerk1@kqz.test");
    EXPECT_EQ(entries[0].display, "Clerk One");
    EXPECT_EQ(entries[1].address, "KQZADMIN");
    EXPECT_EQ(entries[1].display, "Administrator");
    EXPECT_EQ(entries[2].display, "");
    EXPECT_EQ(entries[3].address, "a,b;c@kqz.test");
    ASSERT_EQ(problems.size(), 3u);
    // Remarks and blank lines count in the number reported, so it matches what an editor shows:
    // "two@at@signs" stands on the sixth line though it would be only the fourth entry.
    EXPECT_NE(problems[0].find("line 6"), std::string::npos);
}

class VimFiles : public FreshRoot {};

TEST_F(VimFiles, InstallationFilesMustBeRegularOwnerOnlyAndBounded)
{
    // Each refused file breaks a single rule, so that a refusal can be tied to it: the second has
    // the wrong mode, the FIFO is owner-only but no regular file, and the big one is a single byte
    // over the limit.
    const std::string good = root + "/good.INI", open = root + "/open.INI", fifo = root + "/fifo.INI",
                      big = root + "/big.INI";
    WriteHost(good, "[SMTP]\nServer=x\n");
    // Modes are set explicitly so that the outcome does not depend on how WriteHost creates a file
    // or on the umask.
    chmod(good.c_str(), 0600);
    WriteHost(open, "[SMTP]\nServer=x\n");
    chmod(open.c_str(), 0644);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteHost(big, std::string(kSettingsMaxBytes + 1, '#'));
    chmod(big.c_str(), 0600);
    struct Case {
        std::string path;
        FileRead expected;
    } cases[] = {
        {good, FileRead::Ok},      {open, FileRead::Refused},
        {fifo, FileRead::Refused}, // never waits for a writer
        {big, FileRead::Refused},  {root + "/missing.INI", FileRead::Missing},
        {root, FileRead::Refused},
    };
    for (const auto &c : cases) {
        std::string text, why;
        EXPECT_EQ(ReadOwnerOnlyFile(c.path, kSettingsMaxBytes, text, why), c.expected) << c.path << " " << why;
    }
    Settings s;
    std::string why;
    EXPECT_EQ(ReadSettings(good, s, why), FileRead::Ok);
    EXPECT_EQ(s.smtpServer, "x");
}

class VimStore : public FreshRoot {};

TEST_F(VimStore, FullDiskLeavesNoMessageBehind)
{
    // Linux fails each write to /dev/full with ENOSPC, which gives a full disk without filling
    // one.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    WriteHost(root + "/part.dat", std::string(100000, 'x'));
    Outgoing msg;
    msg.from = "a@kqz.test";
    msg.to = {"b@kqz.test"};
    msg.subject = "s";
    msg.note = "n";
    // The files and names lists run in parallel: each attachment's path has its shown name at the
    // same index.
    msg.files = {root + "/part.dat"};
    msg.names = {"part.dat"};
    EXPECT_EQ(WriteMessage(msg, full), WriteResult::DiskFull);
    const int in = ::open((root + "/part.dat").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(CopyFd(in, full), WriteResult::DiskFull);
    ::close(in);
    ::close(full);
    // A file that cannot be read is no full disk.
    msg.files = {root + "/missing.dat"};
    // /dev/null takes whatever is written, so the failure below can come only from the missing
    // source file.
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(WriteMessage(msg, sink), WriteResult::Failed);
    ::close(sink);

    // A delivery that fills the disk half-way leaves nothing in tmp or new.
    const std::string box = root + "/MAIL/U";
    EXPECT_EQ(Deliver(box,
                      [](int fd) {
                          (void)WriteAll(fd, "half", 4);
                          return WriteResult::DiskFull;
                      }),
              WriteResult::DiskFull);
    // is_empty throws for a folder that does not exist, so this also shows that the failed
    // delivery had set up all three folders.
    for (const char *sub : {"/tmp", "/new", "/cur"})
        EXPECT_TRUE(std::filesystem::is_empty(box + sub)) << sub;
    EXPECT_EQ(Deliver(box, [](int fd) { return WriteAll(fd, "whole\n", 6); }), WriteResult::Ok);
    const auto listed = ListMaildir(box);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].unread);
    EXPECT_EQ(ReadHost(listed[0].path), "whole\n");
    EXPECT_TRUE(std::filesystem::is_empty(box + "/tmp"));
    struct stat st;
    ASSERT_EQ(::stat(listed[0].path.c_str(), &st), 0);
    // The mask leaves the permission bits alone, without the file type: a delivered message is
    // readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A Maildir file name is a unique key, optionally followed by ":2," and flag letters. The key
// stays the same when the flags change, which lets a message be found again after it moved from
// new to cur.
TEST_F(VimStore, SeenFlagsAndUniqueNames)
{
    const std::string box = root + "/MAIL/V";
    // The folders must exist before the files are placed in them by hand.
    ASSERT_TRUE(MakeMaildir(box));
    WriteHost(box + "/new/100.a.host", "1");
    WriteHost(box + "/cur/101.b.host:2,F", "2");
    WriteHost(box + "/cur/102.c.host:2,RS", "3");
    WriteHost(box + "/cur/.hidden", "x");
    auto listed = ListMaildir(box);
    ASSERT_EQ(listed.size(), 3u);
    std::map<std::string, bool> unread;
    for (const auto &m : listed)
        unread[m.key] = m.unread;
    // Being in cur does not make a message read; the S flag does. So "101.b.host:2,F" is still
    // unread, and the dot file is not listed at all.
    EXPECT_EQ(unread, (std::map<std::string, bool>{{"100.a.host", true}, {"101.b.host", true}, {"102.c.host", false}}));
    // Marking moves a message out of new and adds S in alphabetical order, F becoming FS. A
    // message that has S already keeps its name.
    for (auto &m : listed)
        EXPECT_TRUE(MarkSeen(box, m));
    EXPECT_TRUE(std::filesystem::exists(box + "/cur/100.a.host:2,S"));
    EXPECT_TRUE(std::filesystem::exists(box + "/cur/101.b.host:2,FS"));
    EXPECT_TRUE(std::filesystem::exists(box + "/cur/102.c.host:2,RS"));
    EXPECT_TRUE(std::filesystem::is_empty(box + "/new"));
    ASSERT_TRUE(FindInMaildir(box, "101.b.host"));
    EXPECT_FALSE(FindInMaildir(box, "gone"));

    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        const std::string n = UniqueName();
        // A slash would leave the folder and a colon would be taken for the start of the flags, so
        // neither may occur in a key.
        EXPECT_EQ(n.find_first_of("/:"), std::string::npos) << n;
        names.insert(n);
    }
    EXPECT_EQ(names.size(), 1000u);
}
