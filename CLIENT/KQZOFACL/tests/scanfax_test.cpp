// Faxing the scanned document from the scan window through this fax client,
// with the tests' send module in the root: the fax item shows, the pages go
// into a SCAN<n>.TIF of the root's WORK folder that the send dialog gets as a
// file record, the scan window hears that the request is over, and the file
// is gone afterwards. Then through the spool's own send dialog, answered as a
// person would: the scanned pages become an outgoing fax.
#include "scanfixture.h"

#include "sendkit.h"

#include "spool.h"

#include "kqz/faxrec.h"
#include "kqz/fxsapi.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace fx = kqz::fax;

enum class Item { kMissing, kDisabled, kEnabled };

Item FaxItem(HWND frame)
{
    HWND bar = 0;
    if (WinDrvControl(frame, FID_MENU, &bar) != NO_ERROR)
        return Item::kMissing;
    const USHORT id = kqz::win::testing::MenuItemByText(bar, kItemFax);
    if (!id)
        return Item::kMissing;
    const USHORT attr =
        SHORT1FROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED)));
    return (attr & MIA_DISABLED) ? Item::kDisabled : Item::kEnabled;
}

class ScanToFax : public ScanWindowBase {
protected:
    void SetUp() override
    {
        ScanWindowBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZBOXANSWERS", "", 1);
        kqz::fa::P() = kqz::fa::RealPorts();
        ASSERT_TRUE(send_.Install(system_.root()));
    }
    std::vector<SendSeen> Seen() const { return send_.Seen(); }
    TestSendModule send_;
};

TEST_P(ScanToFax, TheScannedPagesGoThroughAScanFileThatIsGoneAfterwards)
{
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ASSERT_TRUE(Eventually([&] { return FaxItem(frame) != Item::kMissing; })) << "the send module is there";
    ASSERT_NE(Scanned(*s, 2), 0u);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1 && FaxItem(frame) == Item::kEnabled; })) << system_.Logs();

    const size_t before = kqz::fa::EndedRequests();
    ASSERT_EQ(Choose(frame, kItemFax), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return kqz::fa::EndedRequests() == before + 1; })) << system_.Logs();

    const std::vector<SendSeen> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].count, 1);
    ASSERT_EQ(fx::CheckRequest(seen[0].block, 1), fx::RecordFault::None);
    const auto records = fx::DecodeRequest(seen[0].block, 1);
    ASSERT_TRUE(records);
    const std::string file = (fs::path(system_.root()) / "WORK" / "SCAN1.TIF").string();
    EXPECT_EQ((*records)[0].kind, fx::kKindFile);
    EXPECT_EQ((*records)[0].name, file);
    ASSERT_TRUE(seen[0].fileThere);
    EXPECT_EQ(kqz::pages::ReadDirectory(seen[0].fileBytes).pages.size(), 2u) << "the working set's pages";
    EXPECT_FALSE(fs::exists(file)) << "removed when the request is over";
    // The scan window's done message gives its item back.
    EXPECT_TRUE(Eventually([&] { return s->faxInProgress == 0 && FaxItem(frame) == Item::kEnabled; }));
}

TEST_P(ScanToFax, TheSpoolsDialogSpoolsTheScannedPages)
{
    unsetenv("KQZBOXANSWERS"); // the dialog waits for the test's answers
    ASSERT_TRUE(send_.UseTheSpools(system_.root()));
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    ASSERT_NE(Scanned(*s, 2), 0u);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1 && FaxItem(frame) == Item::kEnabled; })) << system_.Logs();
    const size_t before = kqz::fa::EndedRequests();
    ASSERT_EQ(Choose(frame, kItemFax), NO_ERROR);

    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, FR2_DLG_SEND, nullptr, WDRV_VISIBLE_ONLY, 10000, &dlg), NO_ERROR);
    HWND records = 0, number = 0, send = 0;
    ASSERT_EQ(WinDrvControl(dlg, FR2_ID_RECORDS, &records), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, FR2_ID_NUMBER, &number), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, DID_OK, &send), NO_ERROR);
    WDRVINFO info{};
    WinDrvQueryWindow(records, &info);
    const std::string file = (fs::path(system_.root()) / "WORK" / "SCAN1.TIF").string();
    EXPECT_NE(std::string(info.szText).find(file), std::string::npos) << info.szText;
    ASSERT_EQ(WinDrvType(number, "100"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(send, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return kqz::fa::EndedRequests() == before + 1; })) << system_.Logs();

    const auto dirs = fx::SpoolDirsOf(system_.root());
    EXPECT_EQ(fx::NamesWith(dirs.out, fx::kFaxExt).size(), 1u) << "one outgoing fax";
    EXPECT_FALSE(fs::exists(file)) << "removed when the request is over";
    EXPECT_TRUE(Eventually([&] { return s->faxInProgress == 0 && FaxItem(frame) == Item::kEnabled; }));
}

INSTANTIATE_TEST_SUITE_P(Backends, ScanToFax, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
