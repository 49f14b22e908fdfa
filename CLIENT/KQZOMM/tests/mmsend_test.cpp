// The send dialogs on real windows over the tests' VIM module, under a root
// of the test's own, offscreen: typed as a person types, pressed as a
// person presses.
#include "mmint.h"

#include "testvim.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "workdrive.h"
#include "windowthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace kqz::mm {
namespace {

using kqz::mmtest::Script;
using kqz::worktest::WaitFor;

constexpr ULONG kIdSendMessage = 33031, kIdItemsInterchange = 33048, kIdAddressButton = 33032, kDlgAddressList = 33110,
                kIdAddressNames = 33112, kIdAddressOk = 33113;
std::atomic<int> g_ended{0};

MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == kMsgEnd) {
        ++g_ended;
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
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

class SendDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("KQZBOXANSWERS");
        unsetenv(kOptsVariable);
        char tmpl[] = "/tmp/kqzmmuiXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("KQZROOT", root_.c_str(), 1);
        fs::create_directories(root_ / "DLL");
        fs::copy_file(KQZOMM_TESTVIM, root_ / "DLL" / "VIM.so", fs::copy_options::overwrite_existing);
        ASSERT_EQ(DosLoadModule(nullptr, 0, VIM_MODULE, &module_), NO_ERROR);
        PFN pfn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(module_, 0, "TESTVIMSCRIPT", &pfn), NO_ERROR);
        script_ = reinterpret_cast<Script *(*)()>(reinterpret_cast<void (*)()>(pfn))();
        script_->Reset();
        script_->book = {{"CLERK1", "Clerk", "One"}};
        char fail[65] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOAR", &resource_), NO_ERROR);
        thread_ = std::make_unique<kqz::wtest::WindowThread>("MmSendTestOwner", OwnerProc);
        g_ended = 0;
    }
    void TearDown() override
    {
        if (dialog_ && WinIsWindow(0, dialog_))
            thread_->Run([&] { WinDestroyWindow(dialog_); });
        thread_.reset();
        MM_LogoffMailSystem();
        if (module_)
            DosFreeModule(module_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Opens the dialog of the kind on the window thread, as the frame does.
    void Open(uint8_t kind, ULONG dialogId, PFNWP proc)
    {
        request_ = std::make_unique<MailRequest>();
        request_->kind = kind;
        request_->resource = resource_;
        request_->object = thread_->Owner();
        request_->frame = &frame_;
        thread_->Run([&] {
            dialog_ = WinLoadDlg(HWND_DESKTOP, thread_->Owner(), proc, resource_, dialogId,
                                 static_cast<rq::RequestHead *>(request_.get()));
            if (dialog_)
                WinShowWindow(dialog_, TRUE);
        });
    }
    HWND Control(ULONG id) { return WinWindowFromID(dialog_, id); }
    bool Enabled(ULONG id) { return WinIsWindowEnabled(Control(id)) != 0; }

    fs::path root_;
    HMODULE module_ = 0, resource_ = 0;
    Script *script_ = nullptr;
    std::unique_ptr<kqz::wtest::WindowThread> thread_;
    rq::Frame frame_{rq::kMailTraits, MM_StartMailDlg, nullptr};
    std::unique_ptr<MailRequest> request_;
    HWND dialog_ = 0;
};

// Send waits for a To line and a note; the first use selects the middle
// priority; Send hands the typed message to the provider and the dialog
// ends its request.
TEST_F(SendDialogs, MessageIsSentAsTyped)
{
    Open(rq::kKindSendMessage, kDlgSendMessage, MM_SendMessageDlgProc);
    ASSERT_NE(dialog_, 0u);
    EXPECT_FALSE(Enabled(kIdMsgSend));
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(Control(kIdMsgPriority), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)), 1);
    ASSERT_EQ(WinDrvClick(Control(kIdTo), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdTo), "CLERK1"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return WinQueryWindowTextLength(Control(kIdTo)) == 6; }));
    EXPECT_FALSE(Enabled(kIdMsgSend)); // no note yet
    ASSERT_EQ(WinDrvClick(Control(kIdMsgSubject), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdMsgSubject), "Grüße"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(kIdMsgNote), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdMsgNote), "first line{Enter}second line"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(kIdMsgSend); }));
    ASSERT_EQ(WinDrvClick(Control(kIdSendMessage), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return g_ended.load() == 1; }));
    std::lock_guard hold(script_->lock);
    ASSERT_EQ(script_->sent.size(), 1u);
    const auto &sent = script_->sent.back();
    EXPECT_EQ(sent.to, (std::vector<std::string>{"CLERK1"}));
    EXPECT_TRUE(sent.cc.empty());
    EXPECT_EQ(sent.subject, "Grüße");
    EXPECT_EQ(sent.note, "first line\nsecond line");
    dialog_ = 0;
}

// The modal address list once it is up.
HWND AddressList()
{
    HWND list = 0;
    WaitFor([&] {
        WDRVBOX boxes[32];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 32, &n);
        for (ULONG i = 0; i < n; ++i)
            if (boxes[i].fOpen && boxes[i].fDialog && boxes[i].idWindow == kDlgAddressList)
                list = boxes[i].hwnd;
        return list != 0;
    });
    return list;
}

// Names picked from the address list join the field that last had the
// focus, after what was typed there, with the list's separator; a name
// that would make the line longer than 1 022 characters is refused with
// 6990 and the line stays as it was.
TEST_F(SendDialogs, AddressListAppendsToTheFieldWithTheFocus)
{
    struct Case {
        const char *what;
        ULONG field;
        std::string typed;
        std::string want;
        bool refused;
    };
    const std::string full(1016, 'x');
    const Case cases[] = {
        {"copy-to", kIdCc, "ME", "ME,CLERK1", false},
        {"to", kIdTo, "", "CLERK1", false},
        {"too long", kIdTo, full, full, true},
    };
    for (const Case &c : cases) {
        Open(rq::kKindSendMessage, kDlgSendMessage, MM_SendMessageDlgProc);
        ASSERT_NE(dialog_, 0u) << c.what;
        ASSERT_EQ(WinDrvClick(Control(c.field), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        if (!c.typed.empty()) {
            ASSERT_EQ(WinDrvType(Control(c.field), c.typed.c_str()), NO_ERROR);
            ASSERT_TRUE(WaitFor([&] { return WinQueryWindowTextLength(Control(c.field)) == LONG(c.typed.size()); }));
        }
        ASSERT_TRUE(WaitFor([&] { return Enabled(kIdAddressButton); })) << c.what;
        std::thread press([&] { WinDrvClick(Control(kIdAddressButton), WDRV_CENTRE, WDRV_CENTRE, 0); });
        const HWND list = AddressList();
        ASSERT_NE(list, 0u) << c.what;
        HWND names = 0, ok = 0;
        ASSERT_EQ(WinDrvControl(list, kIdAddressNames, &names), NO_ERROR);
        ASSERT_EQ(WinDrvControl(list, kIdAddressOk, &ok), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return SHORT1FROMMR(WinSendMsg(names, LM_QUERYITEMCOUNT, MPVOID, MPVOID)) == 1; }))
            << c.what;
        EXPECT_FALSE(WinIsWindowEnabled(ok)) << c.what; // nothing chosen yet
        ASSERT_EQ(WinDrvClick(names, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(ok) != 0; })) << c.what;
        std::thread confirm([&] { WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0); });
        if (c.refused) {
            EXPECT_TRUE(AnswerBox(6990, MBID_OK)) << c.what;
        }
        confirm.join();
        press.join();
        char text[1100] = {};
        EXPECT_TRUE(WaitFor([&] {
            WinQueryWindowText(Control(c.field), sizeof text, text);
            return text == c.want;
        })) << c.what
            << ": " << text;
        thread_->Run([&] { WinDestroyWindow(dialog_); });
        dialog_ = 0;
    }
}

// A recipient the provider refuses is reported with 6983; the dialog stays
// open and is enabled again, with the focus in the field that holds the
// name, and nothing was sent.
TEST_F(SendDialogs, ARefusedRecipientKeepsTheDialogOpen)
{
    {
        std::lock_guard hold(script_->lock);
        script_->unknownNames = {"NOBODY"};
    }
    Open(rq::kKindSendMessage, kDlgSendMessage, MM_SendMessageDlgProc);
    ASSERT_NE(dialog_, 0u);
    ASSERT_EQ(WinDrvClick(Control(kIdTo), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdTo), "CLERK1"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(kIdCc), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdCc), "NOBODY"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(kIdMsgNote), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdMsgNote), "hello"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(kIdMsgSend); }));
    ASSERT_EQ(WinDrvClick(Control(kIdSendMessage), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(AnswerBox(6983, MBID_OK));
    EXPECT_TRUE(WaitFor([&] { return WinIsWindowEnabled(dialog_) != 0; }));
    EXPECT_TRUE(WaitFor([&] { return WinQueryFocus(HWND_DESKTOP) == Control(kIdCc); }));
    EXPECT_EQ(g_ended.load(), 0);
    EXPECT_TRUE(WinIsWindow(0, dialog_));
    std::lock_guard hold(script_->lock);
    for (const auto &m : script_->sent)
        EXPECT_TRUE(m.to.empty() && m.cc.empty()) << "sent to " << m.to.size() << " and " << m.cc.size();
}

// A note emptied again disables Send at once.
TEST_F(SendDialogs, AnEmptiedNoteDisablesSend)
{
    Open(rq::kKindSendMessage, kDlgSendMessage, MM_SendMessageDlgProc);
    ASSERT_NE(dialog_, 0u);
    ASSERT_EQ(WinDrvClick(Control(kIdTo), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdTo), "CLERK1"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(kIdMsgNote), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdMsgNote), "x"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Enabled(kIdMsgSend); }));
    ASSERT_EQ(WinDrvType(Control(kIdMsgNote), "{Back}"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return !Enabled(kIdMsgSend); }));
}

// Items may be sent without a note, but a user who may not mail items (no
// privilege string of a logon here) is told 2941 and the request ends.
TEST_F(SendDialogs, ItemsWithoutTheRightEndTheRequest)
{
    // The box is up while the dialog starts: it is answered beside the opening.
    std::thread opening([&] { Open(rq::kKindSendItems, kDlgSendItems, MM_SendItemsDlgProc); });
    EXPECT_TRUE(AnswerBox(2941, MBID_OK));
    opening.join();
    EXPECT_TRUE(WaitFor([&] { return g_ended.load() == 1; }));
    EXPECT_TRUE(script_->sent.empty());
    dialog_ = 0;
    (void)kIdItemsInterchange;
}

} // namespace
} // namespace kqz::mm
