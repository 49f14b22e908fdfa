// Faxing from the scan window, with a fax client of the tests' own that has a
// device: its definitions of the fax client's entries take the place of the
// library's, so that these cases see the scan window's side alone. The fax item waits for pages; a fax hands the
// displayed page's document over with the window's own notification and keeps
// the item disabled until the fax client says it is over; a close waits for a
// running fax; a fax request the client refuses gives the item back, since no
// notification follows a refusal.
#include "scanfixture.h"

#include "kqzofacl.h"

#include <atomic>

namespace {

struct FaxClient {
    std::atomic<ULONG> device{FAX_DEVICE};
    std::atomic<ULONG> answer{0};
    std::atomic<int> requests{0};
    ULONG document = 0;
    ASYNCCTLSTRUCT notify{};
} fax;

} // namespace

KQZ_BEGIN_C

ULONG Qx3QueryDeviceFax(RCSTRUCT *pRC)
{
    pRC->ulRC = 0;
    pRC->ulParam1 = fax.device;
    return 0;
}

ULONG Qx3FaxWorkingSet(SIMSESSION *, ULONG hDocument, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    fax.document = hDocument;
    fax.notify = *pAsync;
    pRC->ulParam1 = FAX_REQUEST;
    pRC->ulRC = fax.answer;
    ++fax.requests;
    return fax.answer;
}

KQZ_END_C

namespace {

constexpr ULONG kMsgFaxRefused = 6911, kFaxRefusal = 6516;

enum class Item { kMissing, kDisabled, kEnabled };

// An item as a person sees it on the action bar, without choosing it.
Item Seen(HWND frame, const char *text)
{
    HWND bar = 0;
    if (WinDrvControl(frame, FID_MENU, &bar) != NO_ERROR)
        return Item::kMissing;
    const USHORT id = kqz::win::testing::MenuItemByText(bar, text);
    if (!id)
        return Item::kMissing;
    const USHORT attr =
        SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED)));
    return (attr & MIA_DISABLED) ? Item::kDisabled : Item::kEnabled;
}

Item FaxItem(HWND frame)
{
    return Seen(frame, kItemFax);
}

class ScanFax : public ScanWindowBase {
protected:
    void SetUp() override
    {
        fax.device = FAX_DEVICE;
        fax.answer = 0;
        fax.requests = 0;
        fax.document = 0;
        fax.notify = {};
        ScanWindowBase::SetUp();
        setenv("KQZBOXANSWERS", "", 1); // no box waits for a person
    }
    void TearDown() override
    {
        // The fax client's notification ends a fax that a test left running.
        if (G().open) {
            ScanSession *s = OpenSession();
            if (s && s->faxInProgress)
                WinPostMsg(G().mgr, SMM_FAXDONE, MPVOID, MPVOID);
        }
        ScanWindowBase::TearDown();
    }
    // A one-page document scanned and shown, so that the fax item is offered.
    ULONG ScannedAndShown(HWND frame, ScanSession &s)
    {
        const ULONG doc = Scanned(s, 1);
        EXPECT_NE(doc, 0u);
        EXPECT_TRUE(Eventually([&] { return Listed(s) == 1 && s.docsPending == 1; })) << system_.Logs();
        EXPECT_TRUE(Eventually([&] { return FaxItem(frame) == Item::kEnabled; }));
        return doc;
    }
};

TEST_P(ScanFax, AFaxHandsOverTheShownDocumentAndTheItemWaitsForItsEnd)
{
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ASSERT_TRUE(Eventually([&] { return FaxItem(frame) != Item::kMissing; })) << "a device: the item is offered";
    EXPECT_EQ(s->faxAvailable, 1u);
    EXPECT_EQ(FaxItem(frame), Item::kDisabled) << "nothing scanned yet";

    // Choosing the item once pages are pending: no request until then.
    const int before = fax.requests;
    const ULONG doc = ScannedAndShown(frame, *s);
    EXPECT_EQ(fax.requests, before);
    ASSERT_EQ(Choose(frame, kItemFax), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return fax.requests == before + 1; }));
    EXPECT_EQ(fax.document, doc) << "the displayed page's document";
    EXPECT_EQ(fax.notify.ulStruct, ASYNCCTLSTRUCT_STRUCT);
    EXPECT_EQ(fax.notify.fOptions, 6u);
    EXPECT_EQ(fax.notify.hSync, G().mgr);
    EXPECT_EQ(fax.notify.ulMsgId, static_cast<ULONG>(SMM_FAXDONE));
    EXPECT_EQ(s->faxInProgress, 1u);
    EXPECT_EQ(FaxItem(frame), Item::kDisabled) << "one fax at a time";

    // The fax client's notification gives the item back.
    WinPostMsg(fax.notify.hSync, fax.notify.ulMsgId, MPVOID, MPVOID);
    EXPECT_TRUE(Eventually([&] { return s->faxInProgress == 0 && FaxItem(frame) == Item::kEnabled; }));
}

TEST_P(ScanFax, ACloseWaitsForARunningFax)
{
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ScannedAndShown(frame, *s);
    ASSERT_EQ(Choose(frame, kItemFax), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return s->faxInProgress == 1; }));
    s->docsPending = 0; // nothing to ask about: only the fax holds the close

    ASYNCCTLSTRUCT a = Async(6);
    RCSTRUCT rc = Rc();
    EXPECT_EQ(Qx3RequestScanSessionClose(h, &a, &rc), kRcClosesLater) << "a fax runs";
    ASSERT_TRUE(Eventually([&] { return s->saveOnClose == 1; })) << "the close waits for the fax";
    EXPECT_EQ(G().open.load(), 1u);

    WinPostMsg(fax.notify.hSync, fax.notify.ulMsgId, MPVOID, MPVOID);
    EXPECT_TRUE(Eventually([&] { return G().open == 0; })) << system_.Logs();
    EXPECT_TRUE(Heard()) << "the caller is told once the session has closed";
}

// A refused request is never followed by the fax client's notification: the
// session must not wait for one, or its close would wait for ever.
TEST_P(ScanFax, ARefusedFaxGivesTheItemBackAndLetsTheSessionClose)
{
    fax.answer = kFaxRefusal;
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ScannedAndShown(frame, *s);
    ASSERT_EQ(Choose(frame, kItemFax), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return fax.requests == 1; }));
    EXPECT_TRUE(Eventually([&] { return s->faxInProgress == 0 && FaxItem(frame) == Item::kEnabled; }));
    EXPECT_NE(system_.Logs().find(std::to_string(kMsgFaxRefused)), std::string::npos) << system_.Logs();

    s->docsPending = 0;
    ASYNCCTLSTRUCT a = Async(6);
    RCSTRUCT rc = Rc();
    Qx3RequestScanSessionClose(h, &a, &rc);
    EXPECT_TRUE(Eventually([&] { return G().open == 0; })) << system_.Logs();
}

TEST_P(ScanFax, WithoutADeviceThereIsNoFaxItem)
{
    fax.device = FAX_NO_DEVICE;
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    // The fax item would come last, after the scan item.
    ASSERT_TRUE(Eventually([&] { return Seen(frame, kItemScan) != Item::kMissing; }));
    EXPECT_EQ(FaxItem(frame), Item::kMissing);
    EXPECT_EQ(s->faxAvailable, 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ScanFax, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
