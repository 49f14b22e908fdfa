// The mail manager's messaging engine over the tests' VIM module (testvim.h)
// under a root of the test's own, offscreen: the binding's start, logon and
// status mapping, the address-book names and the separator, sending,
// reading the inbox and writing a message's work files, the VIM thread's
// start and end, and the utilities.
#include "mmint.h"
#include "mmtestfiles.h"
#include "testvim.h"

#include "windowthread.h"

#include "kqzaumem.h"
#include "kqzautrace.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/win_driver.h"
#include "kqz/win_mle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace kqz::mm {

// What the windows and work would do, as far as the engine's tests need:
// the inbox read into the request, and the work files deleted.
ULONG MM_RefreshMessagesCnr(HWND, ULONG, MailRequest *request)
{
    if (!request || !request->inbox)
        return kRcNotInitialised;
    MM_FreeMsgList(request);
    return MM_QueryVIMMessages(0, 0, TheVimInfo(), request->inbox->container, request->unreadFilter,
                               &request->inbox->messages, &request->inbox->count);
}

ULONG MM_RefreshAttachmentsCnr(HWND, ULONG, MailRequest *, ReceiveRecord *)
{
    return kRcOk;
}

ULONG MM_DeleteSelectedMessages(HWND, ULONG, MailRequest *)
{
    return kRcOk;
}

void MM_DeleteWorkingFiles(HWND owner, char **files, USHORT count)
{
    for (USHORT i = 0; i < count && files; ++i) {
        EU_DosDelete(owner, files[i]);
        DA_FREE(files[i]);
    }
    if (files)
        DA_FREE(files);
}

} // namespace kqz::mm

namespace kqz::mmtest {
namespace {

namespace fs = std::filesystem;
using namespace kqz::mm;

bool WaitFor(const std::function<bool()> &done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
        usleep(1000);
    }
    return true;
}

// ---- without VIM --------------------------------------------------------------

// Every listed status maps to its result, on the low 16 bits; any other is 6975.
TEST(MailStatusMapping, ListedStatusesAndTheRest)
{
    struct Case {
        VIMSTATUS status;
        ULONG result;
    };
    const Case cases[] = {
        {VIMSTS_SUCCESS, kRcOk},
        {VIMSTS_INSUFFICIENT_MEMORY, kRcNoMemory},
        {VIMSTS_NOT_INITIALIZED, kRcVimNotLoaded},
        {VIMSTS_INVALID_PASSWORD, kRcInvalidPassword},
        {VIMSTS_RECIPIENT_REFUSED, kRcRecipientRefused},
        {VIMSTS_RECIPIENT_AMBIGUOUS, kRcRecipientRefused},
        {VIMSTS_NO_ADDRESS, kRcRecipientRefused},
        {VIMSTS_NO_RECIPIENTS, kRcUnknownRecipient},
        {VIMSTS_INVALID_OBJECT, kRcVimFailed},
        {VIMSTS_NAME_NOT_FOUND, kRcVimFailed},
        {VIMSTS_NO_MORE, kRcVimFailed},
        {VIMSTS_FAILURE, kRcVimFailed},
        {0x10000u | VIMSTS_INVALID_PASSWORD, kRcInvalidPassword}, // the high bits are not the status
        {0x10000u, kRcOk},
        {259, kRcVimFailed},
        {260, kRcVimFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(MapVimStatus(c.status), c.result);
        EXPECT_EQ(MM_MapVIMError(0, c.status), c.result);
    }
}

// Recipient fields split into exactly their names: runs of separators count
// as one, leading and trailing blanks go, names keep their inner blanks.
TEST(MailRecipients, SplitYieldsExactlyTheNames)
{
    struct Case {
        const char *field;
        char sep;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Ann Smith; ;Bob   ", ';', {"Ann Smith", "Bob"}},
        {"CLERK1", ',', {"CLERK1"}},
        {"", ',', {}},
        {" ,, ,", ',', {}},
        {"a|b||c ", '|', {"a", "b", "c"}},
        {"x,y", ';', {"x,y"}}, // another character is part of the name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(SplitRecipients(c.field, c.sep), c.names);
    }
}

// Growing keeps the old elements and zero-fills the new ones.
TEST(MailArrays, GrowthKeepsOldElementsAndZeroFillsTheRest)
{
    void *array = nullptr;
    ASSERT_EQ(MM_ReallocBuffer(0, 100, sizeof(uint32_t), &array), kRcOk);
    auto *a = static_cast<uint32_t *>(array);
    for (uint32_t i = 0; i < 100; ++i)
        a[i] = i + 1;
    ASSERT_EQ(MM_ReallocBuffer(100, 200, sizeof(uint32_t), &array), kRcOk);
    a = static_cast<uint32_t *>(array);
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(a[i], i + 1);
    for (uint32_t i = 100; i < 200; ++i)
        ASSERT_EQ(a[i], 0u);
    DA_FREE(array);
}

// ---- over the tests' VIM module -----------------------------------------------

class MailEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "2943=OK 6976=OK 6982=OK 6979=OK 6983=OK", 1);
        unsetenv(kOptsVariable);
        char tmpl[] = "/tmp/kqzmmXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("KQZROOT", root_.c_str(), 1);
        fs::create_directories(root_ / "DLL");
        InstallModule();
        LoadScript();
        script_->Reset();
        char fail[65] = {};
        DosLoadModule(fail, sizeof fail, "KQZOAR", &resource_);
    }
    void TearDown() override
    {
        MM_LogoffMailSystem();
        if (module_)
            DosFreeModule(module_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void LoadScript()
    {
        ASSERT_EQ(DosLoadModule(nullptr, 0, VIM_MODULE, &module_), NO_ERROR);
        PFN pfn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(module_, 0, kScriptEntry, &pfn), NO_ERROR);
        script_ = reinterpret_cast<PFNTESTVIMSCRIPT>(reinterpret_cast<void (*)()>(pfn))();
    }
    void InstallModule()
    {
        fs::copy_file(KQZOMM_TESTVIM, root_ / "DLL" / "VIM.so", fs::copy_options::overwrite_existing);
    }
    // Starts the messaging and waits until it answers.
    void Start()
    {
        ASSERT_EQ(MM_InitMailEnvironment(), kRcOk);
        ASSERT_EQ(MM_MailInitialized(), 1u);
        ASSERT_NE(TheVimInfo(), nullptr);
    }
    SentMessage Send(const std::string &to, const std::string &cc, ULONG *result)
    {
        *result = MM_SendVIMNote(0, TheVimInfo(), "note", "subject", 2, to, cc, 0, nullptr);
        std::lock_guard<std::mutex> hold(script_->lock);
        return script_->sent.empty() ? SentMessage{} : script_->sent.back();
    }

    fs::path root_;
    HMODULE module_ = 0, resource_ = 0;
    Script *script_ = nullptr;
};

// Two dialogs opening at once start one VIM thread, which initialises VIM once.
TEST_F(MailEngine, TwoStartsAtOnceStartOneThread)
{
    ULONG r1 = 1, r2 = 1;
    std::thread a([&] { r1 = MM_InitMailEnvironment(); });
    std::thread b([&] { r2 = MM_InitMailEnvironment(); });
    a.join();
    b.join();
    EXPECT_EQ(r1, kRcOk);
    EXPECT_EQ(r2, kRcOk);
    EXPECT_EQ(MM_MailInitialized(), 1u);
    EXPECT_EQ(script_->initialised.load(), 1);
    EXPECT_NE(VimObjectWindow(), 0u);
}

// A VIM module that cannot be loaded leaves the messaging not initialised:
// the start itself answers 0, every operation 6978, and the next start,
// once the module is there, tries again and succeeds. The end of the
// client ends VIM.
TEST_F(MailEngine, UnloadableModuleFailsAndALaterStartTriesAgain)
{
    DosFreeModule(module_);
    module_ = 0;
    script_ = nullptr;
    fs::remove(root_ / "DLL" / "VIM.so");
    {
        std::ofstream(root_ / "DLL" / "VIM.so") << "not a module";
    }
    EXPECT_EQ(MM_InitMailEnvironment(), kRcOk);
    EXPECT_EQ(MM_MailInitialized(), 0u);
    VimInfo info{};
    VIMMSGCONT cont = 0;
    EXPECT_EQ(MM_OpenMessageContainer(&info, nullptr, &cont), kRcNotInitialised);
    EXPECT_EQ(MM_LogonToVIM(&info, 0, nullptr), kRcNotInitialised);
    EXPECT_EQ(MM_TerminateVIM(&info), kRcOk);

    InstallModule();
    LoadScript();
    script_->Reset();
    Start();
    EXPECT_EQ(script_->initialised.load(), 1);
    MM_LogoffMailSystem();
    EXPECT_EQ(MM_MailInitialized(), 0u);
    EXPECT_EQ(script_->terminated.load(), 1);
    EXPECT_EQ(VimObjectWindow(), 0u);
}

// The ZENTAB flag follows the provider's name exactly, case and all.
TEST_F(MailEngine, ZentabFlagFollowsTheExactProviderName)
{
    struct Case {
        const char *provider;
        ULONG flag;
    };
    for (const Case &c : {Case{"ZENTAB", 1}, Case{"zentab", 0}, Case{VIM_PROVIDER_NAME, 0}}) {
        SCOPED_TRACE(c.provider);
        script_->provider = c.provider;
        Start();
        EXPECT_STREQ(TheVimInfo()->providerName, c.provider);
        EXPECT_EQ(Binding().providerIsZentab, c.flag);
        MM_LogoffMailSystem();
    }
}

// A provider that needs no logon field gets no dialog and no session, also
// when it has no default information (status 16: empty name and path).
TEST_F(MailEngine, NoLogonFieldNeededOpensNoSession)
{
    for (VIMSTATUS def : {VIMSTS_SUCCESS, VIMSTS_UNSUPPORTED}) {
        SCOPED_TRACE(def);
        script_->defaultInfoStatus = def;
        Start();
        EXPECT_EQ(MM_LogonToVIM(TheVimInfo(), 0, nullptr), kRcOk);
        EXPECT_EQ(TheVimInfo()->session, 0u);
        EXPECT_EQ(script_->sessionsOpened, 0);
        EXPECT_STREQ(Binding().logonName, def == VIMSTS_SUCCESS ? "CLERK1" : "");
        EXPECT_STREQ(Binding().logonPath, "");
        WDRVBOX boxes[4];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 4, &n);
        EXPECT_EQ(n, 0u);
        MM_LogoffMailSystem();
    }
    // A failing default-information query other than 16 is the result.
    script_->defaultInfoStatus = VIMSTS_FAILURE;
    Start();
    EXPECT_EQ(MM_LogonToVIM(TheVimInfo(), 0, nullptr), kRcVimFailed);
}

// The separator is the first of , ; | + that no address holds, else $; with
// no names it is ",". It exists once the names were asked for, whether or
// not anyone opened an address list.
TEST_F(MailEngine, SeparatorAvoidsEveryCharacterTheAddressesHold)
{
    struct Case {
        std::vector<std::string> addresses;
        char sep;
    };
    const Case cases[] = {
        {{"a@x", "b@y"}, ','},
        {{"last, first@x", "c;d@y"}, '|'},
        {{"a,b", "c;d", "e|f", "g+h"}, '$'},
        {{"a,b", "c;d|e"}, '+'},
        {{}, ','},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sep);
        script_->book.clear();
        for (const std::string &a : c.addresses)
            script_->book.push_back({a, "Name " + a, ""});
        Start();
        EXPECT_EQ(RecipientSeparator(), c.sep);
        EXPECT_EQ(MM_GetNumOfNames(), c.addresses.size());
        MM_LogoffMailSystem();
    }
}

// The private book is chosen by PRIVATEADDRBOOK anywhere in KQZ_DA_OPTS;
// a ZENTAB provider gets the empty book name and no second display part.
TEST_F(MailEngine, BookChoiceAndAttributes)
{
    struct Case {
        const char *opts;
        const char *provider;
        std::string book;
        std::vector<uint32_t> selectors;
    };
    const std::vector<uint32_t> plain = {VIMSEL_ENTRY_ADDRESS, VIMSEL_ENTRY_NAME, VIMSEL_ENTRY_NAME2};
    const Case cases[] = {
        {nullptr, "TESTVIM", VIM_PUBLIC, plain},
        {"TRACE PRIVATEADDRBOOK", "TESTVIM", VIM_PRIVATE, plain},
        {"TRACE", "TESTVIM", VIM_PUBLIC, plain},
        {"PRIVATEADDRBOOK", "ZENTAB", "", {VIMSEL_ENTRY_ADDRESS, VIMSEL_ENTRY_NAME_ALT}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opts ? c.opts : "(unset)");
        if (c.opts)
            setenv(kOptsVariable, c.opts, 1);
        else
            unsetenv(kOptsVariable);
        script_->provider = c.provider;
        script_->book = {{"a@x", "Ann", "Smith"}};
        Start();
        RecipientSeparator();
        EXPECT_EQ(script_->bookOpened, c.book);
        EXPECT_EQ(script_->bookSelectors, c.selectors);
        MM_LogoffMailSystem();
    }
}

// 1 025 entries grow the table from 1 024 to 2 048 pairs and every one is
// kept; an entry without a first display part is listed by its address, one
// with both parts as "first, second".
TEST_F(MailEngine, NameTableGrowsAndListsEveryEntry)
{
    for (int i = 0; i < 1025; ++i)
        script_->book.push_back(
            {"user" + std::to_string(i) + "@x", i == 3 ? "" : "U" + std::to_string(i), i == 4 ? "Four" : ""});
    Start();
    RecipientSeparator();
    ASSERT_EQ(MM_GetNumOfNames(), 1025);
    EXPECT_EQ(Names().capacity, 2048u);
    EXPECT_STREQ(Names().pairs[1024].display, "U1024");
    EXPECT_STREQ(Names().pairs[3].display, "user3@x");
    EXPECT_STREQ(Names().pairs[4].display, "U4, Four");
    EXPECT_STREQ(MM_GetAddressForName("U1024"), "user1024@x");
    EXPECT_EQ(MM_GetAddressForName("nobody"), nullptr);
}

// Sending: the recipients as split, no Cc from an empty field, a send
// answered 16 with the callback sent again without it, a refusal of a
// message to oneself (status 1) reported as 6981, an unknown name 2942 with
// the message discarded, and any other refusal mapped.
TEST_F(MailEngine, SendingRecipientsAndRefusals)
{
    script_->book = {{"a,b@x", "Ann", ""}}; // "," is taken: the separator is ";"
    Start();
    ASSERT_EQ(RecipientSeparator(), ';');
    std::strcpy(Binding().logonName, "CLERK1");
    ULONG r = 1;

    SentMessage m = Send("Ann; ;Bob   ", "", &r);
    EXPECT_EQ(r, kRcOk);
    EXPECT_EQ(m.to, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_TRUE(m.cc.empty());
    EXPECT_EQ(m.priority, 2);
    EXPECT_EQ(m.note, "note");
    EXPECT_EQ(m.subject, "subject");
    EXPECT_EQ(m.sendCalls, 1);
    EXPECT_TRUE(m.lastSendHadCallback);

    script_->firstSendStatus = VIMSTS_UNSUPPORTED;
    m = Send("Ann", "Cat", &r);
    EXPECT_EQ(r, kRcOk);
    EXPECT_EQ(m.sendCalls, 2);
    EXPECT_FALSE(m.lastSendHadCallback);
    EXPECT_EQ(m.cc, (std::vector<std::string>{"Cat"}));
    script_->firstSendStatus = VIMSTS_SUCCESS;

    struct Refusal {
        VIMSTATUS status;
        const char *to;
        ULONG result;
    };
    const Refusal refusals[] = {
        {VIMSTS_FAILURE, "clerk1", kRcSentToSelf},
        {VIMSTS_FAILURE, "Ann", kRcVimFailed},
        {VIMSTS_RECIPIENT_REFUSED, "Ann", kRcRecipientRefused},
        {VIMSTS_INVALID_OBJECT, "Ann", kRcVimFailed},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.status);
        script_->firstSendStatus = c.status;
        const size_t before = script_->sent.size();
        Send(c.to, "", &r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(script_->sent.size(), before);
    }
    script_->firstSendStatus = VIMSTS_SUCCESS;

    script_->unknownNames = {"Nobody"};
    const size_t before = script_->sent.size();
    Send("Ann;Nobody", "", &r);
    EXPECT_EQ(r, kRcUnknownRecipient);
    EXPECT_EQ(script_->sent.size(), before);
    EXPECT_EQ(script_->discarded, 1);
}

// Attachments: only full paths are attached, in order.
TEST_F(MailEngine, SendingAttachesTheWorkFilesByPath)
{
    Start();
    const char *files[] = {"\\WORK\\X\\A.TIF", "", "NOPATH.TXT", "\\WORK\\X\\B.TXT"};
    ASSERT_EQ(MM_SendVIMNote(0, TheVimInfo(), "", "", 0, "Ann", "", 4, files), kRcOk);
    ASSERT_EQ(script_->sent.size(), 1u);
    EXPECT_EQ(script_->sent[0].files, (std::vector<std::string>{"\\WORK\\X\\A.TIF", "\\WORK\\X\\B.TXT"}));
    EXPECT_EQ(script_->sent[0].note, "");
}

// An inbox of 1 500 messages is read in two enumerations into exactly 1 500
// records; a priority without a text gets an empty one, also after a
// message with a text; an empty inbox gives no records.
TEST_F(MailEngine, InboxIsReadWholeWithItsPriorityTexts)
{
    for (int i = 0; i < 1500; ++i) {
        InboxMessage m;
        m.sender = "S" + std::to_string(i);
        m.subject = "Subject " + std::to_string(i);
        m.priority = static_cast<uint16_t>(i == 0 ? 7 : i == 2 ? 9 : i % 3);
        m.unread = static_cast<uint16_t>(i % 2);
        script_->inbox.push_back(m);
    }
    Start();
    MessageRecord *records = nullptr;
    USHORT count = 0;
    ASSERT_EQ(MM_QueryVIMMessages(0, resource_, TheVimInfo(), 1, 0, &records, &count), kRcOk);
    ASSERT_EQ(count, 1500);
    EXPECT_EQ(script_->enumerations, 2);
    EXPECT_STREQ(records[1499].sender, "S1499");
    EXPECT_STREQ(records[1499].text, "Subject 1499");
    EXPECT_EQ(records[1].unread, 1u);
    EXPECT_EQ(records[4].unread, 0u);
    EXPECT_STREQ(records[0].priorityText, "");
    EXPECT_STREQ(records[1].priorityText, LoadText(resource_, kStrPriority1).c_str());
    EXPECT_STREQ(records[2].priorityText, "");
    EXPECT_EQ(records[5].received.year, 2027);
    EXPECT_EQ(records[5].received.month, 2);
    EXPECT_EQ(records[5].received.hours, 3);
    FreeMessages(records, count);

    script_->inbox.clear();
    records = reinterpret_cast<MessageRecord *>(1);
    ASSERT_EQ(MM_QueryVIMMessages(0, resource_, TheVimInfo(), 1, 0, &records, &count), kRcOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(records, nullptr);
}

class MailExtraction : public MailEngine {
protected:
    // Reads message 0 into the request's work folder: the result, and the record.
    ULONG Extract(MessageRecord *&records, USHORT &count)
    {
        EXPECT_EQ(work_.Make(), kRcOk);
        EXPECT_EQ(MM_QueryVIMMessages(0, resource_, TheVimInfo(), 1, 0, &records, &count), kRcOk);
        EXPECT_EQ(count, script_->inbox.size());
        return MM_ExtractMsgFiles(0, resource_, 0, TheVimInfo(), 1, &records[0], work_.Path().c_str());
    }
    std::string Header(const MessageRecord &m)
    {
        std::string h;
        struct L {
            USHORT label;
            std::string value;
        };
        for (const L &l : {L{kStrLabelRecipient, m.recipient}, L{kStrLabelSender, m.sender}, L{kStrLabelDate, ""},
                           L{kStrLabelTime, ""}, L{kStrLabelSubject, m.text}, L{kStrLabelPriority, m.priorityText}})
            h += LoadText(resource_, l.label) + " " + l.value + "\n";
        return h + "\n\n";
    }
    WorkFolder work_;
};

// The note file: six header lines and two empty lines, then the note (a
// note of 70 000 bytes whole) and a line end; without a note part the
// header alone, and the attachments are still read into their work files.
TEST_F(MailExtraction, NoteFileAndAttachments)
{
    struct Case {
        bool hasNote;
        std::string note;
    };
    for (const Case &c :
         {Case{false, ""}, Case{true, "first line\nsecond line"}, Case{true, std::string(70000, 'n')}}) {
        SCOPED_TRACE(c.note.size());
        script_->inbox = {InboxMessage{
            "ann@x", "Files", 1, 1, c.hasNote, c.note, 0, {{"ABCDEB01.TIF", "tiff bytes"}, {"OTHER.TXT", "other"}}}};
        Start();
        MessageRecord *records = nullptr;
        USHORT count = 0;
        ASSERT_EQ(Extract(records, count), kRcOk);
        const MessageRecord &m = records[0];
        ASSERT_NE(m.noteFile, nullptr);
        EXPECT_EQ(Slurp(Host(m.noteFile)), Header(m) + (c.hasNote ? c.note + "\n" : ""));
        ASSERT_EQ(m.attachCount, 2);
        EXPECT_STREQ(m.attachments->name, "ABCDEB01.TIF");
        EXPECT_EQ(Slurp(Host(m.attachments->workFile)), "tiff bytes");
        EXPECT_STREQ(m.attachments->next->name, "OTHER.TXT");
        EXPECT_EQ(Slurp(Host(m.attachments->next->workFile)), "other");
        EXPECT_EQ(m.attachments->next->next, nullptr);
        FreeMessages(records, count);
        work_.Remove();
        MM_LogoffMailSystem();
    }
}

// A note longer than announced is read on a second try with 20 000 more
// bytes; one that still does not fit gives 6975 and no attachment is read.
TEST_F(MailExtraction, NoteLongerThanAnnouncedIsTriedOnceMore)
{
    struct Case {
        size_t real;
        ULONG result;
    };
    for (const Case &c : {Case{25000, kRcOk}, Case{40000, kRcVimFailed}}) {
        SCOPED_TRACE(c.real);
        script_->inbox = {InboxMessage{"ann@x", "Long", 1, 1, true, std::string(c.real, 'x'), 10000, {{"A.TXT", "a"}}}};
        script_->noteBufferSizes.clear();
        Start();
        MessageRecord *records = nullptr;
        USHORT count = 0;
        EXPECT_EQ(Extract(records, count), c.result);
        EXPECT_EQ(script_->noteBufferSizes, (std::vector<uint32_t>{10000, 30000}));
        if (c.result == kRcOk) {
            EXPECT_EQ(Slurp(Host(records[0].noteFile)), Header(records[0]) + std::string(c.real, 'x') + "\n");
            EXPECT_EQ(records[0].attachCount, 1);
        } else {
            EXPECT_EQ(records[0].attachCount, 0);
        }
        FreeMessages(records, count);
        work_.Remove();
        MM_LogoffMailSystem();
    }
}

// A note in another code page than the client's is translated in pieces of
// at most 32 767 bytes: a character that grows in the translation still
// fits, and a UTF-8 character is never cut between two pieces.
TEST_F(MailExtraction, NoteTranslatedInPiecesKeepsEveryCharacter)
{
    struct Case {
        uint32_t provider, client;
        std::string unit, translated; // one character in each code page
    };
    const Case cases[] = {
        {850, VIM_CODEPAGE, "\xC4", "\xE2\x94\x80"}, // a box line: one byte becomes three
        {VIM_CODEPAGE, 850, "\xC3\xA9", "\x82"},     // e acute: two bytes become one
    };
    const uint32_t saved = aulCpList[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.provider);
        script_->codePage = c.provider;
        aulCpList[0] = c.client;
        std::string note, expected;
        while (note.size() < 70000) {
            note += c.unit;
            expected += c.translated;
        }
        script_->inbox = {InboxMessage{"ann@x", "", 1, 1, true, note, 0, {}}};
        Start();
        MessageRecord *records = nullptr;
        USHORT count = 0;
        EXPECT_EQ(Extract(records, count), kRcOk);
        ASSERT_NE(records[0].noteFile, nullptr);
        const std::string file = Slurp(Host(records[0].noteFile));
        const std::string header = Header(records[0]);
        ASSERT_GE(file.size(), header.size());
        EXPECT_TRUE(file.substr(header.size()) == expected + "\n") << file.size() - header.size();
        FreeMessages(records, count);
        work_.Remove();
        MM_LogoffMailSystem();
    }
    aulCpList[0] = saved;
}

// Work folders are owner-only, under the root's WORK folder, each its own,
// and go with their files; work files count in base 36 from 00000000.000.
TEST_F(MailEngine, WorkFoldersAndWorkFileNames)
{
    WorkFolder a, b;
    ASSERT_EQ(a.Make(), kRcOk);
    ASSERT_EQ(b.Make(), kRcOk);
    EXPECT_NE(a.Path(), b.Path());
    ASSERT_EQ(a.Path().rfind("\\WORK\\", 0), 0u);
    fs::path host = Host(a.Path());
    if (host.filename().empty())
        host = host.parent_path();
    EXPECT_EQ(host.parent_path(), root_ / "WORK");
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char path[kWorkPathSize] = {};
    ASSERT_EQ(MM_GenerateWorkFileName(0, a.Path().c_str(), path), kRcOk);
    EXPECT_EQ(std::string(path), a.Path() + "00000000.000");
    for (int i = 1; i <= 9; ++i)
        ASSERT_EQ(MM_GenerateWorkFileName(0, a.Path().c_str(), path), kRcOk);
    EXPECT_EQ(std::string(path), a.Path() + "00000009.000");
    ASSERT_EQ(MM_GenerateWorkFileName(0, a.Path().c_str(), path), kRcOk);
    EXPECT_EQ(std::string(path), a.Path() + "0000000A.000");
    EXPECT_TRUE(fs::exists(host / "0000000A.000"));

    // A folder that is not there gives no name and 4493.
    EXPECT_EQ(MM_GenerateWorkFileName(0, "\\WORK\\NOSUCH\\", path), kRcWorkFile);
    EXPECT_STREQ(path, "");

    a.Remove();
    EXPECT_FALSE(fs::exists(host));
    EXPECT_TRUE(fs::exists(Host(b.Path())));
}

// ---- the object window's protocol with a real send dialog -----------------

std::mutex g_replyLock;
std::vector<std::pair<ULONG, ULONG>> g_replies; // (message, parameter 1) the dialog was posted
rq::RequestHead *g_request = nullptr;

MRESULT TestSendDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        WinSetWindowPtr(hwnd, QWL_USER, PVOIDFROMMP(mp2));
        return MRFROMLONG(FALSE);
    }
    if (msg == kMsgSendMessageDone || msg == kMsgSendItemsDone || msg == kMsgUnknownRecipient) {
        std::lock_guard<std::mutex> hold(g_replyLock);
        g_replies.emplace_back(msg, LONGFROMMP(mp1));
        return MPVOID;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT AppProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class MailProtocol : public MailEngine {
protected:
    void SetUp() override
    {
        MailEngine::SetUp();
        if (HasFatalFailure())
            return;
        {
            std::lock_guard<std::mutex> hold(g_replyLock);
            g_replies.clear();
        }
        win_ = std::make_unique<kqz::wtest::WindowThread>("MmTestApp", AppProc);
        {
            SendTexts &t = Texts();
            std::lock_guard<std::mutex> hold(t.lock);
            for (int i = 0; i < 3; ++i)
                t.priority[i] = LoadText(resource_, static_cast<USHORT>(kStrPriority0 + i));
        }
        request_.resource = resource_;
        g_request = &request_;
    }
    void TearDown() override
    {
        if (dialog_)
            win_->Run([&] { WinDestroyWindow(dialog_); });
        win_.reset();
        MailEngine::TearDown();
    }
    void OpenDialog(ULONG templ)
    {
        win_->Run([&] {
            dialog_ = WinLoadDlg(HWND_DESKTOP, win_->Owner(), TestSendDlgProc, resource_, templ,
                                 static_cast<rq::RequestHead *>(&request_));
            WinShowWindow(dialog_, TRUE);
        });
        ASSERT_NE(dialog_, 0u);
    }
    // Types into a control as a person would.
    void Type(ULONG id, const char *keys)
    {
        HWND control = 0;
        ASSERT_EQ(WinDrvControl(dialog_, id, &control), NO_ERROR);
        ASSERT_EQ(WinDrvClick(control, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_EQ(WinDrvType(control, keys), NO_ERROR);
    }
    std::optional<ULONG> Reply(ULONG msg)
    {
        std::lock_guard<std::mutex> hold(g_replyLock);
        for (const auto &r : g_replies)
            if (r.first == msg)
                return r.second;
        return std::nullopt;
    }

    std::unique_ptr<kqz::wtest::WindowThread> win_;
    MailRequest request_;
    HWND dialog_ = 0;
};

// The message dialog's fields reach the send as typed: the note's line
// breaks as single line feeds, an empty Cc as no Cc recipient, the priority
// by its text; the reply carries the result.
TEST_F(MailProtocol, MessageDialogFieldsReachTheSend)
{
    Start();
    OpenDialog(kDlgSendMessage);
    Type(kIdTo, "CLERK1  ");
    Type(kIdMsgSubject, "Gr\xc3\xbc\xc3\x9f"
                        "e");
    Type(kIdMsgNote, "line one{Enter}line two");
    win_->Run([&] {
        WinSendDlgItemMsg(dialog_, kIdMsgPriority, LM_DELETEALL, MPVOID, MPVOID);
        for (int i = 0; i < 3; ++i)
            WinSendDlgItemMsg(dialog_, kIdMsgPriority, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                              MPFROMP(Texts().priority[i].c_str()));
        WinSendDlgItemMsg(dialog_, kIdMsgPriority, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
    });
    WinPostMsg(VimObjectWindow(), kMsgSendMessage, MPFROMHWND(dialog_), MPFROMLONG(kMsgSendMessageDone));
    ASSERT_TRUE(WaitFor([&] { return Reply(kMsgSendMessageDone).has_value(); }));
    EXPECT_EQ(*Reply(kMsgSendMessageDone), kRcOk);
    ASSERT_EQ(script_->sent.size(), 1u);
    const SentMessage &m = script_->sent[0];
    EXPECT_EQ(m.to, (std::vector<std::string>{"CLERK1"}));
    EXPECT_TRUE(m.cc.empty());
    EXPECT_EQ(m.subject, "Gr\xc3\xbc\xc3\x9f"
                         "e");
    EXPECT_EQ(m.note, "line one\nline two");
    EXPECT_EQ(m.priority, VIM_PRIORITY_HIGH);
}

// A refused name is reported with 6983 and the entry that holds it (To
// before Copy-to) gets the focus; a name in neither leaves it in Copy-to.
TEST_F(MailProtocol, UnknownRecipientIsShownInItsEntry)
{
    Start();
    OpenDialog(kDlgSendMessage);
    Type(kIdTo, "Ann;Zed");
    Type(kIdCc, "Nobody");
    struct Case {
        const char *name;
        ULONG entry;
    };
    for (const Case &c : {Case{"Nobody", kIdCc}, Case{"Zed", kIdTo}, Case{"Ghost", kIdCc}}) {
        SCOPED_TRACE(c.name);
        win_->Run([&] { WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog_, kIdMsgSubject)); });
        win_->Run([&] { EXPECT_EQ(MM_ShowUnknownRecipient(dialog_, c.name), 0u); });
        EXPECT_TRUE(WaitFor([&] { return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(dialog_, c.entry); }));
    }
}

// An items send after the close-now flag sends nothing, answers 0 and still
// deletes the work files; without the flag the files go with the message
// and are deleted after it.
TEST_F(MailProtocol, ItemsSendHonoursCloseNowAndDeletesTheWorkFiles)
{
    Start();
    OpenDialog(kDlgSendItems);
    Type(kIdTo, "CLERK1");
    for (ULONG closeNow : {1u, 0u}) {
        SCOPED_TRACE(closeNow);
        {
            std::lock_guard<std::mutex> hold(g_replyLock);
            g_replies.clear();
        }
        request_.closeNow = closeNow;
        WorkFolder work;
        ASSERT_EQ(work.Make(), kRcOk);
        char path[kWorkPathSize] = {};
        ASSERT_EQ(MM_GenerateWorkFileName(0, work.Path().c_str(), path), kRcOk);
        auto *block = static_cast<SendItemsBlock *>(DA_ALLOC(sizeof(SendItemsBlock)));
        block->files = static_cast<char **>(DA_ALLOC(sizeof(char *)));
        block->files[0] = static_cast<char *>(DA_ALLOC(kWorkPathSize));
        std::strcpy(block->files[0], path);
        block->count = 1;
        block->replyMsg = kMsgSendItemsDone;
        const size_t before = script_->sent.size();
        WinPostMsg(VimObjectWindow(), kMsgSendItems, MPFROMHWND(dialog_), MPFROMP(block));
        ASSERT_TRUE(WaitFor([&] { return Reply(kMsgSendItemsDone).has_value(); }));
        EXPECT_EQ(*Reply(kMsgSendItemsDone), kRcOk);
        EXPECT_EQ(script_->sent.size(), before + (closeNow ? 0 : 1));
        if (!closeNow) {
            EXPECT_EQ(script_->sent.back().files, (std::vector<std::string>{path}));
        }
        EXPECT_TRUE(WaitFor([&] { return !fs::exists(Host(path)); }));
    }
}

// Receiving through the object window: the start logs on, opens the inbox
// and reads it into the request (unread only, as the dialog asks); the end
// closes it, frees the list and tells the dialog.
TEST_F(MailProtocol, ReceiveStartAndEndThroughTheObjectWindow)
{
    for (int i = 0; i < 3; ++i)
        script_->inbox.push_back(
            InboxMessage{"s", "m" + std::to_string(i), 1, static_cast<uint16_t>(i != 1), false, "", 0, {}});
    Start();
    OpenDialog(kDlgReceive);
    request_.unreadFilter = 1;
    ULONG result = 1;
    std::thread asker([&] {
        const HAB hab = WinInitialize(0);
        const HMQ q = WinCreateMsgQueue(hab, 0);
        result = LONGFROMMR(WinSendMsg(VimObjectWindow(), kMsgInitReceive, MPFROMHWND(dialog_), MPVOID));
        WinDestroyMsgQueue(q);
        WinTerminate(hab);
    });
    asker.join();
    EXPECT_EQ(result, kRcOk);
    ASSERT_NE(request_.inbox, nullptr);
    EXPECT_EQ(request_.inbox->count, 2);
    EXPECT_NE(request_.inbox->container, 0u);
    WinSendMsg(VimObjectWindow(), kMsgEndReceive, MPFROMHWND(dialog_), MPVOID);
    EXPECT_EQ(request_.inbox, nullptr);
}

// Waits for the box of the message and answers it as a person would.
bool AnswerBox(ULONG message, ULONG button)
{
    HWND box = 0;
    const bool shown = WaitFor([&] {
        WDRVBOX boxes[32];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 32, &n);
        for (ULONG i = 0; i < n; ++i)
            if (boxes[i].fOpen && !boxes[i].fDialog && boxes[i].ulMessage == message)
                box = boxes[i].hwnd;
        return box != 0;
    });
    return shown && WinDrvAnswerBox(box, button) == NO_ERROR;
}

bool FileHolds(const fs::path &root, const std::string &text)
{
    for (const auto &e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
        if (e.is_regular_file() && e.path().parent_path() != root / "DLL" &&
            Slurp(e.path()).find(text) != std::string::npos)
            return true;
    return false;
}

// A provider that needs only a password: the name and path are read-only
// with their labels disabled, the focus starts in the password, OK waits
// for one; two wrong passwords give 6976 twice, a third 6982 and the logon
// ends with 6979; the right one opens the session. No password is written
// anywhere under the root.
TEST_F(MailProtocol, LogonNeedingOnlyAPassword)
{
    unsetenv("KQZBOXANSWERS");
    script_->passwordNeeded = 1;
    script_->password = "Pw-Right-77";
    Start();
    OpenDialog(kDlgSendMessage);
    auto logon = [&](const std::vector<std::string> &passwords, ULONG lastBox) {
        std::atomic<ULONG> result{1};
        std::atomic<bool> done{false};
        std::thread asker([&] {
            const HAB hab = WinInitialize(0);
            const HMQ q = WinCreateMsgQueue(hab, 0);
            result = LONGFROMMR(WinSendMsg(VimObjectWindow(), kMsgInitSend, MPFROMHWND(dialog_), MPVOID));
            WinDestroyMsgQueue(q);
            WinTerminate(hab);
            done = true;
        });
        HWND d = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, kDlgLogon, nullptr, WDRV_VISIBLE_ONLY, 20000, &d), NO_ERROR);
        auto control = [&](ULONG id) {
            HWND c = 0;
            EXPECT_EQ(WinDrvControl(d, id, &c), NO_ERROR);
            return c;
        };
        auto enabled = [&](ULONG id) {
            WDRVINFO info{};
            EXPECT_EQ(WinDrvQueryWindow(control(id), &info), NO_ERROR);
            return info.fEnabled != 0;
        };
        EXPECT_FALSE(enabled(kIdLogonNameLabel));
        EXPECT_FALSE(enabled(kIdLogonPathLabel));
        EXPECT_TRUE(enabled(kIdLogonPasswordLabel));
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(control(kIdLogonName), EM_QUERYREADONLY, MPVOID, MPVOID)));
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(control(kIdLogonPath), EM_QUERYREADONLY, MPVOID, MPVOID)));
        EXPECT_FALSE(LONGFROMMR(WinSendMsg(control(kIdLogonPassword), EM_QUERYREADONLY, MPVOID, MPVOID)));
        EXPECT_TRUE(WaitFor([&] { return WinQueryFocus(HWND_DESKTOP) == control(kIdLogonPassword); }));
        EXPECT_FALSE(enabled(kIdLogonOk));
        for (size_t i = 0; i < passwords.size(); ++i) {
            EXPECT_EQ(WinDrvType(control(kIdLogonPassword), passwords[i].c_str()), NO_ERROR);
            EXPECT_TRUE(WaitFor([&] { return enabled(kIdLogonOk); }));
            EXPECT_EQ(WinDrvClick(control(kIdLogonOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
            if (i + 1 < passwords.size()) {
                EXPECT_TRUE(AnswerBox(kRcInvalidPassword, MBID_OK));
                EXPECT_TRUE(WaitFor([&] {
                    WDRVINFO info{};
                    return WinDrvQueryWindow(control(kIdLogonPassword), &info) == NO_ERROR && !info.szText[0];
                }));
            }
        }
        if (lastBox) {
            EXPECT_TRUE(AnswerBox(lastBox, MBID_OK));
        }
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        asker.join();
        return result.load();
    };
    EXPECT_EQ(logon({"Pw-Wrong-1", "Pw-Wrong-2", "Pw-Wrong-3"}, kRcLogonRefused), kRcLogonFailed);
    EXPECT_EQ(TheVimInfo()->session, 0u);
    EXPECT_EQ(logon({"Pw-Wrong-4", "Pw-Right-77"}, 0), kRcOk);
    EXPECT_NE(TheVimInfo()->session, 0u);
    EXPECT_EQ(script_->sessionsOpened, 1);
    // The session stands: a probe answered 16 still counts as working (the
    // inbox opens), so no dialog comes and no session is opened again.
    script_->entityStatus = VIMSTS_UNSUPPORTED;
    EXPECT_EQ(MM_LogonToVIM(TheVimInfo(), 0, &request_), kRcOk);
    EXPECT_EQ(script_->sessionsOpened, 1);
    EXPECT_NE(TheVimInfo()->session, 0u);
    // Whatever the log, trace or problem files under the root hold (the
    // modules of its DLL folder aside), no password is among it.
    for (const char *p : {"Pw-Wrong-1", "Pw-Wrong-3", "Pw-Wrong-4", "Pw-Right-77"})
        EXPECT_FALSE(FileHolds(root_, p)) << p;
    EXPECT_STREQ(Binding().logonPassword, "");
}

} // namespace
} // namespace kqz::mmtest
