// Received messages stored in the kit's library: the sender's part files
// grouped into one document's parts in the message's folder, the folder in
// the work basket, and a failed message leaving nothing behind.
#include "mmrecv.h"

#include "imlibrary.h"
#include "kqzomm.h"
#include "testvim.h"
#include "workdrive.h"
#include "syslogon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace kqz::syskit {
namespace {

using kqz::mm::AttachmentNode;
using kqz::mm::MailRequest;
using kqz::mm::MessageRecord;

struct Part {
    ULONG kind, contentClass;
    std::string bytes;
};

// The message a receive request tells its caller with.
constexpr ULONG kNotify = 0x7F30;

class MailReceive : public LoggedOnSystemTest {
protected:
    MailReceive() : LoggedOnSystemTest("KQZOIMG") { options_.nameServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        basket_ = NewWorkBasket("Intake");
        ASSERT_FALSE(basket_.empty());
        CONTENTCLASSINFO cc{};
        cc.cbStruct = CONTENTCLASSINFO_STRUCT;
        std::snprintf(cc.szCCName, sizeof cc.szCCName, "%s", "TEXT");
        RCSTRUCT crc{};
        ASSERT_EQ(Qx3AddContentClass(h, &cc, nullptr, &crc), 0) << system_.Logs();
        // A session knows the baskets there were when it logged on.
        Logoff();
        Logon("KQZOIMG");
        work_ = fs::path(system_.root()) / "WORK" / "TESTMAIL";
        fs::create_directories(work_);
        request_ = std::make_unique<MailRequest>();
        request_->session = h;
        std::memcpy(request_->userId, kAdmin, strnlen(kAdmin, sizeof request_->userId - 1));
        request_->indexClass = Class();
        ASSERT_EQ(kqz::mm::PrepareReceiveAttributes(0, request_.get()), 0u) << system_.Logs();
        // The kit's class asks a title of every item.
        for (auto &a : request_->attrs)
            if (a.id == Attr(kTitle))
                std::memcpy(a.value, "mail", 5);
        request_->folderPerMessage = true;
        request_->addToBasket = true;
        request_->basketId = basket_;
    }
    // A work file of the message: its path as the file calls take it.
    std::string Work(const std::string &name, const std::string &bytes)
    {
        std::ofstream(work_ / name, std::ios::binary) << bytes;
        return "\\WORK\\TESTMAIL\\" + name;
    }
    // A message of a note and attachments (name, bytes, content class).
    MessageRecord &Message(const std::vector<std::tuple<std::string, std::string, ULONG>> &attachments)
    {
        nodes_.emplace_back(attachments.size());
        notes_.push_back(Work("00000000.000", "The note.\n"));
        auto &list = nodes_.back();
        for (size_t i = 0; i < attachments.size(); ++i) {
            const auto &[name, bytes, cls] = attachments[i];
            std::strncpy(list[i].name, name.c_str(), sizeof list[i].name - 1);
            const std::string path = Work("0000000" + std::to_string(i + 1) + ".000", bytes);
            std::strncpy(list[i].workFile, path.c_str(), sizeof list[i].workFile - 1);
            list[i].formatCode = cls;
            list[i].formatSet = 1;
            list[i].next = i + 1 < attachments.size() ? &list[i + 1] : nullptr;
        }
        message_ = MessageRecord{};
        message_.noteFile = notes_.back().data();
        message_.attachCount = static_cast<int16_t>(attachments.size());
        message_.attachments = list.empty() ? nullptr : list.data();
        return message_;
    }
    // The tests' VIM module in the root's module folder, offscreen, its
    // inbox the messages (subject, note, attachments) CLERK1 sent; nobody
    // answers the boxes but the test.
    void UseTestVim(
        const std::vector<std::tuple<std::string, std::string, std::vector<kqz::mmtest::InboxAttachment>>> &inbox)
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("KQZBOXANSWERS");
        fs::copy_file(KQZOMM_TESTVIM, fs::path(system_.root()) / "DLL" / "VIM.so",
                      fs::copy_options::overwrite_existing);
        HMODULE vim = 0;
        ASSERT_EQ(DosLoadModule(nullptr, 0, VIM_MODULE, &vim), NO_ERROR);
        PFN pfn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(vim, 0, "TESTVIMSCRIPT", &pfn), NO_ERROR);
        auto *script = reinterpret_cast<kqz::mmtest::Script *(*)()>(reinterpret_cast<void (*)()>(pfn))();
        script->Reset();
        for (const auto &[subject, note, attachments] : inbox) {
            kqz::mmtest::InboxMessage m;
            m.sender = "CLERK1";
            m.subject = subject;
            m.note = note;
            m.attachments = attachments;
            script->inbox.push_back(m);
        }
    }
    // The receive dialog of a receive request, once it shows (0 when it does not).
    HWND OpenReceiveDialog()
    {
        ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC, 0, kNotify, 0, 0};
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ReceiveMail(h, &async, &rc), 0u) << system_.Logs();
        HWND dialog = 0;
        EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, 33070, nullptr, WDRV_VISIBLE_ONLY, 20000, &dialog), NO_ERROR)
            << system_.Logs();
        return dialog;
    }
    // The receive dialog's Cancel, once it is offered again, closes it.
    void CloseReceiveDialog(HWND dialog)
    {
        HWND cancel = 0;
        ASSERT_EQ(WinDrvControl(dialog, 2, &cancel), NO_ERROR);
        ASSERT_TRUE(kqz::worktest::WaitFor([&] { return WinIsWindowEnabled(cancel) != 0; }));
        ASSERT_EQ(WinDrvClick(cancel, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        EXPECT_TRUE(kqz::worktest::WaitFor([&] { return !WinIsWindow(0, dialog); }));
    }
    std::vector<Part> PartsOf(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        std::vector<Part> out;
        if (ZarUdiGetItemAffiliatedTOC(h, id.data(), 256, nullptr, &rc) != 0 || !rc.ulParam1)
            return out;
        const auto *parts = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; i < rc.ulParam2; ++i)
            out.push_back(Part{parts[i].ulObjType, parts[i].ulObjConCls, kqz::imtest::ReadPart(h, parts[i].Obj)});
        RCSTRUCT f{};
        ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }

    std::string basket_;
    fs::path work_;
    std::unique_ptr<MailRequest> request_;
    std::vector<std::vector<AttachmentNode>> nodes_;
    std::vector<std::string> notes_;
    MessageRecord message_{};
};

// The grouping case: in the message's folder the note document, one
// document of ABCDE's base parts, its note-log part (class 400) and its
// annotation file as a further base part, and a document for OTHER.TXT;
// the folder alone goes into the basket.
TEST_P(MailReceive, SendersPartFilesBecomeOneDocumentsParts)
{
    MessageRecord &m = Message({{"ABCDEB01.TIF", "page one", 1},
                                {"ABCDEB02.TIF", "page two", 1},
                                {"ABCDEN01.TXT", "the notes", 1},
                                {"ABCDEA01.XYZ", "annotations", 1},
                                {"OTHER.TXT", "other", 1}});
    std::string failed;
    ASSERT_EQ(kqz::mm::StoreReceivedMessage(request_.get(), m, &failed), 0u) << failed << system_.Logs();
    const std::vector<std::string> held = kqz::imtest::Holds(h, basket_);
    ASSERT_EQ(held.size(), 1u);
    const std::vector<std::string> inFolder = kqz::imtest::Holds(h, held[0]);
    ASSERT_EQ(inFolder.size(), 3u);
    std::map<size_t, std::vector<Part>> bySize;
    for (const std::string &id : inFolder) {
        const std::vector<Part> parts = PartsOf(id);
        bySize[parts.size()] = parts;
    }
    ASSERT_EQ(bySize.count(4), 1u);
    const std::vector<Part> &grouped = bySize[4];
    const std::vector<std::tuple<ULONG, ULONG, std::string>> want = {
        {128, 1, "page one"}, {128, 1, "page two"}, {64, 400, "the notes"}, {128, 1, "annotations"}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(grouped[i].kind, std::get<0>(want[i])) << i;
        EXPECT_EQ(grouped[i].contentClass, std::get<1>(want[i])) << i;
        EXPECT_EQ(grouped[i].bytes, std::get<2>(want[i])) << i;
    }
    ASSERT_EQ(bySize.count(1), 1u); // the note and OTHER.TXT: one part each
    int notes = 0;
    for (const std::string &id : inFolder) {
        const std::vector<Part> parts = PartsOf(id);
        if (parts.size() == 1 && parts[0].contentClass == 40) {
            ++notes;
            EXPECT_EQ(parts[0].bytes, "The note.\n");
        }
    }
    EXPECT_EQ(notes, 1);
}

// One document per message: the note and three plain attachments become
// one document's parts in order, and that document goes into the basket.
TEST_P(MailReceive, DocumentModeMakesOneDocument)
{
    request_->folderPerMessage = false;
    MessageRecord &m = Message({{"A.TXT", "one", 1}, {"B.TIF", "two", 1}, {"C.DOC", "three", 1}});
    std::string failed;
    ASSERT_EQ(kqz::mm::StoreReceivedMessage(request_.get(), m, &failed), 0u) << failed << system_.Logs();
    const std::vector<std::string> held = kqz::imtest::Holds(h, basket_);
    ASSERT_EQ(held.size(), 1u);
    const std::vector<Part> parts = PartsOf(held[0]);
    ASSERT_EQ(parts.size(), 4u);
    const std::vector<std::pair<ULONG, std::string>> want = {{40, "The note.\n"}, {1, "one"}, {1, "two"}, {1, "three"}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(parts[i].kind, 128u) << i;
        EXPECT_EQ(parts[i].contentClass, want[i].first) << i;
        EXPECT_EQ(parts[i].bytes, want[i].second) << i;
    }
}

// An interchange attachment that is not an interchange file fails the
// message, and nothing of it stays: neither folder nor note nor part.
TEST_P(MailReceive, AFailedMessageLeavesNothing)
{
    MessageRecord &m = Message({{"A.TXT", "text", 1}, {"BAD.CIF", "not an interchange file", 0}});
    std::string failed;
    EXPECT_NE(kqz::mm::StoreReceivedMessage(request_.get(), m, &failed), 0u);
    EXPECT_EQ(failed, "BAD.CIF");
    EXPECT_TRUE(kqz::imtest::Holds(h, basket_).empty());
}

// The receive dialog over the tests' VIM module: the inbox listed, Receive
// and Delete waiting for a selection, and a message without attachments
// received as its note document in a folder of its own, in the basket.
TEST_P(MailReceive, TheDialogReceivesTheChosenMessage)
{
    using kqz::worktest::WaitFor;
    ASSERT_NO_FATAL_FAILURE(UseTestVim({{"Hello", "Received note.", {}}}));

    // Received, or the format dialog cancelled: then nothing of the message
    // is stored, and the receive dialog stays for another choice.
    for (const bool stopFormats : {true, false}) {
        SCOPED_TRACE(stopFormats ? "cancel" : "receive");
        HWND dialog = OpenReceiveDialog();
        ASSERT_NE(dialog, 0u);
        HWND list = 0, receive = 0, del = 0;
        ASSERT_EQ(WinDrvControl(dialog, 33079, &list), NO_ERROR);
        ASSERT_EQ(WinDrvControl(dialog, 33082, &receive), NO_ERROR);
        ASSERT_EQ(WinDrvControl(dialog, 33081, &del), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] {
            char lines[4096] = {};
            ULONG n = 0;
            return WinDrvQueryLines(list, lines, sizeof lines, &n) == NO_ERROR && n == 2 &&
                   std::string(lines).find("Hello") != std::string::npos;
        })) << system_.Logs();
        EXPECT_FALSE(WinIsWindowEnabled(receive));
        EXPECT_FALSE(WinIsWindowEnabled(del));
        ASSERT_EQ(WinDrvClick(list, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(receive) != 0; }));
        EXPECT_TRUE(WinIsWindowEnabled(del));
        ASSERT_EQ(WinDrvClick(receive, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        HWND formats = 0, take = 0;
        ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, 33090, nullptr, WDRV_VISIBLE_ONLY, 20000, &formats), NO_ERROR)
            << [] {
                   WDRVBOX boxes[16];
                   ULONG n = 0;
                   WinDrvQueryBoxes(boxes, 16, &n);
                   std::string shown;
                   for (ULONG i = 0; i < n; ++i)
                       shown += std::to_string(boxes[i].ulMessage) + (boxes[i].fOpen ? " open " : " closed ");
                   return shown;
               }();
        ASSERT_EQ(WinDrvControl(formats, 33105, &take), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(take) != 0; })) << system_.Logs();
        if (stopFormats) {
            HWND stop = 0;
            ASSERT_EQ(WinDrvControl(formats, 2, &stop), NO_ERROR);
            ASSERT_EQ(WinDrvClick(stop, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
            EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, formats); }));
            EXPECT_TRUE(kqz::imtest::Holds(h, basket_).empty());
        } else {
            ASSERT_EQ(WinDrvClick(take, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
            // The folder goes into the basket first, the note document into it next.
            std::vector<std::string> inFolder;
            ASSERT_TRUE(WaitFor([&] {
                const std::vector<std::string> held = kqz::imtest::Holds(h, basket_);
                if (held.size() != 1)
                    return false;
                inFolder = kqz::imtest::Holds(h, held[0]);
                return inFolder.size() == 1 && PartsOf(inFolder[0]).size() == 1;
            })) << system_.Logs();
            const std::vector<Part> parts = PartsOf(inFolder[0]);
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].contentClass, 40u);
            EXPECT_NE(parts[0].bytes.find("Received note."), std::string::npos) << parts[0].bytes;
        }
        // The work folder goes with the request.
        ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, 33070, nullptr, WDRV_VISIBLE_ONLY, 0, &dialog), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(CloseReceiveDialog(dialog));
        EXPECT_TRUE(WaitFor([&] {
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(fs::path(system_.root()) / "WORK", ec))
                if (e.path().filename() != "TESTMAIL")
                    return false;
            return true;
        }));
    }
    MM_LogoffMailSystem();
}

// A second receive call brings the open dialog forward. Skip with two
// messages chosen: the second is received first, the first comes back after
// it; Skip is offered only while more than one is left.
TEST_P(MailReceive, ASkippedMessageComesBackLast)
{
    using kqz::worktest::WaitFor;
    ASSERT_NO_FATAL_FAILURE(UseTestVim({{"First", "first note", {}}, {"Second", "second note", {}}}));

    const HWND dialog = OpenReceiveDialog();
    HWND list = 0, receive = 0;
    ASSERT_EQ(WinDrvControl(dialog, 33079, &list), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dialog, 33082, &receive), NO_ERROR);
    // A second call brings this dialog forward instead of opening another.
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC, 0, kNotify, 0, 0};
    RCSTRUCT again{};
    EXPECT_EQ(Qx3ReceiveMail(h, &async, &again), 0u);
    const auto receiveDialogs = [] {
        int n = 0;
        const HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        for (HWND w = WinGetNextWindow(e); w; w = WinGetNextWindow(e))
            n += WinQueryWindowUShort(w, QWS_ID) == 33070;
        WinEndEnumWindows(e);
        return n;
    };
    EXPECT_EQ(receiveDialogs(), 1);
    ASSERT_EQ(WinDrvClick(list, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvType(list, "{Shift+Down}"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(receive) != 0; }));
    ASSERT_EQ(WinDrvClick(receive, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    HWND formats = 0, take = 0, skip = 0, subject = 0;
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, 33090, nullptr, WDRV_VISIBLE_ONLY, 20000, &formats), NO_ERROR);
    ASSERT_EQ(WinDrvControl(formats, 33105, &take), NO_ERROR);
    ASSERT_EQ(WinDrvControl(formats, 33106, &skip), NO_ERROR);
    ASSERT_EQ(WinDrvControl(formats, 33094, &subject), NO_ERROR);
    const auto shows = [&](const char *text) {
        return WaitFor([&] {
            char t[64] = {};
            WinQueryWindowText(subject, sizeof t, t);
            return std::string(t) == text && WinIsWindowEnabled(take) != 0;
        });
    };
    ASSERT_TRUE(shows("First")) << system_.Logs();
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(skip) != 0; })); // two are left
    ASSERT_EQ(WinDrvClick(skip, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(shows("Second"));
    ASSERT_EQ(WinDrvClick(take, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(shows("First"));
    EXPECT_FALSE(WinIsWindowEnabled(skip)); // the last one left
    ASSERT_EQ(WinDrvClick(take, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    // Two folders, the second message's stored first.
    ASSERT_TRUE(WaitFor([&] { return kqz::imtest::Holds(h, basket_).size() == 2; })) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, formats); }));
    ASSERT_NO_FATAL_FAILURE(CloseReceiveDialog(dialog));
    MM_LogoffMailSystem();
}

// Applying a format to the attachments leaves the status naming the message
// being received, as it read before.
TEST_P(MailReceive, ApplyingAFormatKeepsTheStatus)
{
    using kqz::worktest::WaitFor;
    ASSERT_NO_FATAL_FAILURE(UseTestVim({{"With a file", "a note", {{"A.TXT", "text"}}}}));

    const HWND dialog = OpenReceiveDialog();
    HWND list = 0, receive = 0;
    ASSERT_EQ(WinDrvControl(dialog, 33079, &list), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dialog, 33082, &receive), NO_ERROR);
    ASSERT_EQ(WinDrvClick(list, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(receive) != 0; }));
    ASSERT_EQ(WinDrvClick(receive, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    HWND formats = 0, take = 0, apply = 0, byName = 0, attachments = 0, status = 0, cancel = 0;
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, 33090, nullptr, WDRV_VISIBLE_ONLY, 20000, &formats), NO_ERROR);
    for (const auto &[id, control] :
         {std::pair{33105u, &take}, std::pair{33104u, &apply}, std::pair{33101u, &byName},
          std::pair{33103u, &attachments}, std::pair{33092u, &status}, std::pair{2u, &cancel}})
        ASSERT_EQ(WinDrvControl(formats, id, control), NO_ERROR) << id;
    const auto text = [&] {
        char t[256] = {};
        WinQueryWindowText(status, sizeof t, t);
        return std::string(t);
    };
    // The attachments listed: the status names the message.
    std::string before;
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(attachments) && WinIsWindowEnabled(cancel); }));
    before = text();
    ASSERT_NE(before.find('1'), std::string::npos) << before;
    ASSERT_EQ(WinDrvClick(attachments, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(byName) != 0; }));
    // The three choices are one group, the class list between them: choosing one takes the
    // other's mark.
    HWND byClass = 0;
    ASSERT_EQ(WinDrvControl(formats, 33099, &byClass), NO_ERROR);
    const auto checked = [](HWND button) {
        return SHORT1FROMMR(WinSendMsg(button, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    };
    ASSERT_EQ(WinDrvClick(byClass, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return checked(byClass); }));
    ASSERT_EQ(WinDrvClick(byName, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return checked(byName); }));
    EXPECT_FALSE(checked(byClass));
    ASSERT_EQ(WinDrvClick(apply, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(take) != 0; })) << system_.Logs();
    EXPECT_EQ(text(), before);

    ASSERT_EQ(WinDrvClick(cancel, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, formats); }));
    ASSERT_NO_FATAL_FAILURE(CloseReceiveDialog(dialog));
    MM_LogoffMailSystem();
}

INSTANTIATE_TEST_SUITE_P(Kit, MailReceive, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
