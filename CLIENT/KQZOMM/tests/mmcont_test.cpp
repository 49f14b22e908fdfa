// The message and attachment containers on real container windows: what
// they list, the formats given to attachments, the receive button's rule,
// and the formats saved into a message's attachments and brought back.
#include "mmcont.h"

#include "fixture.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kqz::mm {
namespace {

class MailContainers : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        char fail[64] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOAR", &res_), NO_ERROR) << fail;
        WinRegisterClass(hab_, "MmCnrTest", WinDefWindowProc, 0, 0);
        dlg_ = WinCreateWindow(HWND_DESKTOP, "MmCnrTest", "Receive", WS_VISIBLE, 0, 0, 500, 400, 0, HWND_TOP, 1,
                               nullptr, nullptr);
        ASSERT_NE(dlg_, 0u);
        for (ULONG id : {kIdMessages, kIdAttachments})
            WinCreateWindow(dlg_, WC_CONTAINER, "", WS_VISIBLE | CCS_EXTENDSEL, 0, 0, 400, 200, dlg_, HWND_TOP, id,
                            nullptr, nullptr);
        for (ULONG id : {kIdFmtReceive, kIdCancel})
            WinCreateWindow(dlg_, WC_BUTTON, "b", WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 40, 20, dlg_, HWND_TOP, id, nullptr,
                            nullptr);
        WinCreateWindow(dlg_, WC_STATIC, "", WS_VISIBLE, 0, 0, 100, 20, dlg_, HWND_TOP, kIdText, nullptr, nullptr);
        request_.resource = res_;
        request_.inbox = &inbox_;
    }
    void TearDown() override
    {
        MM_DestroyAttachmentsCnr(dlg_, kIdAttachments);
        MM_DestroyMessagesCnr(dlg_, kIdMessages);
        WinDestroyWindow(dlg_);
        request_.inbox = nullptr;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        FreshRoot::TearDown();
    }
    std::vector<std::string> Lines(ULONG id)
    {
        char buf[8192] = {};
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryLines(WinWindowFromID(dlg_, id), buf, sizeof buf, &n), NO_ERROR);
        std::vector<std::string> out;
        std::string all = buf;
        for (size_t at = 0; at < all.size();) {
            const size_t nl = all.find('\n', at);
            out.push_back(all.substr(at, nl - at));
            at = nl == std::string::npos ? all.size() : nl + 1;
        }
        return out;
    }
    bool ReceiveEnabled() { return WinIsWindowEnabled(WinWindowFromID(dlg_, kIdFmtReceive)) != 0; }
    void Select(ULONG id, size_t index, bool on = true)
    {
        auto *r = FirstRecord<RECORDCORE>(dlg_, id);
        for (size_t i = 0; r && i < index; ++i)
            r = NextRecord(dlg_, id, r);
        ASSERT_NE(r, nullptr);
        WinSendDlgItemMsg(dlg_, id, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(on, CRA_SELECTED));
    }
    // A message of the inbox with attachments of these names.
    void AddMessage(std::vector<std::string> names)
    {
        nodes_.push_back(std::vector<AttachmentNode>(names.size()));
        auto &list = nodes_.back();
        for (size_t i = 0; i < names.size(); ++i) {
            std::strncpy(list[i].name, names[i].c_str(), sizeof list[i].name - 1);
            list[i].next = i + 1 < names.size() ? &list[i + 1] : nullptr;
        }
        MessageRecord m{};
        m.attachCount = static_cast<int16_t>(names.size());
        m.attachments = names.empty() ? nullptr : list.data();
        messages_.push_back(m);
        inbox_.messages = messages_.data();
        inbox_.count = static_cast<USHORT>(messages_.size());
    }

    static constexpr ULONG kIdText = 500;
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HMODULE res_ = 0;
    HWND dlg_ = 0;
    MailRequest request_;
    InboxState inbox_;
    std::vector<MessageRecord> messages_;
    std::vector<std::vector<AttachmentNode>> nodes_;
};

TEST_F(MailContainers, AnEmptyInboxListsNothingAndFails)
{
    ASSERT_EQ(MM_InitMessagesCnr(hab_, res_, dlg_, kIdMessages), 0u);
    EXPECT_EQ(MM_AddMessagesToCnr(dlg_, kIdMessages, nullptr, 0), kRcNoWindow);
    EXPECT_EQ(FirstRecord<RECORDCORE>(dlg_, kIdMessages), nullptr);
}

// Messages are listed in order with their read state; the received marks
// of the selected ones are cleared, and the selected ones can go.
TEST_F(MailContainers, MessagesListedWithTheirReadState)
{
    ASSERT_EQ(MM_InitMessagesCnr(hab_, res_, dlg_, kIdMessages), 0u);
    char t1[] = "Invoice\0KQZADMIN", t2[] = "Hello\0CLERK1";
    MessageRecord m[2] = {};
    m[0].text = t1;
    m[0].sender = t1 + 8;
    m[0].unread = 1;
    m[0].received = ReceiveDate{10, 20, 30, 0, 5, 6, 2026};
    m[1].text = t2;
    m[1].sender = t2 + 6;
    m[1].unread = 0;
    ASSERT_EQ(MM_AddMessagesToCnr(dlg_, kIdMessages, m, 2), 0u);
    const std::vector<std::string> lines = Lines(kIdMessages);
    ASSERT_GE(lines.size(), 3u);
    // The titles first, then a line per message.
    EXPECT_NE(lines[0].find("From"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Unread"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("KQZADMIN"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("Invoice"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("2026-06-05"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Read"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].find("Unread"), std::string::npos) << lines[2];

    auto *first = FirstRecord<MessageCnrRecord>(dlg_, kIdMessages);
    auto *second = NextRecord(dlg_, kIdMessages, first);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->index, 0u);
    EXPECT_EQ(second->index, 1u);
    first->received = second->received = 1;
    Select(kIdMessages, 1);
    EXPECT_EQ(MM_GetNumberOfSelectedContainerItems(dlg_, kIdMessages), 1u);
    MM_ResetSelectedMessages(dlg_, kIdMessages);
    EXPECT_EQ(first->received, 1u);
    EXPECT_EQ(second->received, 0u);
    EXPECT_EQ(MM_DeleteSelectedContainerItems(dlg_, kIdMessages), 0u);
    EXPECT_EQ(FirstRecord<MessageCnrRecord>(dlg_, kIdMessages), first);
    EXPECT_EQ(NextRecord(dlg_, kIdMessages, first), nullptr);
    MM_DeselectAllContainerItems(dlg_, kIdMessages);
    EXPECT_EQ(MM_GetNumberOfSelectedContainerItems(dlg_, kIdMessages), 0u);
}

// Two attachments enable Receive only once both have a format; kind 1
// gives the code 0 whatever class the dialog holds.
TEST_F(MailContainers, ReceiveOnlyWhenEveryAttachmentHasItsFormat)
{
    ASSERT_EQ(MM_InitAttachmentsCnr(hab_, res_, dlg_, kIdAttachments), 0u);
    AddMessage({"ABCDEB01.TIF", "OTHER.TXT"});
    ASSERT_EQ(MM_GetSettingsForAttachments(dlg_, kIdAttachments, 0, &request_), 0u);
    EXPECT_FALSE(ReceiveEnabled());
    EXPECT_EQ(MM_AllFormatsSetForAttachments(dlg_, kIdAttachments), 0u);

    request_.formatChoice = 1;
    request_.formatClass = 77;
    Select(kIdAttachments, 0);
    EXPECT_EQ(MM_SetFormatsForAttachments(dlg_, kIdAttachments, kIdText, &request_), 0u);
    auto *a = FirstRecord<AttachmentCnrRecord>(dlg_, kIdAttachments);
    auto *b = NextRecord(dlg_, kIdAttachments, a);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->formatKind, 1u);
    EXPECT_EQ(a->formatCode, 0u);
    EXPECT_EQ(a->formatSet, 1u);
    EXPECT_EQ(b->formatSet, 0u);
    EXPECT_EQ(MM_AllFormatsSetForAttachments(dlg_, kIdAttachments), 0u);

    // The second as documents of the class the dialog shows.
    MM_DeselectAllContainerItems(dlg_, kIdAttachments);
    request_.formatChoice = 2;
    WinSetWindowText(WinWindowFromID(dlg_, kIdText), "Plain text");
    Select(kIdAttachments, 1);
    EXPECT_EQ(MM_SetFormatsForAttachments(dlg_, kIdAttachments, kIdText, &request_), 0u);
    EXPECT_EQ(b->formatKind, 0u);
    EXPECT_EQ(b->formatCode, 77u);
    EXPECT_STREQ(b->formatText, "Plain text");
    EXPECT_EQ(MM_AllFormatsSetForAttachments(dlg_, kIdAttachments), 1u);
    const std::vector<std::string> lines = Lines(kIdAttachments);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("OTHER.TXT"), std::string::npos);
    EXPECT_NE(lines[2].find("Plain text"), std::string::npos);
}

// The formats saved into a message's attachments come back in item order,
// and with every format given Receive is enabled at once.
TEST_F(MailContainers, SavedFormatsComeBackInItemOrder)
{
    ASSERT_EQ(MM_InitAttachmentsCnr(hab_, res_, dlg_, kIdAttachments), 0u);
    AddMessage({"A.TIF", "B.TXT", "C.CIF"});
    ASSERT_EQ(MM_GetSettingsForAttachments(dlg_, kIdAttachments, 0, &request_), 0u);
    struct Given {
        USHORT kind;
        ULONG code;
        const char *text;
    } given[] = {{2, 5, "Image"}, {3, 9, "By name"}, {1, 9, "Interchange"}};
    auto *rec = FirstRecord<AttachmentCnrRecord>(dlg_, kIdAttachments);
    for (const Given &g : given) {
        ASSERT_NE(rec, nullptr);
        ASSERT_EQ(MM_ChangeAttachmentsDataFormat(dlg_, kIdAttachments, rec, g.kind, g.code, g.text), 0u);
        rec = NextRecord(dlg_, kIdAttachments, rec);
    }
    ASSERT_EQ(MM_SaveSettingsForAttachments(dlg_, kIdAttachments, 0, &request_), 0u);
    const AttachmentNode *n = messages_[0].attachments;
    const std::tuple<ULONG, ULONG, const char *> want[] = {{0, 5, "Image"}, {0, 9, "By name"}, {1, 0, "Interchange"}};
    for (const auto &[kind, code, text] : want) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->formatKind, kind) << n->name;
        EXPECT_EQ(n->formatCode, code) << n->name;
        EXPECT_EQ(n->formatSet, 1u) << n->name;
        EXPECT_STREQ(n->formatText, text);
        n = n->next;
    }
    // Listed anew from the message: the same formats, in the same order.
    MM_EnableFirstGroupPB(dlg_, kIdFmtReceive, kIdCancel, false);
    ASSERT_EQ(MM_GetSettingsForAttachments(dlg_, kIdAttachments, 0, &request_), 0u);
    EXPECT_TRUE(ReceiveEnabled());
    rec = FirstRecord<AttachmentCnrRecord>(dlg_, kIdAttachments);
    for (const auto &[kind, code, text] : want) {
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->formatKind, kind);
        EXPECT_EQ(rec->formatCode, code);
        EXPECT_STREQ(rec->formatText, text);
        rec = NextRecord(dlg_, kIdAttachments, rec);
    }
    EXPECT_EQ(rec, nullptr);

    // Without an inbox there is nothing to save into.
    request_.inbox = nullptr;
    EXPECT_EQ(MM_SaveSettingsForAttachments(dlg_, kIdAttachments, 0, &request_), kRcNoInbox);
}

// A message without attachments lists one entry under the no-attachments
// text, with an empty format, and may be received at once.
TEST_F(MailContainers, AMessageWithoutAttachments)
{
    ASSERT_EQ(MM_InitAttachmentsCnr(hab_, res_, dlg_, kIdAttachments), 0u);
    AddMessage({});
    MM_EnableFirstGroupPB(dlg_, kIdFmtReceive, kIdCancel, false);
    ASSERT_EQ(MM_GetSettingsForAttachments(dlg_, kIdAttachments, 0, &request_), 0u);
    EXPECT_TRUE(ReceiveEnabled());
    EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(dlg_, kIdAttachments)));
    auto *rec = FirstRecord<AttachmentCnrRecord>(dlg_, kIdAttachments);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->name, "(no attachments)");
    EXPECT_STREQ(rec->formatText, "");
    EXPECT_EQ(NextRecord(dlg_, kIdAttachments, rec), nullptr);
    EXPECT_EQ(MM_AllFormatsSetForAttachments(dlg_, kIdAttachments), 0u);
}

} // namespace
} // namespace kqz::mm
