/*
 * The walk of exporting: a person logs on, opens the customer's folder,
 * selects two invoices (the first with three base parts, a note and an
 * annotation) and exports them as part files with notes and annotations
 * into C:\EXPORT\ of the root's drive table: each base part leaves byte for
 * byte under the export's names, with the note and the annotation beside
 * them, the second invoice under a stem of its own, and no placeholder is
 * left. The folder itself leaves as one interchange file that the
 * interchange test reader reads whole. Five invoices exported into C:\STOP\
 * are stopped during the second: its files are gone and the third to fifth
 * never written. Into C:\FULL\, whose disk fills after the first item, the
 * item's question is answered Ignore: that item leaves nothing and the
 * export goes on. A message typed in the main window's message dialog
 * reaches CLERK1's Maildir store as typed, and the two invoices mailed from
 * the folder window arrive there as attachments named by the export's
 * scheme, their bytes the parts', with no work folder left behind. CLERK1,
 * logged on, receives the items message into a folder of its own in the
 * "Intake" basket: the note a document, the part files of one stem one
 * document's parts. A message whose interchange attachment is none leaves
 * nothing behind, and the one after it is received. The client closed
 * while a message of items waits at a full disk lets it finish when told
 * Yes, and then ends; an idle receive dialog closes at once. With the
 * messaging layer's mail server wanting a password (the tests' loopback
 * server), a message asks for a logon first: three wrong passwords end the
 * request, the right one sends.
 *
 * The program runs as a program of its own on a copy of the sample library,
 * with no one answering its boxes but the walk; the fault seam's rules,
 * which touch only the stop's and the full disk's folders (and, for the
 * client that closes while it mails, the first work file), reach it through
 * its environment. KQZ_WALK_STEPS names the steps that run (scripts/run
 * runs the first, fifth and sixth), and they say what they exported, mailed
 * and received on standard output; with KQZ_WALK_SHOTS naming a folder the
 * export dialog, its progress window, the two send dialogs, the receive
 * dialog, the attachment format dialog and the logon are pictured there.
 */
#include "clientrun.h"
#include "imbasket.h"
#include "imlibrary.h"
#include "samplewalk.h"
#include "walksteps.h"
#include "sample.h"
#include "smtpd.h"
#include "syskit.h"

#include "kqzfmadmin.h"
#include "kqzfmobj.h"
#include "kqzfmsearch.h"
#include "kqzfmtoc.h"
#include "kqzofrmg.h"
#include "kqzosrqf.h"
#include "kqzotc.h"

#include "vimcore.h"

#include "kqz/dos_fault.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;
namespace fs = std::filesystem;

constexpr int kWaitMs = 30000;
// The customer folders' search form: the folder's name is its third field.
constexpr ULONG kFolderNameField = 2;
// The folder window's commands.
constexpr ULONG kExportCommand = 15142, kDeselectAllCommand = 15128;
// The export dialog, its progress window and their controls.
constexpr ULONG kExportDialog = 32000, kProgressWindow = 32020;
constexpr ULONG kIdOk = 1, kIdInterchange = 32002, kIdPartFiles = 32003, kIdNotes = 32006, kIdAnnotations = 32007,
                kIdPath = 32010, kIdProgressStop = 32027, kIdProgressItem = 32021, kIdProgressFile = 32023;
// The export's questions: a drive that is not ready, an item that could not be written.
constexpr ULONG kDriveNotReady = 6918, kItemNotWritten = 4479;
// The parts' kinds as the library stores them, and the note's content class.
constexpr ULONG kBaseKind = 128, kNoteKind = 64, kAnnotationKind = 8, kNoteClass = 400;
// The invoices step 1 exports; step 3 exports others.
constexpr const char *kFirstInvoice = "C17-0100", *kSecondInvoice = "C17-0101";
constexpr int kStopped = 5, kFilled = 3;
constexpr const char *kNoteBytes = "Called the customer: the invoice stands.\n";
constexpr const char *kAnnotationBytes = "a mark on the first page";
// The targets as a person types them, and their folders under drive C.
constexpr const char *kExportTarget = "C:\\EXPORT\\", *kInterchangeTarget = "C:\\CIF\\";
constexpr const char *kStopTarget = "C:\\STOP\\", *kFullTarget = "C:\\FULL\\";
constexpr const char *kTargetFolders[] = {"EXPORT", "CIF", "STOP", "FULL"};
// The export names: five letters of stem, then the part's letter and number.
constexpr size_t kStemSize = 5;
// The main window's send-message command, the message dialog and its controls,
// and the high priority's text.
constexpr ULONG kSendMessageCommand = 8428, kSendMessageDialog = 33020, kIdTo = 33022, kIdSubject = 33026,
                kIdPriority = 33028, kIdNote = 33030, kIdSend = 33031, kHighPriorityText = 33225;
// The dialog's address-list button, offered while a recipient field has the focus, and the
// address list with its names and OK.
constexpr ULONG kIdAddressButton = 33032, kAddressList = 33110, kIdAddressNames = 33112, kIdAddressOk = 33113;
// The layer's priority of a message sent with the highest.
constexpr uint16_t kHighPriority = 2;
constexpr const char *kMailUsers[] = {"KQZADMIN", "CLERK1"};
constexpr const char *kMailDomain = "kqz.local";
// The address the public address book gives a user.
std::string BookAddress(const std::string &user)
{
    std::string lower = user;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower + "@" + kMailDomain;
}
// The messaging layer's logon dialog: the name, the password and OK; its
// boxes: a wrong password, the third wrong one.
constexpr ULONG kMailLogonDialog = 33000, kIdLogonName = 33003, kIdLogonPassword = 33005, kIdLogonOk = 33008;
constexpr ULONG kWrongPasswordBox = 6976, kLogonRefusedBox = 6982;
constexpr int kWrongPasswords = 3;
// The mail module's question at the client's close whether its requests may
// finish, and the question of an item whose work file found the disk full.
constexpr ULONG kLetRequestsFinish = 4490, kWorkDiskFull = 4493;
// What the main window's log says of each close it is asked for, and of one it puts off.
constexpr const char *kCloseLine = "Received Close message", *kNotClosingLine = "Not closing.";
// The mail server's one account, and a recipient it delivers to.
constexpr const char *kMailAccount = "CLERK1", *kRemoteBox = "FRIEND", *kRemoteRecipient = "friend@remote.test";
// The folder window's mail command (its menu offers one of the two), the items
// dialog and its own controls.
constexpr ULONG kMailCommands[] = {15153, 15154};
constexpr ULONG kSendItemsDialog = 33040, kIdItemsSubject = 33044, kIdItemsParts = 33049, kIdItemsSend = 33055,
                kIdItemsAddressButton = 33056;
constexpr const char *kSubject = "Grüße aus Köln: Überweisung";
constexpr const char *kNoteTyped = "first line{Enter}second line", *kNoteSent = "first line\nsecond line";
constexpr const char *kItemsSubject = "Invoices of customer 17";
// The main window's receive-mail command, the receive dialog and its controls.
constexpr ULONG kReceiveMailCommand = 8429, kReceiveDialog = 33070, kIdFolderEach = 33073, kIdToBasket = 33076,
                kIdBaskets = 33077, kIdMessages = 33079, kIdRefresh = 33080, kIdDelete = 33081, kIdReceive = 33082,
                kIdUnread = 33083, kIdCancel = 2;
// The attachment format dialog: the message's subject, the formats, the
// attachments, Apply and Receive.
constexpr ULONG kFormatDialog = 33090, kIdFmtSubject = 33094, kIdFmtByClass = 33099, kIdFmtClasses = 33100,
                kIdFmtByName = 33101, kIdAttachments = 33103, kIdFmtApply = 33104, kIdFmtReceive = 33105;
// The content class step 6 gives the text attachment by its name in the class list.
constexpr const char *kTextClassName = "TEXT";
// The titles of the two containers' columns: the messages', the attachments'.
constexpr ULONG kMessageTitles[] = {33226, 33227, 33228, 33229, 33230}, kAttachmentTitles[] = {33231, 33232};
// The messages the walk puts into CLERK1's store itself: one whose
// interchange attachment is none, and the one after it.
constexpr const char *kBrokenSubject = "A broken interchange file", *kBrokenName = "BROKEN.CIF",
                     *kBrokenBytes = "this is not an interchange file\n", *kAfterSubject = "After the broken one",
                     *kAfterNote = "The message after the broken one.";
// The box of an interchange file that cannot be imported.
constexpr ULONG kBadInterchangeBox = 6987;
// The attribute of a received item that holds the user who received it.
constexpr USHORT kReceivedUserAttr = 41;
// A received message's note is stored with this content class, a file whose
// format its name decides (and is no interchange file) with this one.
constexpr ULONG kReceivedNoteClass = 40, kClassByName = 0;

std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> FilesOf(const fs::path &folder)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file())
            out[e.path().filename().string()] = ReadFile(e.path().string());
    return out;
}

// The files of one stem, by what follows the stem ("B01.TIF").
std::map<std::string, std::string> OfStem(const std::map<std::string, std::string> &files, const std::string &stem)
{
    std::map<std::string, std::string> out;
    for (const auto &[name, bytes] : files)
        if (name.size() > kStemSize && name.compare(0, kStemSize, stem) == 0)
            out[name.substr(kStemSize)] = bytes;
    return out;
}

// The records a container shows in its details view: its lines without the
// line of its columns' titles, which a click's line numbers leave out too.
template <size_t N>
std::vector<std::string> Records(HWND cnr, const ULONG (&titles)[N])
{
    std::vector<std::string> lines = Lines(cnr);
    std::string head;
    for (ULONG t : titles)
        head += (head.empty() ? "" : "\t") + ResourceText(t);
    if (!lines.empty() && lines[0] == head)
        lines.erase(lines.begin());
    return lines;
}

// The part's letter and number of an export name's rest ("B01" of "B01.TIF").
std::string PartMark(const std::string &rest)
{
    return rest.substr(0, rest.find('.'));
}

class Walk : public SampleWalk {
public:
    void TwoDocumentsAsPartFiles();
    void FolderAsInterchangeFile();
    void StopAndFullDisk();
    void MessageSent();
    void ItemsMailed();
    void MailReceived();
    void BrokenInterchangeFile();
    void CloseWhileMailing();
    void LogonToTheMailServer();

protected:
    void SetUp() override
    {
        // The sample's CLERK1 may use no object of the main window; the
        // clerk who receives the mail here works with the administrator's
        // privileges in this copy of the library.
        options_.librarySql.push_back(std::string("UPDATE QDTPATRONS SET USERPRIVCODE = (SELECT USERPRIVCODE FROM "
                                                  "QDTPATRONS WHERE RTRIM(USERNAME) = '") +
                                      kqz::syskit::kAdmin + "') WHERE RTRIM(USERNAME) = '" + sample::kClerk1 + "'");
        SampleWalk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        drive_ = fs::path(system_.root()) / "DRIVES" / "C";
        for (const char *folder : kTargetFolders)
            fs::create_directories(drive_ / folder);
        std::ofstream(fs::path(system_.root()) / "DRIVES.TBL") << "C FIXED " << drive_.string() << "\n";
        // The stop holds the second item at its second file with a drive
        // that is not ready once; the full disk refuses the second item's
        // second file. The client takes the rules when it starts.
        rules_ = std::string("DosOpen:") + kStopTarget + "*B02.*:21:1;DosWrite:" + kFullTarget + "*B02.*:112:1";
        setenv(KQZ_FILE_FAULTS_ENV, rules_.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(MakeTheFirstInvoiceWhole());
        ASSERT_NO_FATAL_FAILURE(MailStores());
    }
    // A Maildir store for each user of the walk under the root, both local
    // users of the messaging layer, and a public address book holding them;
    // the settings and the book owner-only, as the layer reads them.
    void MailStores()
    {
        const fs::path root = system_.root();
        std::string stores, book;
        for (const char *user : kMailUsers) {
            for (const char *sub : {"tmp", "new", "cur"}) {
                fs::create_directories(root / "MAIL" / user / sub);
                ASSERT_EQ(chmod((root / "MAIL" / user / sub).c_str(), 0700), 0);
            }
            stores += std::string(user) + "=MAIL\\" + user + "\n";
            book += BookAddress(user) + " " + user + "\n";
        }
        ASSERT_NO_FATAL_FAILURE(OwnerOnly(root / "KQZVIM.INI", std::string("[Provider]\nDomain=") + kMailDomain +
                                                                   "\nAddressBooks=VIM\n[Stores]\n" + stores +
                                                                   "[Local]\nUsers=KQZADMIN CLERK1\n"));
        fs::create_directories(root / "VIM");
        ASSERT_NO_FATAL_FAILURE(OwnerOnly(root / "VIM" / "PUBLIC.ADR", book));
        // The layer's own reader takes the book whole.
        std::vector<kqz::vim::BookEntry> entries;
        std::string why;
        kqz::vim::ReadAddressBook((root / "VIM" / "PUBLIC.ADR").string(), entries, why);
        ASSERT_EQ(entries.size(), std::size(kMailUsers)) << why;
    }
    // The mail dialog of that id once it shows (0 when it does not). The
    // client tells the messaging layer who is logged on, and a user with a
    // store of the settings needs no logon: its dialog never comes.
    HWND MailDialog(ULONG id, const char *user)
    {
        HWND dlg = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, id, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR) << user << "\n"
                                                                                                         << SeenBoxes();
        HWND logon = 0;
        EXPECT_NE(WinDrvFindWindow(0, nullptr, kMailLogonDialog, nullptr, WDRV_VISIBLE_ONLY, 0, &logon), NO_ERROR)
            << "a logon was asked of " << user;
        return dlg;
    }
    // The folders under the root's WORK folder.
    std::vector<std::string> WorkFolders() const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(fs::path(system_.root()) / "WORK", ec))
            if (e.is_directory())
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static void OwnerOnly(const fs::path &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ASSERT_EQ(chmod(path.c_str(), 0600), 0) << path;
    }
    // The messages a user's store holds in its new folder, each file's bytes.
    std::vector<std::string> NewMail(const char *user) const
    {
        std::vector<std::string> out;
        for (const auto &[name, bytes] : FilesOf(fs::path(system_.root()) / "MAIL" / user / "new"))
            out.push_back(bytes);
        return out;
    }
    void TearDown() override
    {
        unsetenv(KQZ_FILE_FAULTS_ENV);
        SampleWalk::TearDown();
    }

    // The sample's invoices have one scanned part each: the first gets two
    // more base parts (a text and a scan), a note and an annotation, as a
    // clerk would have added them.
    void MakeTheFirstInvoiceWhole()
    {
        first_ = Invoice(kFirstInvoice);
        ASSERT_FALSE(first_.empty()) << kFirstInvoice;
        const std::string page = system_.root() + "/WORK/walk-third-part.tif";
        ASSERT_EQ(sample::WriteScannedPages(page, 2, 77), 0) << page;
        const std::string scan = ReadFile(page);
        fs::remove(page);
        ASSERT_FALSE(scan.empty());
        ASSERT_NO_FATAL_FAILURE(AddPart(first_, 2, kBaseKind, sample::kTextContentClass, "second part, as text\n"));
        ASSERT_NO_FATAL_FAILURE(AddPart(first_, 3, kBaseKind, sample::kTiffContentClass, scan));
        ASSERT_NO_FATAL_FAILURE(AddPart(first_, 4, kNoteKind, kNoteClass, kNoteBytes));
        ASSERT_NO_FATAL_FAILURE(AddPart(first_, 5, kAnnotationKind, sample::kTiffContentClass, kAnnotationBytes));
    }
    void AddPart(const std::string &item, ULONG number, ULONG kind, ULONG contentClass, const std::string &bytes)
    {
        OBJ obj{};
        obj.ulStruct = OBJ_STRUCT;
        obj.ulPart = number;
        std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", item.c_str());
        ANNOTATIONSTRUCT at{ANNOTATIONSTRUCT_SIZE, 1, 1, 10, 10, 0, 0};
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ASSERT_EQ(ZarUdiStoreNewObject(Library(), &obj, contentClass, nullptr, bytes.data(),
                                       static_cast<ULONG>(bytes.size()), 0, kind,
                                       kind == kAnnotationKind ? &at : nullptr, nullptr, &rc),
                  0)
            << "part " << number << " of " << item << "\n"
            << system_.Logs();
    }
    USHORT IdOf(bool attrs, const std::string &name)
    {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        const LONG r = attrs ? Qx3ListAttrs(Library(), nullptr, &rc) : ZarUdiListClasses(Library(), 0, nullptr, &rc);
        USHORT id = 0;
        for (ULONG i = 0; r == 0 && rc.ulParam1 && i < rc.ulParam2; ++i) {
            const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
            if (Trimmed(std::string(n.szName, strnlen(n.szName, sizeof n.szName))) == name)
                id = n.usID;
        }
        RCSTRUCT f{};
        if (rc.ulParam1)
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    // The id of the customer's invoice of that number ("" when not one is found).
    std::string Invoice(const std::string &number)
    {
        std::string criteria =
            "A" + std::to_string(IdOf(true, sample::kCustomerInvoiceNoAttr)) + " EQ \"" + number + "\"";
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.pszSearchString = criteria.data();
        c.usViewID = IdOf(false, sample::kCustomerInvoiceClass);
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        std::string out;
        if (ZarUdiSearch(Library(), nullptr, nullptr, 1, FM_ITEMTYPE_DOCUMENT, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR,
                         nullptr, &rc) == 0 &&
            rc.ulParam1 && rc.ulParam2 == 1) {
            const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
            out.assign(snaps[0].szItemID, strnlen(snaps[0].szItemID, FM_ITEMID_SIZE - 1));
        }
        RCSTRUCT f{};
        if (rc.ulParam1)
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }

    static void Shot(HWND h, const char *name)
    {
        if (const char *dir = std::getenv("KQZ_WALK_SHOTS"); dir && *dir)
            ShootWindow(h, std::string(dir) + "/" + name);
    }
    void Client()
    {
        if (!frame_) {
            ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
        }
        if (!folder_) {
            ASSERT_NO_FATAL_FAILURE(OpenCustomerFolder());
        }
    }
    // The client of the administrator ended as a person ends it, and
    // started again with the clerk logged on.
    void AsClerk(bool again = false)
    {
        if (clerk_ && !again)
            return;
        if (client_) {
            const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
            ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
            ASSERT_EQ(client_->Ended(kWaitMs), 0) << SeenBoxes();
            frame_ = folder_ = items_ = 0;
        }
        ASSERT_NO_FATAL_FAILURE(StartAndLogOn(&frame_, sample::kClerk1, system_.Secret(sample::kClerk1)));
        clerk_ = true;
    }
    // The receive dialog chosen in the main window, its messages listed
    // once the store's count of them shows.
    HWND ReceiveDialog(size_t messages)
    {
        EXPECT_EQ(WinDrvChooseMenu(frame_, kReceiveMailCommand), NO_ERROR) << SeenBoxes();
        const HWND dlg = MailDialog(kReceiveDialog, sample::kClerk1);
        if (!dlg)
            return 0;
        std::vector<std::string> lines;
        EXPECT_TRUE(Until([&] {
            return (lines = Records(Control(dlg, kIdMessages), kMessageTitles)).size() == messages;
        })) << ::testing::PrintToString(lines)
            << "\n"
            << SeenBoxes();
        return dlg;
    }
    // The receive dialog closed with Cancel once its thread has ended.
    void CloseReceiveDialog(HWND dlg)
    {
        ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdCancel)).fEnabled != FALSE; })) << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdCancel));
        ASSERT_TRUE(WaitHidden(dlg, kWaitMs)) << SeenBoxes();
    }
    // The lines of the message list whose subject column reads so, selected.
    void SelectMessages(HWND dlg, const std::vector<std::string> &subjects)
    {
        const HWND list = Control(dlg, kIdMessages);
        const std::vector<std::string> lines = Records(list, kMessageTitles);
        std::vector<LONG> at;
        for (const std::string &subject : subjects)
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].size() >= subject.size() &&
                    lines[i].compare(lines[i].size() - subject.size(), subject.size(), subject) == 0)
                    at.push_back(static_cast<LONG>(i));
        ASSERT_EQ(at.size(), subjects.size()) << ::testing::PrintToString(lines);
        // The first clicked alone, the others added with Ctrl held.
        for (size_t i = 0; i < at.size(); ++i)
            ASSERT_EQ(WinDrvClick(list, 0, at[i], WDRV_CLICK_LINE | (i ? WDRV_CLICK_CTRL : 0)), NO_ERROR);
    }
    // The attachment format dialog of the message with that subject, its
    // attachments listed (the count of them, or the one line of none).
    HWND FormatDialog(const std::string &subject, size_t attachments)
    {
        HWND fmt = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, kFormatDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &fmt), NO_ERROR)
            << SeenBoxes();
        if (!fmt)
            return 0;
        EXPECT_TRUE(Until([&] {
            return std::string(Query(Control(fmt, kIdFmtSubject)).szText) == subject &&
                   Records(Control(fmt, kIdAttachments), kAttachmentTitles).size() ==
                       std::max<size_t>(attachments, 1) &&
                   Query(Control(fmt, kIdCancel)).fEnabled;
        })) << Query(Control(fmt, kIdFmtSubject)).szText
            << " " << ::testing::PrintToString(Lines(Control(fmt, kIdAttachments))) << "\n"
            << SeenBoxes();
        return fmt;
    }
    // The attachments of the format dialog given one format: every line
    // chosen (a click on a line adds it to the ones chosen, and the window
    // layer takes none back), the format's radio button and Apply; each line
    // then shows its format.
    // The number of the content class the library lists under that name; 0 for none.
    USHORT ClassNumber(const std::string &name)
    {
        RCSTRUCT rc{};
        USHORT number = 0;
        if (Qx3ListContentClasses(Library(), FM_CC_LIST_ALL, nullptr, &rc) == 0 && rc.ulParam1) {
            const auto *classes = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
            for (uintptr_t i = 0; i < rc.ulParam2; ++i)
                if (name == classes[i].szCCName)
                    number = classes[i].usContentClsID;
            RCSTRUCT freed{};
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &freed);
        }
        return number;
    }
    void GiveFormats(HWND fmt, ULONG radio)
    {
        const HWND attachments = Control(fmt, kIdAttachments);
        const std::vector<std::string> before = Records(attachments, kAttachmentTitles);
        // Every attachment selected: the first clicked alone, the others added with Ctrl held.
        for (size_t line = 0; line < before.size(); ++line)
            ASSERT_EQ(
                WinDrvClick(attachments, 0, static_cast<LONG>(line), WDRV_CLICK_LINE | (line ? WDRV_CLICK_CTRL : 0)),
                NO_ERROR);
        ASSERT_TRUE(Until([&] { return Query(Control(fmt, radio)).fEnabled != FALSE; })) << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(Click(fmt, radio));
        ASSERT_NO_FATAL_FAILURE(Click(fmt, kIdFmtApply));
        std::vector<std::string> after;
        ASSERT_TRUE(Until([&] {
            after = Records(attachments, kAttachmentTitles);
            for (size_t line = 0; line < before.size(); ++line)
                if (line >= after.size() || after[line] == before[line])
                    return false;
            return true;
        })) << ::testing::PrintToString(after);
    }
    struct StoredPart {
        ULONG kind, contentClass;
        std::string bytes;
    };
    // The parts of an item in their order, with kinds, content classes and bytes.
    std::vector<StoredPart> PartsOf(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        std::vector<StoredPart> out;
        if (ZarUdiGetItemAffiliatedTOC(Library(), id.data(), FM_AFF_ALL_PARTS, nullptr, &rc) != 0 || !rc.ulParam1)
            return out;
        const auto *parts = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; i < rc.ulParam2; ++i)
            out.push_back({parts[i].ulObjType, parts[i].ulObjConCls, kqz::imtest::ReadPart(Library(), parts[i].Obj)});
        RCSTRUCT f{};
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }
    // A message delivered into CLERK1's store as the mail system delivers
    // one, arrived a second after every message there: its note and its
    // attachments (name, bytes) as the sender wrote them.
    void Deliver(const std::string &subject, const std::string &note,
                 const std::vector<std::pair<std::string, std::string>> &attachments)
    {
        const fs::path store = fs::path(system_.root()) / "MAIL" / kMailUsers[1];
        std::vector<kqz::vim::StoredMessage> before = kqz::vim::ListMaildir(store.string());
        kqz::vim::Outgoing out;
        out.from = std::string(kMailUsers[0]) + "@kqz.local";
        out.to = {std::string(kMailUsers[1]) + "@kqz.local"};
        out.subject = subject;
        out.note = note;
        for (const auto &[name, bytes] : attachments) {
            out.files.push_back((fs::path(system_.root()) / "LOG" / name).string());
            std::ofstream(out.files.back(), std::ios::binary) << bytes;
            out.names.push_back(name);
        }
        ASSERT_EQ(kqz::vim::Deliver(store.string(), [&](int fd) { return kqz::vim::WriteMessage(out, fd); }),
                  kqz::vim::WriteResult::Ok);
        for (const std::string &file : out.files)
            fs::remove(file);
        time_t last = 0;
        for (const auto &m : before)
            last = std::max(last, m.arrived);
        for (const auto &m : kqz::vim::ListMaildir(store.string()))
            if (std::none_of(before.begin(), before.end(), [&](const auto &b) { return b.key == m.key; })) {
                const struct timespec times[2] = {{last + 1, 0}, {last + 1, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, m.path.c_str(), times, 0), 0) << m.path;
            }
    }
    // The decoded bytes of a received message's attachment.
    static std::string AttachmentBytes(const kqz::vim::Received &message, size_t i)
    {
        std::string bytes;
        EXPECT_TRUE(message.WriteAttachment(i, {[&](const void *p, size_t n) {
                                                bytes.append(static_cast<const char *>(p), n);
                                                return true;
                                            }}));
        return bytes;
    }
    // The recipient picked into To from the address list, which the button offers once To has
    // the focus; with shot, the dialog is pictured with the list open.
    void PickRecipient(HWND dlg, ULONG button, const char *name, const char *shot = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdTo));
        ASSERT_TRUE(Until([&] { return Query(Control(dlg, button)).fEnabled != FALSE; })) << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(Click(dlg, button));
        WDRVBOX list{};
        ASSERT_TRUE(boxes_.WaitOpen(kAddressList, kWaitMs, &list)) << SeenBoxes();
        const HWND names = Control(list.hwnd, kIdAddressNames);
        const std::vector<std::string> listed = LinesOnceFilled(names, kWaitMs);
        ASSERT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << ::testing::PrintToString(listed);
        ASSERT_NO_FATAL_FAILURE(ClickLine(names, name));
        ASSERT_TRUE(Until([&] { return Query(Control(list.hwnd, kIdAddressOk)).fEnabled != FALSE; }));
        if (const char *dir = std::getenv("KQZ_WALK_SHOTS"); shot && dir && *dir)
            ShootWindows({dlg, list.hwnd}, std::string(dir) + "/" + shot);
        ASSERT_NO_FATAL_FAILURE(Click(list.hwnd, kIdAddressOk));
        // The list shows the book's names; the field takes their addresses.
        ASSERT_TRUE(Until([&] { return std::string(Query(Control(dlg, kIdTo)).szText) == BookAddress(name); }))
            << Query(Control(dlg, kIdTo)).szText;
    }
    // The two invoices of step 1 mailed from the folder window to a user as part files: the
    // items dialog filled (the recipient typed into To, or, with fromList, picked from the
    // address list) and Send pressed (0 when the dialog did not come).
    HWND MailInvoices(const std::string &subject, const char *to = kMailUsers[1], const char *shot = nullptr,
                      bool fromList = false)
    {
        EXPECT_NO_FATAL_FAILURE(SelectInvoices({kFirstInvoice, kSecondInvoice}));
        APIRET chosen = WDRV_NOT_FOUND;
        for (ULONG command : kMailCommands)
            for (HWND h = folder_; h && chosen != NO_ERROR; h = Query(h).hwndParent)
                chosen = WinDrvChooseMenu(h, command);
        EXPECT_EQ(chosen, NO_ERROR) << SeenBoxes();
        const HWND dlg = MailDialog(kSendItemsDialog, kMailUsers[0]);
        if (!dlg)
            return 0;
        if (fromList) {
            EXPECT_NO_FATAL_FAILURE(PickRecipient(dlg, kIdItemsAddressButton, to, shot));
        } else {
            EXPECT_EQ(TypeInField(dlg, kIdTo, to), NO_ERROR);
            if (shot)
                Shot(dlg, shot);
        }
        EXPECT_NO_FATAL_FAILURE(Click(dlg, kIdItemsParts));
        EXPECT_EQ(TypeInField(dlg, kIdItemsSubject, subject), NO_ERROR);
        EXPECT_TRUE(Until([&] { return Query(Control(dlg, kIdItemsSend)).fEnabled != FALSE; })) << SeenBoxes();
        EXPECT_NO_FATAL_FAILURE(Click(dlg, kIdItemsSend));
        return dlg;
    }
    // The message carries the two invoices' base parts as attachments named
    // by the export's scheme, a stem for each invoice.
    void InvoicesAttached(const std::string &mail)
    {
        ASSERT_FALSE(mail.empty());
        const std::string second = Invoice(kSecondInvoice);
        std::multiset<std::string> sent, want = {PartBytes(Library(), first_, 1), PartBytes(Library(), first_, 2),
                                                 PartBytes(Library(), first_, 3), PartBytes(Library(), second, 1)};
        std::set<std::string> stems;
        const kqz::vim::Received got(mail);
        for (size_t i = 0; i < got.AttachmentCount(); ++i) {
            const std::string name = got.AttachmentName(i);
            ASSERT_GT(name.size(), kStemSize + 3) << name;
            if (PartMark(name.substr(kStemSize))[0] != 'B')
                continue;
            stems.insert(name.substr(0, kStemSize));
            sent.insert(AttachmentBytes(got, i));
        }
        EXPECT_EQ(stems.size(), 2u) << "a stem for each invoice";
        EXPECT_TRUE(sent == want) << sent.size() << " base parts sent";
    }
    // The logon dialog of the messaging layer (0 when none shows).
    HWND MailLogon()
    {
        HWND dlg = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, kMailLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        return dlg;
    }
    // The name and a password typed into the logon dialog, and OK.
    void TypeLogon(HWND dlg, const std::string &password)
    {
        ASSERT_EQ(TypeInField(dlg, kIdLogonName, kMailAccount), NO_ERROR);
        ASSERT_EQ(TypeInField(dlg, kIdLogonPassword, password), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdLogonOk)).fEnabled != FALSE; })) << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdLogonOk));
    }
    // The unread messages of CLERK1's store.
    size_t Unread() const
    {
        const auto all = kqz::vim::ListMaildir((fs::path(system_.root()) / "MAIL" / kMailUsers[1]).string());
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [](const auto &m) { return m.unread; }));
    }
    // The receive dialog's choices: a folder per message, in "Intake".
    void IntoIntake(HWND dlg)
    {
        ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdFolderEach));
        ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdToBasket));
        ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdBaskets)).fEnabled != FALSE; }));
        ASSERT_NO_FATAL_FAILURE(ClickLine(Control(dlg, kIdBaskets), sample::kIntakeBasket));
    }
    // How many documents of the library received mail holds: its items
    // carry the receiving user in an attribute of their own (-1: not searched).
    long ReceivedDocuments()
    {
        std::string criteria = "A" + std::to_string(kReceivedUserAttr) + " EQ \"" + sample::kClerk1 + "\"";
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_ALL_CLASSES;
        c.pszSearchString = criteria.data();
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        long n = -1;
        if (ZarUdiSearch(Library(), nullptr, nullptr, 1, FM_ITEMTYPE_DOCUMENT, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR,
                         nullptr, &rc) == 0)
            n = static_cast<long>(rc.ulParam2);
        RCSTRUCT f{};
        if (rc.ulParam1)
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return n;
    }
    // The items a basket or folder holds that it did not hold before.
    std::vector<std::string> Gained(const std::string &holder, const std::vector<std::string> &before)
    {
        std::vector<std::string> out;
        for (const std::string &id : kqz::imtest::Holds(Library(), holder))
            if (std::find(before.begin(), before.end(), id) == before.end())
                out.push_back(id);
        return out;
    }
    // The message of a user's store with that subject (its bytes; "" when none is).
    std::string StoredMail(const std::string &subject, const char *user = kMailUsers[1]) const
    {
        const fs::path store = fs::path(system_.root()) / "MAIL" / user;
        for (const char *sub : {"new", "cur"})
            for (const auto &[name, bytes] : FilesOf(store / sub))
                if (kqz::vim::Received(bytes).Head().subject == subject)
                    return bytes;
        return {};
    }
    // The customer's folder searched with the query form and opened, its
    // first class's items listed.
    void OpenCustomerFolder()
    {
        std::string why;
        const HWND form =
            FillSearchForm(frame_, sample::kCustomerFolderClass, kFolderNameField, sample::kCustomerFolderName, &why);
        ASSERT_NE(form, 0u) << why << "\n" << SeenBoxes();
        ASSERT_EQ(WinDrvClick(Control(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_EQ(WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &folder_),
                  NO_ERROR)
            << SeenBoxes();
        ASSERT_TRUE(Until([&] { return WinDrvControl(folder_, SM_ID_ITEM, &items_) == NO_ERROR && items_; }))
            << SeenBoxes();
        // Lines still out of view are not drawn yet, and read blank.
        ASSERT_TRUE(Until([&] {
            const std::vector<std::string> lines = Lines(items_);
            return lines.size() == size_t{sample::kCustomerInvoices} && !Trimmed(lines[0]).empty();
        })) << ::testing::PrintToString(Lines(items_));
    }
    // The folder window's command: its menu bar is the window's while it is active.
    void ChooseInFolder(ULONG command)
    {
        APIRET chosen = WDRV_NOT_FOUND;
        for (HWND h = folder_; h && chosen != NO_ERROR; h = Query(h).hwndParent)
            chosen = WinDrvChooseMenu(h, command);
        ASSERT_EQ(chosen, NO_ERROR) << command << "\n" << SeenBoxes();
    }
    // The invoices of those numbers selected in the item list, in the list's order, and nothing else.
    void SelectInvoices(const std::vector<std::string> &numbers)
    {
        // The list reads only the lines in view: a person scrolls to the ends for the others.
        std::map<size_t, std::string> at; // line -> number
        std::vector<std::string> lines;
        const auto look = [&] {
            lines = Lines(items_);
            for (size_t line = 0; line < lines.size(); ++line)
                for (const std::string &n : numbers)
                    if (lines[line].find(n) != std::string::npos)
                        at[line] = n;
            return at.size() == numbers.size();
        };
        for (const LONG end : {LONG{-1}, LONG{0}}) {
            if (look() || lines.empty())
                break;
            const LONG line = end < 0 ? static_cast<LONG>(lines.size() - 1) : end;
            ASSERT_EQ(WinDrvClick(items_, 0, line, WDRV_CLICK_LINE), NO_ERROR);
            // Once the line clicked is filled, so are those in view with it.
            ASSERT_TRUE(Until([&] {
                const std::vector<std::string> now = Lines(items_);
                return static_cast<size_t>(line) < now.size() && !Trimmed(now[static_cast<size_t>(line)]).empty();
            }));
        }
        look();
        ASSERT_EQ(at.size(), numbers.size()) << ::testing::PrintToString(lines);
        ASSERT_NO_FATAL_FAILURE(ChooseInFolder(kDeselectAllCommand));
        // The first clicked alone, the others added with Ctrl held, as a person selects several.
        ULONG held = 0;
        for (const auto &[line, number] : at) {
            ASSERT_EQ(WinDrvClick(items_, 0, static_cast<LONG>(line), WDRV_CLICK_LINE | held), NO_ERROR) << number;
            held = WDRV_CLICK_CTRL;
        }
    }
    // The numbers of the invoices the item list shows, in its order, but
    // those of step 1 (a line's second column is the invoice's number).
    std::vector<std::string> ShownInvoices()
    {
        std::vector<std::string> out;
        for (const std::string &line : Lines(items_)) {
            const size_t from = line.find('\t'), to = line.find('\t', from + 1);
            if (from == std::string::npos || to == std::string::npos)
                continue;
            const std::string number = line.substr(from + 1, to - from - 1);
            if (number != kFirstInvoice && number != kSecondInvoice)
                out.push_back(number);
        }
        return out;
    }
    // Export chosen in the folder's window: the export dialog.
    HWND ExportDialog()
    {
        EXPECT_NO_FATAL_FAILURE(ChooseInFolder(kExportCommand));
        HWND dlg = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, kExportDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        return dlg;
    }
    void Click(HWND dlg, ULONG id)
    {
        ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR) << id;
    }
    void Checked(HWND dlg, ULONG id, bool checked)
    {
        const HWND box = Control(dlg, id);
        ASSERT_TRUE(Until([&] { return Query(box).fEnabled != FALSE; })) << id << " is offered";
        if ((Query(box).fChecked != FALSE) != checked) {
            ASSERT_NO_FATAL_FAILURE(Click(dlg, id));
        }
        ASSERT_TRUE(Until([&] { return (Query(box).fChecked != FALSE) == checked; })) << id;
    }
    // The target typed into the path field as a person types it, the kind
    // of files chosen, and OK pressed: the progress window (0 when none came).
    HWND Start(HWND dlg, const std::string &target, bool interchange, bool notesAndAnnotations,
               const char *shot = nullptr)
    {
        // The dialog's drive list may still be telling its first choice, which shows
        // that drive's root: a person who sees the typed path replaced types it again.
        EXPECT_TRUE(Until([&] {
            if (std::string(Query(Control(dlg, kIdPath)).szText) == target)
                return true;
            EXPECT_EQ(TypeInField(dlg, kIdPath, target), NO_ERROR);
            return std::string(Query(Control(dlg, kIdPath)).szText) == target;
        })) << Query(Control(dlg, kIdPath)).szText;
        if (interchange) {
            EXPECT_NO_FATAL_FAILURE(Click(dlg, kIdInterchange));
            EXPECT_TRUE(Until([&] {
                return !Query(Control(dlg, kIdNotes)).fEnabled && !Query(Control(dlg, kIdAnnotations)).fEnabled;
            })) << "the include boxes are for part files";
        } else {
            EXPECT_NO_FATAL_FAILURE(Click(dlg, kIdPartFiles));
            EXPECT_NO_FATAL_FAILURE(Checked(dlg, kIdNotes, notesAndAnnotations));
            EXPECT_NO_FATAL_FAILURE(Checked(dlg, kIdAnnotations, notesAndAnnotations));
        }
        if (shot)
            Shot(dlg, shot);
        EXPECT_NO_FATAL_FAILURE(Click(dlg, kIdOk));
        HWND progress = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, kProgressWindow, nullptr, 0, kWaitMs, &progress), NO_ERROR)
            << SeenBoxes();
        return progress;
    }
    // The request has ended: its dialog and its progress window are gone.
    bool Ended(HWND dlg, HWND progress) { return WaitHidden(dlg, 4 * kWaitMs) && WaitHidden(progress, kWaitMs); }
    fs::path Folder(const char *name) const { return drive_ / name; }

    fs::path drive_;
    std::string first_;
    HWND frame_ = 0, folder_ = 0, items_ = 0;
    bool clerk_ = false;
    std::string rules_;
};

// 1. Two invoices selected in the customer's folder and exported as part
// files with notes and annotations into C:\EXPORT\: the first's three base
// parts as B01 to B03, each the library's part byte for byte, its note and
// its annotation; the second under a stem of its own; nothing else, and no
// placeholder left.
void Walk::TwoDocumentsAsPartFiles()
{
    ASSERT_NO_FATAL_FAILURE(Client());
    const std::string second = Invoice(kSecondInvoice);
    ASSERT_FALSE(second.empty()) << kSecondInvoice;
    ASSERT_NO_FATAL_FAILURE(SelectInvoices({kFirstInvoice, kSecondInvoice}));
    const HWND dlg = ExportDialog();
    ASSERT_NE(dlg, 0u);
    const HWND progress = Start(dlg, kExportTarget, false, true, "client-export.png");
    ASSERT_NE(progress, 0u);
    Shot(progress, "client-export-progress.png");
    ASSERT_TRUE(Ended(dlg, progress)) << SeenBoxes();

    const std::map<std::string, std::string> files = FilesOf(Folder("EXPORT"));
    std::set<std::string> stems;
    for (const auto &[name, bytes] : files) {
        ASSERT_GT(name.size(), kStemSize + 3) << name;
        EXPECT_NE(name.find('.'), std::string::npos) << "a placeholder is left: " << name;
        stems.insert(name.substr(0, kStemSize));
    }
    ASSERT_EQ(stems.size(), 2u) << ::testing::PrintToString(files);
    std::map<std::string, std::string> one, two;
    for (const std::string &stem : stems) {
        const auto of = OfStem(files, stem);
        (of.size() > 1 ? one : two) = of;
    }
    std::map<std::string, std::string> marks;
    for (const auto &[rest, bytes] : one)
        marks[PartMark(rest)] = bytes;
    const std::map<std::string, std::string> wantOne = {{"B01", PartBytes(Library(), first_, 1)},
                                                        {"B02", PartBytes(Library(), first_, 2)},
                                                        {"B03", PartBytes(Library(), first_, 3)},
                                                        {"N01", kNoteBytes},
                                                        {"A01", kAnnotationBytes}};
    EXPECT_EQ(marks.size(), wantOne.size()) << ::testing::PrintToString(one);
    for (const auto &[mark, bytes] : wantOne) {
        SCOPED_TRACE(mark);
        ASSERT_TRUE(marks.count(mark)) << ::testing::PrintToString(files);
        EXPECT_TRUE(marks[mark] == bytes) << marks[mark].size() << " bytes, the library's " << bytes.size();
    }
    // The base parts keep the extensions of their content classes: the two scans alike, the text another.
    std::map<std::string, std::string> extensions;
    for (const auto &[rest, bytes] : one)
        extensions[PartMark(rest)] = rest.substr(rest.find('.'));
    EXPECT_EQ(extensions["B01"], extensions["B03"]);
    EXPECT_NE(extensions["B01"], extensions["B02"]);
    ASSERT_EQ(two.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_EQ(PartMark(two.begin()->first), "B01");
    EXPECT_TRUE(two.begin()->second == PartBytes(Library(), second, 1));
    if (!HasFailure())
        Tell("client: exported " + std::to_string(files.size()) + " files for 2 items to " + kExportTarget);
}

// 2. The folder itself exported as an interchange file into C:\CIF\: one
// .CIF file, which the interchange test reader reads whole.
void Walk::FolderAsInterchangeFile()
{
    ASSERT_NO_FATAL_FAILURE(Client());
    ASSERT_NO_FATAL_FAILURE(ChooseInFolder(kDeselectAllCommand));
    HWND itself = 0;
    ASSERT_EQ(WinDrvControl(folder_, SM_ID_SELFOLDER, &itself), NO_ERROR);
    ASSERT_TRUE(Until([&] { return Query(itself).fVisible && Query(itself).fEnabled; })) << SeenBoxes();
    if (!Query(itself).fChecked) {
        ASSERT_EQ(WinDrvClick(itself, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    ASSERT_TRUE(Until([&] { return Query(itself).fChecked != FALSE; }));
    const HWND dlg = ExportDialog();
    ASSERT_NE(dlg, 0u);
    const HWND progress = Start(dlg, kInterchangeTarget, true, false);
    ASSERT_NE(progress, 0u);
    ASSERT_TRUE(Ended(dlg, progress)) << SeenBoxes();
    // The folder's own selection taken back for the steps after.
    ASSERT_EQ(WinDrvClick(itself, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Until([&] { return Query(itself).fChecked == FALSE; }));

    const std::map<std::string, std::string> files = FilesOf(Folder("CIF"));
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    const std::string name = files.begin()->first;
    ASSERT_GT(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".CIF");
    const fs::path cif = Folder("CIF") / name;
    const std::string out = system_.root() + "/LOG/cifdump.txt";
    // The reader asks for the file's name on standard input.
    const std::string cmd = "echo '" + cif.string() + "' | '" KQZ_CIF_DUMP "' >'" + out + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(out);
}

// 3. Five invoices exported into C:\STOP\, the second (given a second base
// part) held by a drive that is not ready: Stop pressed then, and Retry,
// ends the request with the first item's file alone; the second's file is
// deleted and the third to fifth are never written. Into C:\FULL\ the disk
// fills at the second item's second file: its question answered Ignore
// removes that item's files and the export goes on with the third.
void Walk::StopAndFullDisk()
{
    ASSERT_NO_FATAL_FAILURE(Client());
    // Five invoices the list shows for the stop, the three after them for the full disk.
    const std::vector<std::string> shown = ShownInvoices();
    ASSERT_GE(shown.size(), size_t{kStopped + kFilled}) << ::testing::PrintToString(Lines(items_));
    const std::vector<std::string> five(shown.begin(), shown.begin() + kStopped);
    const std::vector<std::string> three(shown.begin() + kStopped, shown.begin() + kStopped + kFilled);
    // The second of each export in the list's order gets a second base part.
    for (const std::string &number : {five[1], three[1]}) {
        const std::string item = Invoice(number);
        ASSERT_FALSE(item.empty()) << number;
        ASSERT_NO_FATAL_FAILURE(AddPart(item, 2, kBaseKind, sample::kTextContentClass, "the second part of " + number));
    }

    ASSERT_NO_FATAL_FAILURE(SelectInvoices(five));
    HWND dlg = ExportDialog();
    ASSERT_NE(dlg, 0u);
    HWND progress = Start(dlg, kStopTarget, false, false);
    ASSERT_NE(progress, 0u);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kDriveNotReady, kWaitMs, &box)) << SeenBoxes();
    // The window names the item and the file being written while the question waits.
    EXPECT_TRUE(Until([&] {
        return !Trimmed(Query(Control(progress, kIdProgressItem)).szText).empty() &&
               std::string(Query(Control(progress, kIdProgressFile)).szText).find("STOP") != std::string::npos;
    })) << Query(Control(progress, kIdProgressItem)).szText
        << " / " << Query(Control(progress, kIdProgressFile)).szText;
    Shot(progress, "client-export-progress.png");
    ASSERT_NO_FATAL_FAILURE(Click(progress, kIdProgressStop));
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_RETRY), NO_ERROR);
    ASSERT_TRUE(Ended(dlg, progress)) << SeenBoxes();
    const std::string firstBytes = PartBytes(Library(), Invoice(five[0]), 1);
    std::map<std::string, std::string> files = FilesOf(Folder("STOP"));
    ASSERT_EQ(files.size(), 1u) << "only the first item's file\n" << ::testing::PrintToString(files);
    EXPECT_EQ(PartMark(files.begin()->first.substr(kStemSize)), "B01");
    EXPECT_TRUE(files.begin()->second == firstBytes) << files.begin()->second.size() << " bytes";

    ASSERT_NO_FATAL_FAILURE(SelectInvoices(three));
    dlg = ExportDialog();
    ASSERT_NE(dlg, 0u);
    progress = Start(dlg, kFullTarget, false, false);
    ASSERT_NE(progress, 0u);
    ASSERT_NO_FATAL_FAILURE(Answer(kItemNotWritten, MBID_IGNORE));
    ASSERT_TRUE(Ended(dlg, progress)) << SeenBoxes();
    files = FilesOf(Folder("FULL"));
    std::multiset<std::string> contents;
    for (const auto &[name, bytes] : files)
        contents.insert(bytes);
    const std::multiset<std::string> want = {PartBytes(Library(), Invoice(three[0]), 1),
                                             PartBytes(Library(), Invoice(three[2]), 1)};
    EXPECT_TRUE(contents == want) << "the item that failed left nothing\n" << ::testing::PrintToString(files);
}

// 4. A message sent from the main window: the message dialog; CLERK1 typed
// into To, a subject with letters beyond ASCII, a two-line note and the high
// priority typed and chosen; Send: CLERK1's store holds one new message with
// that subject, priority and note, its lines ended by single line feeds.
void Walk::MessageSent()
{
    if (!frame_) {
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    ASSERT_EQ(WinDrvChooseMenu(frame_, kSendMessageCommand), NO_ERROR) << SeenBoxes();
    const HWND dlg = MailDialog(kSendMessageDialog, kMailUsers[0]);
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(PickRecipient(dlg, kIdAddressButton, kMailUsers[1]));
    ASSERT_EQ(TypeInField(dlg, kIdSubject, kSubject), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, kIdPriority, ResourceText(kHighPriorityText)));
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdNote));
    ASSERT_EQ(WinDrvType(Control(dlg, kIdNote), kNoteTyped), NO_ERROR);
    ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdSend)).fEnabled != FALSE; })) << SeenBoxes();
    Shot(dlg, "client-send-message.png");
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdSend));
    ASSERT_TRUE(WaitHidden(dlg, kWaitMs)) << SeenBoxes();
    std::vector<std::string> mail;
    ASSERT_TRUE(Until([&] { return (mail = NewMail(kMailUsers[1])).size() == 1; })) << mail.size() << " messages";
    const kqz::vim::Received got(mail[0]);
    ASSERT_TRUE(got.Readable()) << mail[0];
    EXPECT_EQ(got.Head().subject, kSubject);
    EXPECT_EQ(got.Head().priority, kHighPriority);
    // A text part of a mail message ends with a line end of its own.
    std::string note = got.Note();
    if (!note.empty() && note.back() == '\n')
        note.pop_back();
    EXPECT_EQ(note, kNoteSent);
}

// 5. The two invoices mailed from the folder window as part files: CLERK1's
// store gains a message whose attachments carry the export's names and the
// parts' bytes; the request's work folder is gone afterwards.
void Walk::ItemsMailed()
{
    ASSERT_NO_FATAL_FAILURE(Client());
    const size_t before = NewMail(kMailUsers[1]).size();
    const std::vector<std::string> workBefore = WorkFolders();
    const HWND dlg = MailInvoices(kItemsSubject, kMailUsers[1], "client-send-items.png", true);
    ASSERT_NE(dlg, 0u);
    ASSERT_TRUE(WaitHidden(dlg, 4 * kWaitMs)) << SeenBoxes();
    std::vector<std::string> mail;
    ASSERT_TRUE(Until([&] { return (mail = NewMail(kMailUsers[1])).size() == before + 1; }))
        << mail.size() << " messages, " << before << " before\n"
        << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(InvoicesAttached(StoredMail(kItemsSubject)));
    EXPECT_TRUE(Until([&] { return WorkFolders() == workBefore; })) << ::testing::PrintToString(WorkFolders());
    if (!HasFailure())
        Tell(std::string("client: mailed 2 items to ") + kMailUsers[1]);
}

// 6. CLERK1 logged on receives mail: the receive dialog lists the store's
// messages (the unread filter on), Receive and Delete waiting for a choice;
// the items message received into a folder of its own in "Intake", each
// attachment's format decided by its name: the folder
// holds the note as a document and a document per stem, whose parts are the
// attachments in order, the note file a note-log part; the request's work
// folder goes with the dialog.
void Walk::MailReceived()
{
    ASSERT_NO_FATAL_FAILURE(AsClerk());
    const std::string intake = kqz::imtest::BasketId(Library(), sample::kIntakeBasket);
    ASSERT_FALSE(intake.empty());
    const std::vector<std::string> heldBefore = kqz::imtest::Holds(Library(), intake);
    const std::vector<std::string> workBefore = WorkFolders();
    const std::string mail = StoredMail(kItemsSubject);
    ASSERT_FALSE(mail.empty()) << "the items message of step 5";
    const kqz::vim::Received message(mail);
    ASSERT_GT(message.AttachmentCount(), 0u);

    const HWND dlg = ReceiveDialog(Unread());
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(Query(Control(dlg, kIdUnread)).fChecked) << "the unread filter is on";
    for (ULONG id : {kIdReceive, kIdDelete})
        EXPECT_FALSE(Query(Control(dlg, id)).fEnabled) << id << " waits for a message chosen";
    Shot(dlg, "client-receive-mail.png");
    ASSERT_NO_FATAL_FAILURE(SelectMessages(dlg, {kItemsSubject}));
    ASSERT_TRUE(Until([&] {
        return Query(Control(dlg, kIdReceive)).fEnabled && Query(Control(dlg, kIdDelete)).fEnabled;
    })) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(IntoIntake(dlg));
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdReceive));

    const HWND fmt = FormatDialog(kItemsSubject, message.AttachmentCount());
    ASSERT_NE(fmt, 0u);
    const std::vector<std::string> listed = Records(Control(fmt, kIdAttachments), kAttachmentTitles);
    for (size_t i = 0; i < message.AttachmentCount(); ++i)
        ASSERT_EQ(listed[i].substr(0, listed[i].find('\t')), message.AttachmentName(i));
    // Each attachment's format decided by its name (none is an interchange file), but the text
    // part's: that one alone is given the text class from the list.
    ASSERT_NO_FATAL_FAILURE(GiveFormats(fmt, kIdFmtByName));
    const USHORT textClass = ClassNumber(kTextClassName);
    ASSERT_NE(textClass, 0u) << kTextClassName;
    std::string textPart;
    for (size_t i = 0; i < message.AttachmentCount(); ++i)
        if (const std::string name = message.AttachmentName(i);
            textPart.empty() && name.size() > 4 && name.compare(name.size() - 4, 4, ".TXT") == 0)
            textPart = name;
    ASSERT_FALSE(textPart.empty()) << "the second invoice's text part";
    {
        const HWND attachments = Control(fmt, kIdAttachments);
        const auto line = std::find_if(listed.begin(), listed.end(),
                                       [&](const std::string &l) { return l.rfind(textPart + "\t", 0) == 0; });
        ASSERT_NE(line, listed.end());
        const std::vector<std::string> before = Records(attachments, kAttachmentTitles);
        ASSERT_EQ(WinDrvClick(attachments, 0, static_cast<LONG>(line - listed.begin()), WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(Click(fmt, kIdFmtByClass));
        ASSERT_TRUE(Until([&] { return Query(Control(fmt, kIdFmtClasses)).fEnabled != FALSE; })) << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(ClickLine(Control(fmt, kIdFmtClasses), kTextClassName));
        ASSERT_NO_FATAL_FAILURE(Click(fmt, kIdFmtApply));
        // Only the text part's format changed.
        std::vector<std::string> after;
        ASSERT_TRUE(Until([&] {
            after = Records(attachments, kAttachmentTitles);
            if (after.size() != before.size())
                return false;
            for (size_t i = 0; i < after.size(); ++i)
                if ((after[i] != before[i]) != (static_cast<long>(i) == line - listed.begin()))
                    return false;
            return true;
        })) << ::testing::PrintToString(after);
    }
    ASSERT_TRUE(Until([&] { return Query(Control(fmt, kIdFmtReceive)).fEnabled != FALSE; })) << SeenBoxes();
    Shot(fmt, "client-attachment-format.png");
    ASSERT_NO_FATAL_FAILURE(Click(fmt, kIdFmtReceive));
    ASSERT_TRUE(WaitHidden(fmt, 4 * kWaitMs)) << SeenBoxes();
    ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdCancel)).fEnabled != FALSE; })) << SeenBoxes();

    // One folder more in the basket, with the note document and a document per stem.
    const std::vector<std::string> folders = Gained(intake, heldBefore);
    ASSERT_EQ(folders.size(), 1u) << SeenBoxes();
    std::map<std::string, std::vector<StoredPart>> want; // by stem
    for (size_t i = 0; i < message.AttachmentCount(); ++i) {
        const std::string name = message.AttachmentName(i);
        ASSERT_GT(name.size(), kStemSize + 3) << name;
        const std::string bytes = AttachmentBytes(message, i);
        const bool note = PartMark(name.substr(kStemSize))[0] == 'N';
        want[name.substr(0, kStemSize)].push_back({note ? ULONG{kNoteKind} : ULONG{kBaseKind},
                                                   note               ? ULONG{kNoteClass}
                                                   : name == textPart ? ULONG{textClass}
                                                                      : kClassByName,
                                                   bytes});
    }
    const std::vector<std::string> inFolder = kqz::imtest::Holds(Library(), folders[0]);
    ASSERT_EQ(inFolder.size(), want.size() + 1) << "the note and a document per stem";
    size_t notes = 0;
    std::vector<std::vector<StoredPart>> documents;
    for (const std::string &item : inFolder) {
        const std::vector<StoredPart> parts = PartsOf(item);
        if (parts.size() == 1 && parts[0].contentClass == kReceivedNoteClass)
            ++notes;
        else
            documents.push_back(parts);
    }
    EXPECT_EQ(notes, 1u) << "the message's note as a document";
    for (const auto &[stem, parts] : want) {
        SCOPED_TRACE(stem);
        const auto same = [&](const std::vector<StoredPart> &got) {
            return got.size() == parts.size() &&
                   std::equal(got.begin(), got.end(), parts.begin(), [](auto &a, auto &b) {
                       return a.kind == b.kind && a.contentClass == b.contentClass && a.bytes == b.bytes;
                   });
        };
        EXPECT_EQ(std::count_if(documents.begin(), documents.end(), same), 1) << [&] {
            const auto show = [](const std::vector<StoredPart> &ps) {
                std::string out;
                for (const StoredPart &p : ps)
                    out += " (" + std::to_string(p.kind) + " " + std::to_string(p.contentClass) + " " +
                           std::to_string(p.bytes.size()) + ")";
                return out + "\n";
            };
            std::string out = "wanted" + show(parts);
            for (const auto &d : documents)
                out += "stored" + show(d);
            return out;
        }();
    }
    ASSERT_NO_FATAL_FAILURE(CloseReceiveDialog(dlg));
    EXPECT_TRUE(Until([&] { return WorkFolders() == workBefore; })) << ::testing::PrintToString(WorkFolders());
    if (!HasFailure())
        Tell("client: mail received as " + std::to_string(inFolder.size()) + " items into " + sample::kIntakeBasket);
}

// 7. A message whose interchange attachment is not an interchange file,
// received with the one after it: the box says the file cannot be imported,
// with OK alone; nothing of that message stays in the library, and the next
// message is received into a folder of its own.
void Walk::BrokenInterchangeFile()
{
    ASSERT_NO_FATAL_FAILURE(AsClerk());
    ASSERT_NO_FATAL_FAILURE(Deliver(kBrokenSubject, "It carries a broken file.", {{kBrokenName, kBrokenBytes}}));
    ASSERT_NO_FATAL_FAILURE(Deliver(kAfterSubject, kAfterNote, {}));
    const std::string intake = kqz::imtest::BasketId(Library(), sample::kIntakeBasket);
    ASSERT_FALSE(intake.empty());
    const std::vector<std::string> heldBefore = kqz::imtest::Holds(Library(), intake);
    const std::vector<std::string> workBefore = WorkFolders();
    const long documentsBefore = ReceivedDocuments();
    ASSERT_GT(documentsBefore, 0) << "step 6's documents";

    const HWND dlg = ReceiveDialog(Unread());
    ASSERT_NE(dlg, 0u);
    ASSERT_NO_FATAL_FAILURE(SelectMessages(dlg, {kBrokenSubject, kAfterSubject}));
    ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdReceive)).fEnabled != FALSE; })) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(IntoIntake(dlg));
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdReceive));
    HWND fmt = FormatDialog(kBrokenSubject, 1);
    ASSERT_NE(fmt, 0u);
    // Its name makes it an interchange file.
    ASSERT_NO_FATAL_FAILURE(GiveFormats(fmt, kIdFmtByName));
    ASSERT_TRUE(Until([&] { return Query(Control(fmt, kIdFmtReceive)).fEnabled != FALSE; })) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Click(fmt, kIdFmtReceive));
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kBadInterchangeBox, kWaitMs, &box)) << SeenBoxes();
    EXPECT_NE(Control(box.hwnd, MBID_OK), 0u);
    for (ULONG other : {MBID_CANCEL, MBID_ABORT, MBID_RETRY, MBID_IGNORE})
        EXPECT_EQ(Control(box.hwnd, other), 0u) << "the box offers " << other;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    // The next message: no attachment, so Receive is offered at once.
    fmt = FormatDialog(kAfterSubject, 0);
    ASSERT_NE(fmt, 0u);
    ASSERT_TRUE(Until([&] { return Query(Control(fmt, kIdFmtReceive)).fEnabled != FALSE; })) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Click(fmt, kIdFmtReceive));
    ASSERT_TRUE(WaitHidden(fmt, 4 * kWaitMs)) << SeenBoxes();
    ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdCancel)).fEnabled != FALSE; })) << SeenBoxes();

    // One folder more, the next message's, with its note alone.
    const std::vector<std::string> folders = Gained(intake, heldBefore);
    ASSERT_EQ(folders.size(), 1u) << "the broken message left its folder\n" << SeenBoxes();
    const std::vector<std::string> inFolder = kqz::imtest::Holds(Library(), folders[0]);
    ASSERT_EQ(inFolder.size(), 1u);
    const std::vector<StoredPart> parts = PartsOf(inFolder[0]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].contentClass, kReceivedNoteClass);
    EXPECT_NE(parts[0].bytes.find(kAfterNote), std::string::npos) << parts[0].bytes;
    EXPECT_EQ(ReceivedDocuments(), documentsBefore + 1) << "the broken message's note was not taken back";
    ASSERT_NO_FATAL_FAILURE(CloseReceiveDialog(dlg));
    EXPECT_TRUE(Until([&] { return WorkFolders() == workBefore; })) << ::testing::PrintToString(WorkFolders());
}

// 8. The client closed while a send-items request waits at a full disk
// for its work file: the mail module asks whether its requests may finish;
// Yes, and Retry, let the message be sent, after which the module asks the
// main window to close again and the client ends. With an idle receive
// dialog alone open, Yes closes it at once and the client ends.
void Walk::CloseWhileMailing()
{
    constexpr const char *kSubjectAtClose = "Sent while the client closes";
    const size_t logFrom = ReadFile(log_).size();
    // The first work file written finds the disk full, once.
    setenv(KQZ_FILE_FAULTS_ENV, "DosWrite:*\\WORK\\*:ENOSPC:1", 1);
    ASSERT_NO_FATAL_FAILURE(AsClerk(true));
    setenv(KQZ_FILE_FAULTS_ENV, rules_.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(Client());
    // The clerk mails the administrator: the layer refuses a message to oneself.
    ASSERT_NE(MailInvoices(kSubjectAtClose, kMailUsers[0]), 0u);
    WDRVBOX full{};
    ASSERT_TRUE(boxes_.WaitOpen(kWorkDiskFull, kWaitMs, &full)) << SeenBoxes();
    // The folder window closed first: a client that closes it itself asks
    // its modules again once it is gone.
    const HWND folderFrame = Query(folder_).hwndParent;
    ASSERT_EQ(WinDrvChooseMenu(folderFrame, SC_CLOSE), NO_ERROR) << SeenBoxes();
    ASSERT_TRUE(WaitHidden(folderFrame, kWaitMs)) << SeenBoxes();
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_EQ(closed, NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kLetRequestsFinish, MBID_YES));
    ASSERT_EQ(WinDrvAnswerBox(full.hwnd, MBID_RETRY), NO_ERROR);
    int asked = 1;
    int64_t ended = kNotEnded;
    EXPECT_TRUE(Until(
        [&] {
            WDRVBOX again{};
            if (boxes_.WaitOpen(kLetRequestsFinish, 0, &again) && WinDrvAnswerBox(again.hwnd, MBID_YES) == NO_ERROR)
                ++asked;
            return (ended = client_->Ended(0)) != kNotEnded;
        },
        4 * kWaitMs))
        << SeenBoxes();
    EXPECT_EQ(asked, 1) << "the question was asked again";
    EXPECT_EQ(ended, 0) << SeenBoxes();
    client_.reset();
    frame_ = folder_ = items_ = 0;
    clerk_ = false;
    ASSERT_NO_FATAL_FAILURE(InvoicesAttached(StoredMail(kSubjectAtClose, kMailUsers[0])));
    // Put off, then asked again by the mail module once its request ended.
    const std::string log = ReadFile(log_).substr(logFrom);
    const size_t first = log.find(kCloseLine), off = log.find(kNotClosingLine, first);
    EXPECT_NE(off, std::string::npos) << log;
    EXPECT_NE(log.find(kCloseLine, off), std::string::npos) << log;

    ASSERT_NO_FATAL_FAILURE(AsClerk());
    const HWND dlg = ReceiveDialog(Unread());
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvChooseMenu(frame_, SC_CLOSE), NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kLetRequestsFinish, MBID_YES));
    EXPECT_TRUE(WaitHidden(dlg, kWaitMs)) << SeenBoxes();
    EXPECT_EQ(client_->Ended(kWaitMs), 0) << SeenBoxes();
    client_.reset();
    frame_ = folder_ = items_ = 0;
    clerk_ = false;
}

// 9. The messaging layer's mail server wants its account's password: the
// message dialog first asks for a logon; two wrong passwords are told each
// time, the third ends the logon and the request with it; the right one
// lets the message be sent through the server. No password reaches a log.
void Walk::LogonToTheMailServer()
{
    kqz::test::Smtpd server;
    const fs::path remote = fs::path(system_.root()) / "REMOTE";
    fs::create_directories(remote);
    const std::string password = RandomText(12);
    const int port = server.Start({remote.string(), {kRemoteBox}, kMailAccount, password});
    ASSERT_GT(port, 0) << server.Error();
    const fs::path settings = fs::path(system_.root()) / "KQZVIM.INI";
    ASSERT_NO_FATAL_FAILURE(OwnerOnly(settings, ReadFile(settings.string()) + "[SMTP]\nServer=127.0.0.1\nPort=" +
                                                    std::to_string(port) + "\nTLS=0\nAuth=1\n"));
    // The layer reads its settings as the client starts messaging.
    ASSERT_NO_FATAL_FAILURE(AsClerk(true));

    std::vector<std::string> wrong;
    ASSERT_EQ(WinDrvChooseMenu(frame_, kSendMessageCommand), NO_ERROR) << SeenBoxes();
    HWND logon = MailLogon();
    ASSERT_NE(logon, 0u);
    for (int i = 1; i <= kWrongPasswords; ++i) {
        SCOPED_TRACE(i);
        wrong.push_back(RandomText(12));
        ASSERT_NO_FATAL_FAILURE(TypeLogon(logon, wrong.back()));
        ASSERT_NO_FATAL_FAILURE(Answer(i < kWrongPasswords ? kWrongPasswordBox : kLogonRefusedBox, MBID_OK));
        if (i < kWrongPasswords) {
            ASSERT_TRUE(Until([&] { return Query(Control(logon, kIdLogonPassword)).szText[0] == '\0'; }))
                << "the wrong password is cleared";
        }
    }
    EXPECT_TRUE(WaitHidden(logon, kWaitMs)) << SeenBoxes();
    HWND dlg = 0;
    EXPECT_NE(WinDrvFindWindow(0, nullptr, kSendMessageDialog, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg), NO_ERROR)
        << "the request ended with the logon";

    ASSERT_EQ(WinDrvChooseMenu(frame_, kSendMessageCommand), NO_ERROR) << SeenBoxes();
    logon = MailLogon();
    ASSERT_NE(logon, 0u);
    Shot(logon, "client-mail-logon.png");
    ASSERT_NO_FATAL_FAILURE(TypeLogon(logon, password));
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kSendMessageDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, kIdTo, kRemoteRecipient), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kIdSubject, "Through the mail server"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdNote));
    ASSERT_EQ(WinDrvType(Control(dlg, kIdNote), "Signed on with the account."), NO_ERROR);
    ASSERT_TRUE(Until([&] { return Query(Control(dlg, kIdSend)).fEnabled != FALSE; })) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kIdSend));
    ASSERT_TRUE(WaitHidden(dlg, kWaitMs)) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return FilesOf(remote / kRemoteBox / "new").size() == 1; })) << SeenBoxes();
    const std::string logs = SeenBoxes() + system_.Logs() + ReadFile(system_.root() + "/LOG/KQZVIM.LOG");
    wrong.push_back(password);
    for (const std::string &p : wrong)
        EXPECT_EQ(logs.find(p), std::string::npos) << "a password was logged";
}

TEST_P(Walk, ExportAndMail)
{
    const NumberedStep<Walk> all[] = {
        {1, {"1 two documents exported as part files", &Walk::TwoDocumentsAsPartFiles}},
        {2, {"2 the folder exported as an interchange file", &Walk::FolderAsInterchangeFile}},
        {3, {"3 an export stopped, and a full disk ignored", &Walk::StopAndFullDisk}},
        {4, {"4 a message sent to CLERK1", &Walk::MessageSent}},
        {5, {"5 two invoices mailed as part files", &Walk::ItemsMailed}},
        {6, {"6 the items message received by CLERK1", &Walk::MailReceived}},
        {7, {"7 a broken interchange attachment, and the next message", &Walk::BrokenInterchangeFile}},
        {8, {"8 the client closed while mailing, and with a receive dialog open", &Walk::CloseWhileMailing}},
        {9, {"9 a logon to the mail server", &Walk::LogonToTheMailServer}},
    };
    RunChosenSteps<Walk>(this, all);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
