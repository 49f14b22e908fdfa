// The mail engine over the system's VIM module: Maildir stores of two local
// users under a root of the test's own, a public and a private address
// book; a message sent by one user is delivered into the other's store and
// read back through the inbox, its note and attachments written into work
// files of a private work folder.
#include "mmint.h"
#include "mmtestfiles.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kqz::mmtest {
namespace {

namespace fs = std::filesystem;
using namespace kqz::mm;

void WriteOwnerOnly(const fs::path &p, const std::string &text)
{
    fs::create_directories(p.parent_path());
    {
        std::ofstream out(p, std::ios::binary);
        out << text;
    }
    ::chmod(p.c_str(), 0600);
}

// The provider's MIME library cannot be started again in a process once it
// was ended, so the messaging runs for the whole program, as it does for
// the client's life: one root, its stores emptied before each test.
class MailOverMaildir : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "2943=OK", 1);
        unsetenv(kOptsVariable);
        char tmpl[] = "/tmp/kqzmdXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ::chmod(root_.c_str(), 0700);
        setenv("KQZROOT", root_.c_str(), 1);
        for (const char *user : {"CLERK1", "KQZADMIN"})
            for (const char *sub : {"tmp", "new", "cur"}) {
                fs::create_directories(root_ / "MAIL" / user / sub);
                ::chmod((root_ / "MAIL" / user / sub).c_str(), 0700);
            }
        WriteOwnerOnly(root_ / "KQZVIM.INI", "[Provider]\nDomain=kqz.local\nAddressBooks=VIM\n"
                                             "[Stores]\nCLERK1=MAIL\\CLERK1\nKQZADMIN=MAIL\\KQZADMIN\n"
                                             "[Local]\nUsers=CLERK1 KQZADMIN\n");
        WriteOwnerOnly(root_ / "VIM" / "PUBLIC.ADR", "clerk1@kqz.local Clerk One\nkqzadmin@kqz.local Administrator\n");
        WriteOwnerOnly(root_ / "VIM" / "KQZADMIN.ADR", "clerk1@kqz.local Private Clerk\nx;y@kqz.local\n");
        char fail[65] = {};
        DosLoadModule(fail, sizeof fail, "KQZOAR", &resource_);
    }
    static void TearDownTestSuite()
    {
        MM_LogoffMailSystem();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void SetUp() override
    {
        unsetenv(kOptsVariable);
        setenv(VIM_USER_ENV, "KQZADMIN", 1);
        for (const char *user : {"CLERK1", "KQZADMIN"})
            for (const char *sub : {"new", "cur"})
                for (const auto &e : fs::directory_iterator(root_ / "MAIL" / user / sub))
                    fs::remove(e.path());
        ForgetNames();
    }
    void Start()
    {
        ASSERT_EQ(MM_InitMailEnvironment(), kRcOk);
        ASSERT_EQ(MM_MailInitialized(), 1u) << "the VIM module did not start";
        ASSERT_EQ(MM_LogonToVIM(TheVimInfo(), 0, nullptr), kRcOk);
    }
    static size_t Delivered(const char *user)
    {
        size_t n = 0;
        for (const auto &e : fs::directory_iterator(root_ / "MAIL" / user / "new"))
            n += e.is_regular_file();
        return n;
    }

    static inline fs::path root_;
    static inline HMODULE resource_ = 0;
};

// The system's provider: its name is not ZENTAB, it needs no logon field
// for a user with a store, and its public book gives the names.
TEST_F(MailOverMaildir, ProviderAndPublicNames)
{
    Start();
    EXPECT_STREQ(TheVimInfo()->providerName, VIM_PROVIDER_NAME);
    EXPECT_EQ(Binding().providerIsZentab, 0u);
    EXPECT_EQ(TheVimInfo()->session, 0u);
    EXPECT_EQ(RecipientSeparator(), ',');
    ASSERT_EQ(MM_GetNumOfNames(), 2);
    EXPECT_STREQ(MM_GetAddressForName("Clerk One"), "clerk1@kqz.local");
    EXPECT_STREQ(MM_GetAddressForName("Administrator"), "kqzadmin@kqz.local");
}

// PRIVATEADDRBOOK after other words selects the user's own book; an entry
// without a display name is listed by its address, and its ";" makes the
// separator "," still (the first free one).
TEST_F(MailOverMaildir, PrivateBookByTheOptionsWord)
{
    setenv(kOptsVariable, "NOSPLASH PRIVATEADDRBOOK", 1);
    Start();
    EXPECT_EQ(RecipientSeparator(), ',');
    ASSERT_EQ(MM_GetNumOfNames(), 2);
    EXPECT_STREQ(MM_GetAddressForName("Private Clerk"), "clerk1@kqz.local");
    EXPECT_STREQ(MM_GetAddressForName("x;y@kqz.local"), "x;y@kqz.local");
}

// A message to CLERK1 reaches CLERK1's store; read back as CLERK1 it has
// the subject, priority and note as sent (line feeds kept) and its
// attachment under its own name, written into a work file of a private
// folder, which goes with everything in it.
TEST_F(MailOverMaildir, SentMessageIsReceivedWhole)
{
    Start();
    WorkFolder outgoing;
    ASSERT_EQ(outgoing.Make(), kRcOk);
    const std::string part = outgoing.Path() + "ABCDEB01.TIF";
    {
        std::ofstream(Host(part), std::ios::binary) << std::string("II*\0tiff", 8);
    }
    const char *files[] = {part.c_str()};
    const std::string subject = "Gr\xc3\xbc\xc3\x9f"
                                "e aus K\xc3\xb6ln";
    ASSERT_EQ(
        MM_SendVIMNote(0, TheVimInfo(), "line one\nline two", subject, VIM_PRIORITY_HIGH, "CLERK1  ", "", 1, files),
        kRcOk);
    EXPECT_EQ(Delivered("CLERK1"), 1u);

    setenv(VIM_USER_ENV, "CLERK1", 1);
    VIMMSGCONT inbox = 0;
    ASSERT_EQ(MM_OpenMessageContainer(TheVimInfo(), nullptr, &inbox), kRcOk);
    MessageRecord *records = nullptr;
    USHORT count = 0;
    ASSERT_EQ(MM_QueryVIMMessages(0, resource_, TheVimInfo(), inbox, 1, &records, &count), kRcOk);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(records[0].text, subject.c_str());
    EXPECT_NE(std::string(records[0].sender).find("kqzadmin"), std::string::npos) << records[0].sender;
    EXPECT_STREQ(records[0].priorityText, LoadText(resource_, kStrPriority2).c_str());
    EXPECT_EQ(records[0].unread, 1u);

    WorkFolder incoming;
    ASSERT_EQ(incoming.Make(), kRcOk);
    ASSERT_EQ(MM_ExtractMsgFiles(0, resource_, 0, TheVimInfo(), inbox, &records[0], incoming.Path().c_str()), kRcOk);
    ASSERT_NE(records[0].noteFile, nullptr);
    EXPECT_EQ(std::string(records[0].noteFile), incoming.Path() + "00000000.000");
    const std::string note = Slurp(Host(records[0].noteFile));
    EXPECT_NE(note.find("\n\n\nline one\nline two"), std::string::npos) << note;
    ASSERT_EQ(records[0].attachCount, 1);
    EXPECT_STREQ(records[0].attachments->name, "ABCDEB01.TIF");
    EXPECT_EQ(std::string(records[0].attachments->workFile), incoming.Path() + "00000001.000");
    EXPECT_EQ(Slurp(Host(records[0].attachments->workFile)), std::string("II*\0tiff", 8));

    // Read once, the message is no longer unread; removed, it is gone.
    FreeMessages(records, count);
    ASSERT_EQ(MM_QueryVIMMessages(0, resource_, TheVimInfo(), inbox, 1, &records, &count), kRcOk);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(MM_QueryVIMMessages(0, resource_, TheVimInfo(), inbox, 0, &records, &count), kRcOk);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(MM_RemoveVIMMessage(TheVimInfo(), inbox, &records[0]), kRcOk);
    FreeMessages(records, count);
    ASSERT_EQ(MM_QueryVIMMessages(0, resource_, TheVimInfo(), inbox, 0, &records, &count), kRcOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(MM_CloseMessageContainer(TheVimInfo(), inbox), kRcOk);

    const std::string folder = Host(incoming.Path());
    incoming.Remove();
    EXPECT_FALSE(fs::exists(folder));
}

// A message to oneself, which the provider refuses with its general
// failure, is reported as 6981, and nothing is delivered; an unknown name
// without an SMTP server is 2942.
TEST_F(MailOverMaildir, RefusedSends)
{
    Start();
    std::strcpy(Binding().logonName, "KQZADMIN");
    EXPECT_EQ(MM_SendVIMNote(0, TheVimInfo(), "n", "s", 1, "kqzadmin", "", 0, nullptr), kRcSentToSelf);
    EXPECT_EQ(Delivered("KQZADMIN"), 0u);
    EXPECT_EQ(MM_SendVIMNote(0, TheVimInfo(), "n", "s", 1, "nobody", "", 0, nullptr), kRcUnknownRecipient);
    EXPECT_EQ(Delivered("CLERK1"), 0u);
}

// Messaging ended with the client's logoff starts again in the same
// process: the module's message library stays as it was registered.
TEST_F(MailOverMaildir, MessagingStartsAgainAfterItsEnd)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Start();
        EXPECT_EQ(MM_SendVIMNote(0, TheVimInfo(), "n", "again", 1, "CLERK1", "", 0, nullptr), kRcOk);
        EXPECT_EQ(Delivered("CLERK1"), static_cast<size_t>(round + 1));
        MM_LogoffMailSystem();
        EXPECT_EQ(MM_MailInitialized(), 0u);
    }
}

} // namespace
} // namespace kqz::mmtest
