// The module VIM as the mail manager reaches it: loaded by name, its entries
// found by their upper-case names, over a fresh root with Maildir stores.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture.h"
#include "kqz/dos.h"
#include "kqz/dos_fault.h"
#include "kqz/vim.h"
#include "smtpd.h"

namespace {

namespace fs = std::filesystem;

// The table of entry points through which the tests call the module. A pointer stays null if its
// name was not found, which is why the fixture checks the count before a test body runs.
struct Vim {
    PFNVIMINITIALIZE Initialize;
    PFNVIMTERMINATE Terminate;
    PFNVIMQUERYCAPABILITY QueryCapability;
    PFNVIMGETDEFAULTSESSIONINFO GetDefaultSessionInfo;
    PFNVIMOPENSESSION OpenSession;
    PFNVIMCLOSESESSION CloseSession;
    PFNVIMGETENTITYNAME GetEntityName;
    PFNVIMSTATUSTEXT StatusText;
    PFNVIMOPENMESSAGECONTAINER OpenMessageContainer;
    PFNVIMCLOSEMESSAGECONTAINER CloseMessageContainer;
    PFNVIMOPENADDRESSBOOK OpenAddressBook;
    PFNVIMENUMERATEADDRESSBOOKENTRIES EnumerateAddressBookEntries;
    PFNVIMCLOSEADDRESSBOOK CloseAddressBook;
    PFNVIMCREATEMESSAGE CreateMessage;
    PFNVIMSETMESSAGEHEADER SetMessageHeader;
    PFNVIMSETMESSAGEITEM SetMessageItem;
    PFNVIMSETMESSAGERECIPIENT SetMessageRecipient;
    PFNVIMSENDMESSAGE SendMessage;
    PFNVIMENUMERATEMESSAGES EnumerateMessages;
    PFNVIMOPENMESSAGE OpenMessage;
    PFNVIMENUMERATEMESSAGEITEMS EnumerateMessageItems;
    PFNVIMGETMESSAGEITEM GetMessageItem;
    PFNVIMGETMESSAGEHEADER GetMessageHeader;
    PFNVIMCLOSEMESSAGE CloseMessage;
    PFNVIMREMOVEMESSAGE RemoveMessage;
};

// Looks up one entry and adds to the count if it was found. On failure the pointer is left as it
// was and the count stays behind, so a single missing name shows up as a total below 25.
template <typename F>
void Resolve(HMODULE module, const char *name, F &out, int &found)
{
    PFN pfn = nullptr;
    // Ordinal 0 tells DosQueryProcAddr to search by name.
    if (DosQueryProcAddr(module, 0, name, &pfn) == NO_ERROR && pfn) {
        // The detour through void (*)() is the usual way to convert between unrelated function
        // pointer types without a compiler warning.
        out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(pfn));
        ++found;
    }
}

// The module and its 25 entries, loaded once for the process as the mail manager does.
const Vim &Module(int *resolved = nullptr)
{
    static Vim vim{};
    // -1 means that loading was not tried yet. It is set to 0 before the attempt, so a failed load
    // is not repeated for each test and the count then stays at 0.
    static int found = -1;
    if (found < 0) {
        found = 0;
        // DosLoadModule writes the name of the module it failed on into this buffer.
        char fail[65] = {};
        HMODULE module = 0;
        if (DosLoadModule(fail, sizeof fail, VIM_MODULE, &module) == NO_ERROR) {
            Resolve(module, VIM_ENTRY_INITIALIZE, vim.Initialize, found);
            Resolve(module, VIM_ENTRY_TERMINATE, vim.Terminate, found);
            Resolve(module, VIM_ENTRY_QUERYCAPABILITY, vim.QueryCapability, found);
            Resolve(module, VIM_ENTRY_GETDEFAULTSESSIONINFO, vim.GetDefaultSessionInfo, found);
            Resolve(module, VIM_ENTRY_OPENSESSION, vim.OpenSession, found);
            Resolve(module, VIM_ENTRY_CLOSESESSION, vim.CloseSession, found);
            Resolve(module, VIM_ENTRY_GETENTITYNAME, vim.GetEntityName, found);
            Resolve(module, VIM_ENTRY_STATUSTEXT, vim.StatusText, found);
            Resolve(module, VIM_ENTRY_OPENMESSAGECONTAINER, vim.OpenMessageContainer, found);
            Resolve(module, VIM_ENTRY_CLOSEMESSAGECONTAINER, vim.CloseMessageContainer, found);
            Resolve(module, VIM_ENTRY_OPENADDRESSBOOK, vim.OpenAddressBook, found);
            Resolve(module, VIM_ENTRY_ENUMERATEADDRESSBOOKENTRIES, vim.EnumerateAddressBookEntries, found);
            Resolve(module, VIM_ENTRY_CLOSEADDRESSBOOK, vim.CloseAddressBook, found);
            Resolve(module, VIM_ENTRY_CREATEMESSAGE, vim.CreateMessage, found);
            Resolve(module, VIM_ENTRY_SETMESSAGEHEADER, vim.SetMessageHeader, found);
            Resolve(module, VIM_ENTRY_SETMESSAGEITEM, vim.SetMessageItem, found);
            Resolve(module, VIM_ENTRY_SETMESSAGERECIPIENT, vim.SetMessageRecipient, found);
            Resolve(module, VIM_ENTRY_SENDMESSAGE, vim.SendMessage, found);
            Resolve(module, VIM_ENTRY_ENUMERATEMESSAGES, vim.EnumerateMessages, found);
            Resolve(module, VIM_ENTRY_OPENMESSAGE, vim.OpenMessage, found);
            Resolve(module, VIM_ENTRY_ENUMERATEMESSAGEITEMS, vim.EnumerateMessageItems, found);
            Resolve(module, VIM_ENTRY_GETMESSAGEITEM, vim.GetMessageItem, found);
            Resolve(module, VIM_ENTRY_GETMESSAGEHEADER, vim.GetMessageHeader, found);
            Resolve(module, VIM_ENTRY_CLOSEMESSAGE, vim.CloseMessage, found);
            Resolve(module, VIM_ENTRY_REMOVEMESSAGE, vim.RemoveMessage, found);
        }
    }
    // The count is optional: the fixture's reference needs only the table, while SetUp asks for
    // the number too.
    if (resolved)
        *resolved = found;
    return vim;
}

// A message as it lies in a store, one header a line.
std::string RawMessage(const std::string &from, const std::string &subject, const std::string &body,
                       const std::string &extraHeaders = "")
{
    // The extra headers are put in as they are, so each must end with its own newline or it would
    // run into MIME-Version. The empty line before the body ends the headers. The To line is fixed
    // and does not follow the store into which the message is dropped.
    return "From: " + from + "\nTo: clerk1@kqz.test\nSubject: " + subject + "\n" + extraHeaders +
           "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n" + body;
}

// Pseudo-random bytes fixed by size and seed, so a test can compute the expected content again
// instead of keeping a copy. Unsigned arithmetic wraps by definition, which makes the sequence
// repeatable.
std::string Binary(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The byte is taken from bits 16 to 23 because the low bits of such a generator repeat
        // after very few steps.
        data[i] = static_cast<char>(seed >> 16);
    }
    return data;
}

// One row of an inbox listing, gathered from the separate columns that the module fills.
struct Listed {
    std::string sender, subject;
    VIMREF ref;
    uint16_t priority, unread;
};

// Gives each test a new root with settings for two local users, KQZADMIN being the default one.
// The module itself stays loaded for the whole process, so its state has to be reset between
// tests. Initialize is left to the test, which can change the settings first.
class VimProvider : public FreshRoot {
protected:
    const Vim &vim = Module();

    void SetUp() override
    {
        FreshRoot::SetUp();
        int resolved = 0;
        Module(&resolved);
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        ASSERT_EQ(resolved, 25) << "VIM not found by name, or an entry is missing";
        fs::create_directories(root + "/VIM");
        WriteSettings("");
        setenv(VIM_USER_ENV, "KQZADMIN", 1);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, hence the null check. The status is ignored
        // because a test may have ended the module already or never have started it.
        if (vim.Terminate)
            (void)vim.Terminate();
        unsetenv(VIM_USER_ENV);
        // A fault left armed by a test would otherwise strike in the next one.
        KqzSetFileFault(nullptr);
        FreshRoot::TearDown();
    }

    // The provider refuses settings and address books that others can access, so these files need
    // mode 0600 to be read at all.
    void WriteOwnerOnly(const std::string &path, const std::string &text)
    {
        WriteHost(path, text);
        chmod(path.c_str(), 0600);
    }
    // The argument is added after the [Local] section, so it must be empty or begin with a section
    // header of its own; otherwise its entries would count as part of [Local].
    void WriteSettings(const std::string &smtp)
    {
        WriteOwnerOnly(root + "/KQZVIM.INI", "[Provider]\nDomain=kqz.test\n"
                                             "[Stores]\nKQZADMIN=MAIL\\KQZADMIN\nCLERK1=MAIL\\CLERK1\n"
                                             "[Local]\nUsers=KQZADMIN CLERK1\n" +
                                                 smtp);
    }
    std::string Store(const std::string &user) { return root + "/MAIL/" + user; }
    // Places a message in the store directly, bypassing the provider, so that a test decides every
    // byte of it and its file name.
    void Drop(const std::string &user, const std::string &name, const std::string &text)
    {
        fs::create_directories(Store(user) + "/new");
        fs::create_directories(Store(user) + "/cur");
        WriteHost(Store(user) + "/new/" + name, text);
    }
    size_t NewCount(const std::string &user)
    {
        size_t n = 0;
        // A store may not exist before its first delivery, and directory_iterator throws on a
        // missing folder. Such a store counts as empty.
        if (fs::exists(Store(user) + "/new"))
            for ([[maybe_unused]] const auto &e : fs::directory_iterator(Store(user) + "/new"))
                ++n;
        return n;
    }

    VIMRECIPIENT Recipient(const std::string &name)
    {
        VIMRECIPIENT r{};
        r.ulKind = VIM_RECIPIENT_KIND;
        r.ulNameKind = r.ulAddressKind = VIM_NAME_KIND;
        // Copying one byte less than the field holds keeps the last byte at the zero set above, so
        // the name is terminated even if it had to be cut.
        std::strncpy(r.szName, name.c_str(), sizeof r.szName - 1);
        return r;
    }

    // Builds and sends one message from the session; the send's status.
    VIMSTATUS Send(VIMSES session, const std::vector<std::string> &to, const std::string &subject, uint16_t priority,
                   const std::string &note, const std::vector<std::string> &files = {},
                   PFNVIMRECIPIENTERROR callback = nullptr, void *context = nullptr)
    {
        VIMMSG msg = 0;
        // There is no message to close yet if creating it failed, unlike on the later ways out.
        if (VIMSTATUS st = vim.CreateMessage(session, VIM_MAIL, &msg))
            return st;
        EXPECT_EQ(vim.SetMessageHeader(msg, VIMSEL_SUBJECT, static_cast<uint16_t>(subject.size()), subject.c_str()),
                  VIMSTS_SUCCESS);
        // Numeric headers go by pointer with a size of 2, the subject by pointer with its length
        // in bytes.
        EXPECT_EQ(vim.SetMessageHeader(msg, VIMSEL_PRIORITY, 2, &priority), VIMSTS_SUCCESS);
        const uint16_t one = 1, zero = 0;
        EXPECT_EQ(vim.SetMessageHeader(msg, VIMSEL_SENSITIVITY, 2, &one), VIMSTS_SUCCESS);
        EXPECT_EQ(vim.SetMessageHeader(msg, VIMSEL_RETURN_RECEIPT, 2, &zero), VIMSTS_SUCCESS);
        // The note is passed by length, not by terminator. The descriptor wants a plain char
        // pointer, hence the const_cast.
        VIMBUFDESC text{static_cast<uint32_t>(note.size()), const_cast<char *>(note.data()), 0, nullptr};
        EXPECT_EQ(vim.SetMessageItem(msg, VIMSEL_NOTE_TEXT, VIM_TEXT, VIM_ITEM_BUFFER, "", &text), VIMSTS_SUCCESS);
        for (const auto &f : files) {
            // For an attachment only the last field, the path, is set; there is no buffer.
            VIMBUFDESC file{0, nullptr, 0, f.c_str()};
            if (VIMSTATUS st = vim.SetMessageItem(msg, VIMSEL_ATTACH, nullptr, VIM_ITEM_FILE, nullptr, &file)) {
                vim.CloseMessage(msg);
                return st;
            }
        }
        for (const auto &name : to) {
            const VIMRECIPIENT r = Recipient(name);
            // A name may be turned down here or only by SendMessage. Both give the caller a
            // status, and in both cases the unsent message is closed.
            if (VIMSTATUS st = vim.SetMessageRecipient(msg, VIMSEL_TO, &r)) {
                vim.CloseMessage(msg);
                return st;
            }
        }
        const VIMSTATUS st = vim.SendMessage(msg, callback, context);
        // A successful send uses up the message and its handle, so closing is right only after a
        // failure.
        if (st != VIMSTS_SUCCESS) {
            EXPECT_EQ(vim.CloseMessage(msg), VIMSTS_SUCCESS); // as the mail manager discards it
        }
        return st;
    }

    // Lists a container through repeated calls. The module fills one array per attribute, and row
    // i of the result is put together from element i of each array. If counts is given, it
    // receives the number of rows of each call in order.
    std::vector<Listed> Inbox(VIMMSGCONT cont, bool unreadOnly, std::vector<uint16_t> *counts = nullptr)
    {
        std::vector<Listed> out;
        // Text columns are blocks of fixed width: the sender of row i begins at i * 100 and its
        // subject at i * 150. These widths must agree with the sizes in the attribute table below
        // and the offsets in the copying loop.
        std::vector<char> senders(VIM_ENUM_MAX * 100), subjects(VIM_ENUM_MAX * 150);
        std::vector<VIMDATETIME> dates(VIM_ENUM_MAX);
        std::vector<VIMREF> refs(VIM_ENUM_MAX);
        std::vector<uint16_t> prios(VIM_ENUM_MAX), unread(VIM_ENUM_MAX);
        const VIMATTRDESC attrs[] = {{VIMSEL_FROM, 100, senders.data()}, {VIMSEL_SUBJECT, 150, subjects.data()},
                                     {VIMSEL_DATE, 12, dates.data()},    {VIMSEL_REF, 8, refs.data()},
                                     {VIMSEL_PRIORITY, 2, prios.data()}, {VIMSEL_UNREAD, 2, unread.data()}};
        // The position carries the progress from one call to the next, so it is set up once,
        // outside the loop.
        VIMPOS pos{};
        uint16_t more = 1;
        while (more) {
            // The count goes in as the room available and comes back as the rows filled, so it
            // must be set anew for each call.
            uint16_t count = VIM_ENUM_MAX;
            EXPECT_EQ(vim.EnumerateMessages(cont, &pos, 1, 6, attrs, &count, VIMSEL_MESSAGE_TYPE, VIM_MAIL,
                                            unreadOnly ? 1 : 0, &more),
                      VIMSTS_SUCCESS);
            if (counts)
                counts->push_back(count);
            for (uint16_t i = 0; i < count; ++i)
                out.push_back({&senders[i * 100], &subjects[i * 150], refs[i], prios[i], unread[i]});
            if (count == 0 && more == 0)
                break;
        }
        return out;
    }

    // The names and contents lists run in parallel, one element per attachment. The status is that
    // of the attachment fetched last, so it tells the whole story only for a message with one.
    struct Opened {
        std::string note;
        std::vector<std::string> names;
        std::vector<std::string> contents;
        VIMSTATUS attachStatus = VIMSTS_SUCCESS;
    };
    // Reads a message as the mail manager does: the note into a buffer (too
    // small at first), each attachment into a work file of the root.
    Opened Open(VIMMSGCONT cont, const VIMREF &ref)
    {
        Opened o;
        VIMMSG msg = 0;
        EXPECT_EQ(vim.OpenMessage(cont, ref, 0, &msg), VIMSTS_SUCCESS);
        VIMITEMDESC desc{};
        VIMPOS pos{};
        uint16_t count = 1, more = 0;
        // The class works as a filter: the first enumeration returns only the note, the later one
        // only attachments.
        uint32_t cls = VIMSEL_NOTE_TEXT;
        EXPECT_EQ(vim.EnumerateMessageItems(msg, &pos, 1, &count, &desc, VIMSEL_ITEM_CLASS, &cls, &more),
                  VIMSTS_SUCCESS);
        if (count == 1 && desc.cbSize > 0) {
            // The buffer offered is half the size needed: for a note of 30 bytes 16 are allocated
            // and 15 declared. Even a note of one byte gets a valid pointer with a declared size
            // of 0.
            std::vector<char> small(desc.cbSize / 2 + 1);
            VIMBUFDESC buf{static_cast<uint32_t>(small.size() - 1), small.data(), 0, nullptr};
            EXPECT_EQ(vim.GetMessageItem(msg, desc.ref, VIM_TEXT, VIM_ITEM_BUFFER, &buf), VIMSTS_BUF_TOO_SMALL);
            // The refusal must report the full size, so that a caller can allocate that much and
            // ask again.
            EXPECT_EQ(buf.cbLength, desc.cbSize);
            std::vector<char> room(desc.cbSize + 1);
            VIMBUFDESC full{desc.cbSize, room.data(), 0, nullptr};
            EXPECT_EQ(vim.GetMessageItem(msg, desc.ref, VIM_TEXT, VIM_ITEM_BUFFER, &full), VIMSTS_SUCCESS);
            o.note.assign(room.data(), full.cbLength);
        }
        fs::create_directories(root + "/WORK");
        // Attachments are a new enumeration and start from the beginning, not from where the
        // note's ended.
        pos = {};
        cls = VIMSEL_ATTACH;
        for (int i = 0;; ++i) {
            desc = {};
            count = 1;
            more = 0;
            EXPECT_EQ(vim.EnumerateMessageItems(msg, &pos, 1, &count, &desc, VIMSEL_ITEM_CLASS, &cls, &more),
                      VIMSTS_SUCCESS);
            if (count == 0)
                break;
            o.names.push_back(desc.szName);
            // The module gets a path in DOS form, the test reads the same file by its host path.
            // The work file is numbered by the loop; the attachment's own name is never used as a
            // path. One digit is added, so the 8.3 form holds for up to ten attachments.
            const std::string work = "\\WORK\\0000000" + std::to_string(i) + ".000";
            VIMBUFDESC file{0, nullptr, 0, work.c_str()};
            o.attachStatus = vim.GetMessageItem(msg, desc.ref, nullptr, VIM_ITEM_FILE, &file);
            o.contents.push_back(ReadHost(root + "/WORK/0000000" + std::to_string(i) + ".000"));
            // No more items are announced, so the loop ends without asking for an empty one.
            if (!more)
                break;
        }
        EXPECT_EQ(vim.CloseMessage(msg), VIMSTS_SUCCESS);
        return o;
    }
};

// The answers follow the environment at the time of each call: the user is changed several times
// here without a new Initialize.
TEST_F(VimProvider, CapabilitiesAndDefaultSession)
{
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    char name[VIM_PROVIDER_NAME_LEN] = {};
    ASSERT_EQ(vim.QueryCapability(VIMSEL_PROVIDER_NAME, sizeof name, name), VIMSTS_SUCCESS);
    EXPECT_STRNE(name, "ZENTAB");
    EXPECT_STREQ(name, VIM_PROVIDER_NAME);
    uint32_t cp = 0;
    EXPECT_EQ(vim.QueryCapability(VIMSEL_CODEPAGE, 4, &cp), VIMSTS_SUCCESS);
    EXPECT_EQ(cp, VIM_CODEPAGE);
    struct Need {
        uint32_t sel;
        uint16_t expected;
    } needs[] = {{VIMSEL_NAME_NEEDED, 0}, {VIMSEL_PASSWORD_NEEDED, 0}, {VIMSEL_PATH_NEEDED, 0}};
    for (const auto &n : needs) {
        // 9 is neither of the possible answers, so an output the call did not write would be
        // noticed.
        uint16_t v = 9;
        EXPECT_EQ(vim.QueryCapability(n.sel, 2, &v), VIMSTS_SUCCESS);
        EXPECT_EQ(v, n.expected) << n.sel;
    }
    uint16_t v = 0;
    EXPECT_EQ(vim.QueryCapability(12345, 2, &v), VIMSTS_UNSUPPORTED);
    // A user without a store is asked for its path.
    setenv(VIM_USER_ENV, "STRANGER", 1);
    EXPECT_EQ(vim.QueryCapability(VIMSEL_PATH_NEEDED, 2, &v), VIMSTS_SUCCESS);
    EXPECT_EQ(v, 1);
    // Without a default user the logon asks whose inbox it is.
    unsetenv(VIM_USER_ENV);
    EXPECT_EQ(vim.QueryCapability(VIMSEL_NAME_NEEDED, 2, &v), VIMSTS_SUCCESS);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(vim.QueryCapability(VIMSEL_PASSWORD_NEEDED, 2, &v), VIMSTS_SUCCESS);
    EXPECT_EQ(v, 0);
    VIMSES named = 0;
    // The empty path counts as none and the user id is matched without regard to case, so this
    // session uses the store that the settings give CLERK1.
    ASSERT_EQ(vim.OpenSession("", "Clerk1", nullptr, VIM_VERSION, VIM_CHARSET, &named), VIMSTS_SUCCESS);
    VIMMSGCONT cont = 0;
    EXPECT_EQ(vim.OpenMessageContainer(named, nullptr, &cont), VIMSTS_SUCCESS);
    // Opening the container creates the Maildir folders; nothing was delivered to this user
    // before.
    EXPECT_TRUE(fs::is_directory(Store("CLERK1") + "/new"));
    EXPECT_EQ(vim.CloseMessageContainer(cont), VIMSTS_SUCCESS);
    // Session 0 stands for the default user. With none in the environment there is no inbox to
    // open.
    EXPECT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_NO_ADDRESS);
    // A path given names the store of a user the settings do not know.
    VIMSES stranger = 0;
    ASSERT_EQ(vim.OpenSession("\\OTHER\\BOX", "STRANGER", nullptr, VIM_VERSION, VIM_CHARSET, &stranger),
              VIMSTS_SUCCESS);
    EXPECT_EQ(vim.OpenMessageContainer(stranger, nullptr, &cont), VIMSTS_SUCCESS);
    EXPECT_TRUE(fs::is_directory(root + "/OTHER/BOX/cur"));
    // A path that climbs out of the root is refused when the session is opened, before a container
    // is asked for.
    EXPECT_EQ(vim.OpenSession("\\..\\ESCAPE", "STRANGER", nullptr, VIM_VERSION, VIM_CHARSET, &stranger),
              VIMSTS_OPEN_FAILURE);
    // Neither a user nor a path was passed and the environment names no user, so the session would
    // belong to nobody.
    EXPECT_EQ(vim.OpenSession(nullptr, nullptr, nullptr, VIM_VERSION, VIM_CHARSET, &named), VIMSTS_BAD_PARAM);
    setenv(VIM_USER_ENV, "KQZADMIN", 1);

    char path[VIM_PATH_LEN], user[VIM_NAME_LEN];
    ASSERT_EQ(vim.GetDefaultSessionInfo(sizeof path, path, sizeof user, user), VIMSTS_SUCCESS);
    EXPECT_STREQ(user, "KQZADMIN");
    // The store's path comes back as the settings spell it, not as a host path.
    EXPECT_STREQ(path, "MAIL\\KQZADMIN");
    unsetenv(VIM_USER_ENV);
    EXPECT_EQ(vim.GetDefaultSessionInfo(sizeof path, path, sizeof user, user), VIMSTS_UNSUPPORTED);

    char text[VIM_STATUS_TEXT_LEN], ext[VIM_STATUS_TEXT_LEN];
    EXPECT_EQ(vim.StatusText(0, VIMSTS_INVALID_PASSWORD, sizeof text, text, sizeof ext, ext), VIMSTS_SUCCESS);
    EXPECT_NE(std::string(text).find("password"), std::string::npos);

    VIMSES session = 0;
    ASSERT_EQ(vim.OpenSession(nullptr, "clerk1", nullptr, VIM_VERSION, VIM_CHARSET, &session), VIMSTS_SUCCESS);
    VIMENTITYNAME entity{};
    EXPECT_EQ(vim.GetEntityName(session, &entity), VIMSTS_SUCCESS);
    // The session was opened with "clerk1", but the name reported is the upper-case id from the
    // settings.
    EXPECT_STREQ(entity.szName, "CLERK1");
    EXPECT_EQ(vim.CloseSession(session), VIMSTS_SUCCESS);
    // A closed handle is recognised as such and answered with a status.
    EXPECT_EQ(vim.GetEntityName(session, &entity), VIMSTS_INVALID_OBJECT);
}

TEST_F(VimProvider, EveryCallWantsInitialisationAndReadableSettings)
{
    VIMMSGCONT cont = 0;
    EXPECT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_NOT_INITIALIZED);
    // Settings that others may read or write are refused whole.
    chmod((root + "/KQZVIM.INI").c_str(), 0644);
    // A refused settings file fails Initialize as a whole, and the module stays uninitialised. The
    // call can simply be repeated once the file is in order.
    EXPECT_EQ(vim.Initialize(), VIMSTS_NOT_INITIALIZED);
    chmod((root + "/KQZVIM.INI").c_str(), 0600);
    EXPECT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    EXPECT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_SUCCESS);
    EXPECT_EQ(vim.Terminate(), VIMSTS_SUCCESS);
    // The container was still open at Terminate. The missing initialisation is reported before the
    // handle is looked at, so the status is not VIMSTS_INVALID_OBJECT.
    EXPECT_EQ(vim.CloseMessageContainer(cont), VIMSTS_NOT_INITIALIZED);
}

// Carries one message from the sender's files to the recipient's work files and compares both byte
// for byte, including content that line-based mail formats tend to alter.
TEST_F(VimProvider, LocalDeliveryReadsBackAsSent)
{
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    fs::create_directories(root + "/OUT");
    // The second file is 3 + 6 = 9 bytes: a zero byte, CR LF pairs and a lone dot, which ends the
    // data in SMTP. The explicit length of 6 is needed because the literal begins with a zero byte
    // and would otherwise be taken as empty.
    const std::string a = Binary(200000, 1), b = Binary(3, 2) + std::string("\0\r\n.\r\n", 6);
    WriteHost(root + "/OUT/AB000B01.TIF", a);
    WriteHost(root + "/OUT/AB000N01.TXT", b);
    const std::string subject = "R\xc3\xa9sum\xc3\xa9 f\xc3\xbcr M\xc3\xa4rz \xe2\x82\xac";
    // The note has an empty line, a line with only a dot and no newline at the end; none of these
    // may be changed or added to.
    const std::string note = "first line\nsecond line\n\n.\nlast";
    ASSERT_EQ(Send(0, {"CLERK1"}, subject, VIM_PRIORITY_HIGH, note, {"\\OUT\\AB000B01.TIF", "\\OUT\\AB000N01.TXT"}),
              VIMSTS_SUCCESS);
    EXPECT_EQ(NewCount("CLERK1"), 1u);
    EXPECT_TRUE(fs::is_empty(Store("CLERK1") + "/tmp"));

    // From here on session 0 means the recipient, so the same process reads the message it has
    // just sent.
    setenv(VIM_USER_ENV, "CLERK1", 1);
    VIMMSGCONT cont = 0;
    ASSERT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_SUCCESS);
    auto listed = Inbox(cont, true);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].subject, subject);
    // The sender is the default user's address, made from the id in lower case and the configured
    // domain.
    EXPECT_EQ(listed[0].sender, "kqzadmin@kqz.test");
    EXPECT_EQ(listed[0].priority, VIM_PRIORITY_HIGH);
    EXPECT_EQ(listed[0].unread, 1);
    const Opened o = Open(cont, listed[0].ref);
    EXPECT_EQ(o.note, note);
    ASSERT_EQ(o.names, (std::vector<std::string>{"AB000B01.TIF", "AB000N01.TXT"}));
    EXPECT_EQ(o.contents[0], a);
    EXPECT_EQ(o.contents[1], b);
    // Opened is read: the unread filter leaves it out, the message stays.
    EXPECT_TRUE(Inbox(cont, true).empty());
    listed = Inbox(cont, false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].unread, 0);
    EXPECT_EQ(vim.RemoveMessage(cont, listed[0].ref), VIMSTS_SUCCESS);
    EXPECT_TRUE(Inbox(cont, false).empty());
    // The reference outlives the message but no longer leads to one, so removing it again changes
    // nothing and reports an invalid object.
    EXPECT_EQ(vim.RemoveMessage(cont, listed[0].ref), VIMSTS_INVALID_OBJECT);
    EXPECT_EQ(vim.CloseMessageContainer(cont), VIMSTS_SUCCESS);
}

TEST_F(VimProvider, RecipientsResolvedOrRefused)
{
    // The display name "Twice" belongs to two addresses, which makes it ambiguous; "Clerk One" and
    // "Admin" belong to one each.
    WriteOwnerOnly(root + "/VIM/PUBLIC.ADR", "clerk1@kqz.test Clerk One\n"
                                             "kqzadmin@kqz.test Admin\n"
                                             "clerk1@kqz.test Twice\nkqzadmin@kqz.test Twice\n");
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    // A recipient may be a user id, an address with its domain in any case, or a display name from
    // the public book. "Admin" leads through the book to the sender's own address, so it fails
    // like "KQZADMIN" itself.
    struct Case {
        const char *name;
        VIMSTATUS expected;
        size_t delivered; // to CLERK1
    } cases[] = {
        {"CLERK1", VIMSTS_SUCCESS, 1},
        {"clerk1@KQZ.TEST", VIMSTS_SUCCESS, 1},
        {"Clerk One", VIMSTS_SUCCESS, 1},
        {"Twice", VIMSTS_RECIPIENT_AMBIGUOUS, 0},
        {"Nobody Known", VIMSTS_NAME_NOT_FOUND, 0},
        {"someone@elsewhere.test", VIMSTS_NAME_NOT_FOUND, 0}, // no SMTP server configured
        {"KQZADMIN", VIMSTS_FAILURE, 0},                      // its own sender
        {"Admin", VIMSTS_FAILURE, 0},
    };
    for (const auto &c : cases) {
        // The count is taken anew for each case because earlier deliveries stay in the store; only
        // the difference belongs to this send.
        const size_t before = NewCount("CLERK1");
        EXPECT_EQ(Send(0, {c.name}, "s", VIM_PRIORITY_NORMAL, "n"), c.expected) << c.name;
        EXPECT_EQ(NewCount("CLERK1") - before, c.delivered) << c.name;
    }
    // Without recipients nothing goes.
    VIMMSG msg = 0;
    ASSERT_EQ(vim.CreateMessage(0, VIM_MAIL, &msg), VIMSTS_SUCCESS);
    EXPECT_EQ(vim.SendMessage(msg, nullptr, nullptr), VIMSTS_NO_RECIPIENTS);
    EXPECT_EQ(vim.CloseMessage(msg), VIMSTS_SUCCESS); // one not sent is discarded
    EXPECT_EQ(vim.CloseMessage(msg), VIMSTS_INVALID_OBJECT);
    // One sent is gone.
    ASSERT_EQ(vim.CreateMessage(0, VIM_MAIL, &msg), VIMSTS_SUCCESS);
    const VIMRECIPIENT clerk = Recipient("CLERK1");
    // A copy recipient alone is enough for a message to be sent; no TO entry is needed.
    ASSERT_EQ(vim.SetMessageRecipient(msg, VIMSEL_CC, &clerk), VIMSTS_SUCCESS);
    EXPECT_EQ(vim.SendMessage(msg, nullptr, nullptr), VIMSTS_SUCCESS);
    EXPECT_EQ(vim.CloseMessage(msg), VIMSTS_INVALID_OBJECT);
}

// More messages than one call can return: the first call is filled to VIM_ENUM_MAX and the second
// brings the remainder, so none may be lost or repeated at the seam.
TEST_F(VimProvider, InboxOf1500MessagesComesInTwoPieces)
{
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    for (int i = 0; i < 1500; ++i)
        Drop("KQZADMIN", "m" + std::to_string(100000 + i), RawMessage("x@y.test", "n" + std::to_string(i), "b\n"));
    VIMMSGCONT cont = 0;
    ASSERT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_SUCCESS);
    std::vector<uint16_t> counts;
    const auto listed = Inbox(cont, true, &counts);
    EXPECT_EQ(listed.size(), 1500u);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_EQ(counts[0], VIM_ENUM_MAX);
    // The remainder arrives in a single call, which holds as long as VIM_ENUM_MAX is at least 750
    // and below 1500.
    EXPECT_EQ(counts[1], 1500 - VIM_ENUM_MAX);
    std::set<uint64_t> refs;
    for (const auto &l : listed) {
        uint64_t r;
        // The reference is opaque to its user. Its 8 bytes are copied into an integer only so that
        // a set can compare them.
        std::memcpy(&r, l.ref.ab, 8);
        refs.insert(r);
    }
    // A set drops duplicates, so the full size shows that each message has a reference of its own.
    EXPECT_EQ(refs.size(), 1500u);
}

TEST_F(VimProvider, UnreadableMessageListedButNotReceivable)
{
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    // The multipart type names no boundary, so the body cannot be divided into parts. The headers
    // are intact, which is why sender and subject can still be listed.
    Drop("KQZADMIN", "1.broken",
         "From: Mallory <m@evil.test>\nSubject: broken one\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nhidden\n--x--\n");
    VIMMSGCONT cont = 0;
    ASSERT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_SUCCESS);
    const auto listed = Inbox(cont, false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].sender, "Mallory <m@evil.test>");
    EXPECT_EQ(listed[0].subject, "broken one");
    const Opened o = Open(cont, listed[0].ref);
    // Opening succeeds and gives an explanation as the note, so the user sees a message that says
    // why instead of an error.
    EXPECT_NE(o.note.find("cannot be received"), std::string::npos);
    EXPECT_TRUE(o.names.empty());
    EXPECT_EQ(Inbox(cont, false).size(), 1u); // it stays
}

// Names chosen by a sender must not steer where files are written. Each of the five either comes
// back as a bare name or is replaced by a numbered one.
TEST_F(VimProvider, HostileAttachmentNamesStayNames)
{
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    // (a backslash is doubled inside a quoted parameter)
    const char *names[] = {"../../../etc/cron.d/evil", "C:\\\\WORK\\\\x.exe", "..",
                           "a\x01"
                           "b",
                           "/"};
    // The text part comes first and becomes the note, so the numbers in the replacement names
    // count attachments only.
    std::string body = "--B\nContent-Type: text/plain\n\nnote\n";
    for (const char *n : names)
        body += std::string("--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
                            "filename=\"") +
                n + "\"\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n";
    body += "--B--\n";
    Drop("KQZADMIN", "1.hostile",
         "From: m@evil.test\nSubject: =?utf-8?q?a/b=09c?=\nMIME-Version: 1.0\nContent-Type: multipart/mixed; "
         "boundary=B\n\n" +
             body);
    VIMMSGCONT cont = 0;
    ASSERT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_SUCCESS);
    const auto listed = Inbox(cont, false);
    ASSERT_EQ(listed.size(), 1u);
    // The subject is decoded first and cleaned afterwards: =09 is a tab inside the encoded word
    // and ends up as a blank. A slash is kept, since a subject is no file name.
    EXPECT_EQ(listed[0].subject, "a/b c"); // one line, nothing cut
    const Opened o = Open(cont, listed[0].ref);
    ASSERT_EQ(o.names.size(), 5u);
    EXPECT_EQ(o.names[0], "evil");
    EXPECT_EQ(o.names[1], "x.exe");
    // The replacement carries the position among the attachments: \"..\" is the third and \"/\"
    // the fifth.
    EXPECT_EQ(o.names[2], "ATTACH3.DAT");
    EXPECT_EQ(o.names[3], "a_b");
    EXPECT_EQ(o.names[4], "ATTACH5.DAT");
    for (const auto &c : o.contents)
        EXPECT_EQ(c, "hello");
    EXPECT_FALSE(fs::exists(root + "/etc"));
    // Only the work files were written.
    size_t files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(root + "/WORK"))
        ++files;
    // One work file for each attachment and nothing beside them.
    EXPECT_EQ(files, 5u);
}

TEST_F(VimProvider, FullDiskEndsTheAttachmentAndLeavesNoFile)
{
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    fs::create_directories(root + "/OUT");
    WriteHost(root + "/OUT/BIG.DAT", Binary(300000, 7));
    // A user cannot send to himself here, so CLERK1 becomes the sender and KQZADMIN is put back to
    // read the message.
    setenv(VIM_USER_ENV, "CLERK1", 1);
    ASSERT_EQ(Send(0, {"KQZADMIN"}, "big", VIM_PRIORITY_LOW, "n", {"\\OUT\\BIG.DAT"}), VIMSTS_SUCCESS);
    setenv(VIM_USER_ENV, "KQZADMIN", 1);
    VIMMSGCONT cont = 0;
    ASSERT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_SUCCESS);
    const auto listed = Inbox(cont, false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].priority, VIM_PRIORITY_LOW);
    // The pattern limits the fault to writes below WORK, and it is armed after the message was
    // delivered, so only fetching the attachment can hit it.
    ASSERT_EQ(KqzSetFileFault("DosWrite:*\\WORK\\*:112:1"), NO_ERROR);
    const Opened o = Open(cont, listed[0].ref);
    EXPECT_EQ(o.attachStatus, VIMSTS_DISK_FULL);
    // The part already written is removed, so a cut-off attachment cannot be taken for a whole
    // one.
    EXPECT_FALSE(fs::exists(root + "/WORK/00000000.000"));
    // With room again the same attachment comes whole.
    const Opened again = Open(cont, listed[0].ref);
    // The fault was not cleared in between; it is used up by the first fetch. The failed attempt
    // must not have changed the stored message.
    EXPECT_EQ(again.attachStatus, VIMSTS_SUCCESS);
    ASSERT_EQ(again.contents.size(), 1u);
    EXPECT_EQ(again.contents[0], Binary(300000, 7));
}

TEST_F(VimProvider, AddressBooksPublicAndPrivate)
{
    std::string book = "# 1025 entries and one bad\n";
    // 1025 entries are not a multiple of the 100 read per call, so the last call comes back partly
    // filled.
    for (int i = 0; i < 1025; ++i)
        book += "u" + std::to_string(i) + "@kqz.test User " + std::to_string(i) + "\n";
    book += "bad@@entry x\n";
    WriteOwnerOnly(root + "/VIM/PUBLIC.ADR", book);
    // The private book is found by the id of the default user; its only entry has no display name.
    WriteOwnerOnly(root + "/VIM/KQZADMIN.ADR", "friend@kqz.test\n");
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);

    struct Read {
        std::vector<std::pair<std::string, std::string>> entries;
        int calls = 0;
    };
    // Reads a whole book and counts the calls. As with the inbox, each attribute has its own array
    // of fixed-width fields, 256 bytes for the address and 64 for each name, and the position
    // continues from call to call.
    auto read = [&](const char *name) {
        Read r;
        VIMADDRBOOK bookHandle = 0;
        EXPECT_EQ(vim.OpenAddressBook(0, name, &bookHandle), VIMSTS_SUCCESS);
        std::vector<char> addr(100 * 256), first(100 * 64), second(100 * 64);
        const VIMATTRDESC attrs[] = {{VIMSEL_ENTRY_ADDRESS, 256, addr.data()},
                                     {VIMSEL_ENTRY_NAME, 64, first.data()},
                                     {VIMSEL_ENTRY_NAME2, 64, second.data()}};
        VIMPOS pos{};
        uint16_t more = 1;
        while (more) {
            uint16_t count = 100;
            EXPECT_EQ(vim.EnumerateAddressBookEntries(bookHandle, VIMREF{}, 0, &pos, 1, 3, attrs, &count,
                                                      VIMSEL_ENTRY_TYPE, nullptr, &more),
                      VIMSTS_SUCCESS);
            ++r.calls;
            for (uint16_t i = 0; i < count; ++i) {
                r.entries.emplace_back(&addr[i * 256], &first[i * 64]);
                // The second name is requested but is empty for every entry of both books.
                EXPECT_STREQ(&second[i * 64], "");
            }
        }
        EXPECT_EQ(vim.CloseAddressBook(bookHandle), VIMSTS_SUCCESS);
        return r;
    };
    const Read pub = read(VIM_PUBLIC);
    ASSERT_EQ(pub.entries.size(), 1025u);
    // Ten calls of 100 entries and one of 25 make 11. The malformed last line is skipped and does
    // not spoil the book.
    EXPECT_EQ(pub.calls, 11);
    EXPECT_EQ(pub.entries[1024], std::make_pair(std::string("u1024@kqz.test"), std::string("User 1024")));
    const Read mine = read(VIM_PRIVATE);
    ASSERT_EQ(mine.entries.size(), 1u);
    EXPECT_EQ(mine.entries[0], std::make_pair(std::string("friend@kqz.test"), std::string()));

    VIMADDRBOOK h = 0;
    EXPECT_EQ(vim.OpenAddressBook(0, "OTHER", &h), VIMSTS_UNSUPPORTED);
    // The book is checked when it is opened, not only at Initialize, so a mode changed later still
    // counts.
    chmod((root + "/VIM/PUBLIC.ADR").c_str(), 0666);
    EXPECT_EQ(vim.OpenAddressBook(0, VIM_PUBLIC, &h), VIMSTS_OPEN_FAILURE);
    fs::remove(root + "/VIM/PUBLIC.ADR");
    // The FIFO has the right mode, so its type alone must lead to the refusal. Opening it in the
    // usual way would wait for a writer and hang the test.
    ASSERT_EQ(mkfifo((root + "/VIM/PUBLIC.ADR").c_str(), 0600), 0);
    EXPECT_EQ(vim.OpenAddressBook(0, VIM_PUBLIC, &h), VIMSTS_OPEN_FAILURE);
}

// ---- through the loopback mail server ---------------------------------------------

struct Refusals {
    std::vector<std::string> names;
};

// A plain function pointer cannot capture anything, so the list to fill comes in through the
// context pointer. Other statuses are passed over.
VIMSTATUS OnRefused(void *context, VIMMSG, const VIMRECIPIENT *r, VIMSTATUS status, const char *, uint32_t)
{
    if (status == VIMSTS_RECIPIENT_REFUSED)
        static_cast<Refusals *>(context)->names.push_back(r->szName);
    return 0;
}

// Adds a mail server on the loopback address whose mailboxes lie under the same root, so a test
// can count what arrived and even read it through the provider.
class VimSmtp : public VimProvider {
protected:
    kqz::test::Smtpd server;
    std::string maildirs;

    // The order matters: the server must run before its port is known, the settings need that
    // port, and Initialize reads the settings. An empty account stands for a server without
    // authentication. A test may call this again to change the configuration.
    void Start(const std::string &account, const std::string &password, const std::string &tls = "0")
    {
        maildirs = root + "/REMOTE";
        fs::create_directories(maildirs);
        const int port = server.Start({maildirs, {"FRIEND", "PARTNER"}, account, password});
        ASSERT_GT(port, 0) << server.Error();
        WriteSettings("[SMTP]\nServer=127.0.0.1\nPort=" + std::to_string(port) +
                      "\nAuth=" + (account.empty() ? "0" : "1") + "\nTLS=" + tls + "\n");
        ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    }
    // Counts what the server has accepted for a mailbox. A missing folder counts as 0, since
    // nothing has arrived there yet.
    size_t Remote(const std::string &box)
    {
        size_t n = 0;
        if (fs::exists(maildirs + "/" + box + "/new"))
            for ([[maybe_unused]] const auto &e : fs::directory_iterator(maildirs + "/" + box + "/new"))
                ++n;
        return n;
    }
};

TEST_F(VimSmtp, SendsWithoutAuthAndReportsRefusedRecipients)
{
    Start("", "");
    uint16_t need = 1;
    EXPECT_EQ(vim.QueryCapability(VIMSEL_PASSWORD_NEEDED, 2, &need), VIMSTS_SUCCESS);
    EXPECT_EQ(need, 0);
    const std::string note = "line one\nline two\n";
    // One remote and one local recipient in the same send: the message takes both ways and must
    // arrive once on each.
    ASSERT_EQ(Send(0, {"friend@remote.test", "CLERK1"},
                   "Gr\xc3\xbc\xc3\x9f"
                   "e",
                   VIM_PRIORITY_HIGH, note),
              VIMSTS_SUCCESS);
    EXPECT_EQ(Remote("FRIEND"), 1u);
    EXPECT_EQ(NewCount("CLERK1"), 1u); // the local user by local delivery

    // What arrived reads back through a store as sent.
    WriteSettings("[Stores]\nFRIEND=REMOTE\\FRIEND\n");
    // Initialize reads the settings again without a Terminate before it. The store of FRIEND now
    // points at the server's own mailbox folder.
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    setenv(VIM_USER_ENV, "FRIEND", 1);
    VIMMSGCONT cont = 0;
    ASSERT_EQ(vim.OpenMessageContainer(0, nullptr, &cont), VIMSTS_SUCCESS);
    const auto listed = Inbox(cont, false);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].subject, "Gr\xc3\xbc\xc3\x9f"
                                 "e");
    EXPECT_EQ(listed[0].priority, VIM_PRIORITY_HIGH);
    EXPECT_EQ(Open(cont, listed[0].ref).note, note);
    setenv(VIM_USER_ENV, "KQZADMIN", 1);
    Start("", "");

    Refusals refusals;
    // The callback learns who was refused, while the status covers the send as a whole. One
    // refusal stops the message for everyone, so the valid partner gets nothing either.
    EXPECT_EQ(Send(0, {"stranger@remote.test", "partner@remote.test"}, "s", 1, "n", {}, OnRefused, &refusals),
              VIMSTS_RECIPIENT_REFUSED);
    EXPECT_EQ(refusals.names, (std::vector<std::string>{"stranger@remote.test"}));
    EXPECT_EQ(Remote("PARTNER"), 0u);
}

TEST_F(VimSmtp, AuthWantedAsksForNameAndPassword)
{
    Start("KQZADMIN", "s3cret-Pw");
    struct Need {
        uint32_t sel;
        // With authentication switched on, name and password are asked for although the
        // environment names a user; the path is still known from the settings.
        uint16_t expected;
    } needs[] = {{VIMSEL_NAME_NEEDED, 1}, {VIMSEL_PASSWORD_NEEDED, 1}, {VIMSEL_PATH_NEEDED, 0}};
    for (const auto &n : needs) {
        uint16_t v = 9;
        EXPECT_EQ(vim.QueryCapability(n.sel, 2, &v), VIMSTS_SUCCESS);
        EXPECT_EQ(v, n.expected) << n.sel;
    }
    VIMSES session = 0;
    // The password is tried against the server when the session is opened, so a wrong one shows at
    // logon and not at the first send. No handle is given out then.
    EXPECT_EQ(vim.OpenSession(nullptr, "KQZADMIN", "wrong", VIM_VERSION, VIM_CHARSET, &session),
              VIMSTS_INVALID_PASSWORD);
    EXPECT_EQ(session, 0u);
    // Without a session there is no password: the server refuses the send.
    EXPECT_EQ(Send(0, {"friend@remote.test"}, "s", 1, "n"), VIMSTS_INVALID_PASSWORD);
    EXPECT_EQ(Remote("FRIEND"), 0u);
    ASSERT_EQ(vim.OpenSession(nullptr, "KQZADMIN", "s3cret-Pw", VIM_VERSION, VIM_CHARSET, &session), VIMSTS_SUCCESS);
    // The password belongs to the session: the send that failed with session 0 succeeds with this
    // one.
    EXPECT_EQ(Send(session, {"friend@remote.test"}, "s", 1, "n"), VIMSTS_SUCCESS);
    EXPECT_EQ(Remote("FRIEND"), 1u);
    EXPECT_EQ(vim.CloseSession(session), VIMSTS_SUCCESS);
    // The password is never written to the log.
    EXPECT_EQ(ReadHost(root + "/LOG/KQZVIM.LOG").find("s3cret"), std::string::npos);
    // Both the right and the wrong password are looked for, because a rejected one may be a mere
    // slip in the real one.
    EXPECT_EQ(ReadHost(root + "/LOG/KQZVIM.LOG").find("wrong"), std::string::npos);
}

TEST_F(VimSmtp, TlsRequiredNeverSendsInClear)
{
    // The loopback server offers no STARTTLS: neither the password nor the message goes.
    Start("KQZADMIN", "s3cret-Pw", "1");
    VIMSES session = 0;
    // The credentials are correct, so the status must be a general failure and not a bad password,
    // which would send the user to correct the wrong thing.
    EXPECT_EQ(vim.OpenSession(nullptr, "KQZADMIN", "s3cret-Pw", VIM_VERSION, VIM_CHARSET, &session), VIMSTS_FAILURE);
    // The second start drops authentication, so that only the missing encryption can stop the
    // send.
    Start("", "", "1");
    EXPECT_EQ(Send(0, {"friend@remote.test"}, "s", 1, "n"), VIMSTS_FAILURE);
    EXPECT_EQ(Remote("FRIEND"), 0u);
}

TEST_F(VimSmtp, UnreachableServer)
{
    // No server is started here; the settings point to a port on which nothing listens.
    const uint16_t port = FreeTcpPort();
    WriteSettings("[SMTP]\nServer=127.0.0.1\nPort=" + std::to_string(port) + "\n");
    ASSERT_EQ(vim.Initialize(), VIMSTS_SUCCESS);
    // A refused connection has a status of its own, distinct from the general failure of a server
    // that answers but lacks TLS.
    EXPECT_EQ(Send(0, {"friend@remote.test"}, "s", 1, "n"), VIMSTS_NO_SERVER);
}

} // namespace
