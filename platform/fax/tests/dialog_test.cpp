// The fax send dialog through its entry Fr2SendDialog, driven as a person would:
// the number typed, documents chosen in the list, pages typed, Send or Cancel
// pressed; with the tests' send exit in the root's module folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "drvcheck.h"
#include "fixture.h"
#include "records.h"
#include "kqz/dos.h"
#include "kqz/faxrec.h"
#include "kqz/fxsapi.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "spool.h"
#include "tiffmake.h"

using kqz::drvkit::Control, kqz::drvkit::Text;

namespace {

namespace fax = kqz::fax;
namespace fs = std::filesystem;

// The dialog runs on its own thread while the test's thread works its controls. Request supplies
// the block and count that the dialog gets, so a test calls Item or File before Open.
class FaxDialog : public FreshRoot, protected fax::test::Request {
protected:
    void SetUp() override
    {
        // The root must exist first: the spool folders, the module's path and the load by name
        // below all depend on it.
        FreshRoot::SetUp();
        unsetenv("KQZBOXANSWERS"); // boxes wait for the test to answer them
        dirs = fax::SpoolDirsOf(root);
        // The tests' send exit is put under the name that the records carry, and mode 0700 leaves
        // it writable by its owner only.
        const std::string exit = root + "/DLL/" + fax::kSendExitModule + ".so";
        fs::copy_file(std::string(KQZ_FAX_TEST_EXIT_DIR) + "/" + fax::kSendExitModule + ".so", exit);
        ::chmod(exit.c_str(), 0700);
        char fail[256] = {};
        // The dialog is loaded and looked up by name, as a client does it, so the module's
        // exported entry is tested too.
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, FR2_SEND_MODULE, &module), NO_ERROR) << fail;
        PFN fn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(module, 0, FR2_SEND_DIALOG_ENTRY, &fn), NO_ERROR);
        dialog = reinterpret_cast<PFR2SENDDIALOG>(reinterpret_cast<void (*)()>(fn));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an ASSERT in SetUp failed, so the module may still
        // be 0 here.
        if (module)
            DosFreeModule(module);
        FreshRoot::TearDown();
    }
    // Runs the dialog on a thread with a message queue, as a client's window thread.
    std::future<uint16_t> Open()
    {
        // launch::async forces a real thread; a deferred call would not start before get(), and
        // the test would wait for a window that nobody opens. count and block are read on that
        // thread.
        return std::async(std::launch::async, [this] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            const uint16_t r = dialog(0, static_cast<uint16_t>(count), block.data());
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
            return r;
        });
    }
    static HWND Dialog()
    {
        HWND dlg = 0;
        // A function that returns a value cannot use ASSERT, so a dialog that is not found is
        // recorded as a failure and comes back as 0.
        EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, FR2_DLG_SEND, nullptr, WDRV_VISIBLE_ONLY, 10000, &dlg),
                  NO_ERROR);
        return dlg;
    }
    // A failed ASSERT in these helpers leaves only the helper; the test itself runs on.
    static void Type(HWND dlg, ULONG id, const char *keys) { ASSERT_EQ(WinDrvType(Control(dlg, id), keys), NO_ERROR); }
    static void Press(HWND dlg, ULONG id)
    {
        ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    static void ChooseLine(HWND dlg, LONG line)
    {
        ASSERT_EQ(WinDrvClick(Control(dlg, FR2_ID_RECORDS), 0, line, WDRV_CLICK_LINE), NO_ERROR);
    }
    // The dialog's answer; when it does not come, what it still shows.
    static uint16_t Result(std::future<uint16_t> &done)
    {
        // Without a limit a dialog stuck behind an unexpected box would hang silently. After 60
        // seconds the texts of the open boxes go into the failure message.
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            WDRVBOX boxes[8];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 8, &n);
            std::string open;
            for (ULONG i = 0; i < n; ++i)
                if (boxes[i].fOpen)
                    open += std::to_string(boxes[i].idWindow) + ": " + boxes[i].szText + "\n";
            ADD_FAILURE() << "the dialog did not end; open:\n" << open;
        }
        return done.get();
    }
    // recordOffset is where the record begins in the block, not its number. A zero byte, meaning
    // that nothing was written for the page, is shown as '0', so an untouched area of three pages
    // reads "000".
    std::string Selection(size_t recordOffset, size_t n = 3)
    {
        const std::span<uint8_t> area = fax::SelectionOf(block, recordOffset);
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += area[i] ? static_cast<char>(area[i]) : '0';
        return s;
    }
    std::optional<fax::ControlRecord> OnlyFax() const
    {
        const auto names = fax::NamesWith(dirs.out, fax::kCtlExt);
        // No fax, several faxes and an unreadable control record all give nullopt, so a test that
        // asserts the result also asserts that exactly one fax was left.
        if (names.size() != 1)
            return std::nullopt;
        const auto bytes = fax::ReadRecordFile(dirs.out, names[0], fax::kCtlExt);
        return bytes ? fax::DecodeControl(*bytes) : std::nullopt;
    }
    HMODULE module = 0;
    PFR2SENDDIALOG dialog = nullptr;
    fax::SpoolDirs dirs;
};

TEST_F(FaxDialog, PagesChosenPerDocumentAreWrittenIntoTheRecordsAndSent)
{
    Item("Letter");
    Item("Invoice");
    auto done = Open();
    const HWND dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    // The first document is already chosen when the dialog opens, so the pages typed below belong
    // to "Letter".
    EXPECT_EQ(Text(dlg, FR2_ID_RECORDS), "Letter  (pages: all)");
    Type(dlg, FR2_ID_NUMBER, "100");
    Type(dlg, FR2_ID_PAGES, "2");
    ChooseLine(dlg, 1);
    EXPECT_EQ(Text(dlg, FR2_ID_PAGES), "") << "each document keeps its own pages";
    Type(dlg, FR2_ID_PAGES, "1,3");
    ChooseLine(dlg, 0);
    EXPECT_EQ(Text(dlg, FR2_ID_PAGES), "2");
    // The list line follows the typed pages as well, not only the entry field.
    EXPECT_EQ(Text(dlg, FR2_ID_RECORDS), "Letter  (pages: 2)");
    Press(dlg, DID_OK);
    EXPECT_EQ(Result(done), 0);

    // Each letter is one page: "2" gives NYN, and "1,3" gives YNY. The second area is reached by
    // stepping over one item record.
    EXPECT_EQ(Selection(0), "NYN");
    EXPECT_EQ(Selection(fax::kItemRecordSize), "YNY");
    EXPECT_EQ(ReadHost(root + "/LOG/send.calls"), "Letter|NYN\nInvoice|YNY\n") << "one call for both";
    const auto ctl = OnlyFax();
    ASSERT_TRUE(ctl);
    EXPECT_EQ(ctl->number, "100");
    // One page of the letter and two of the invoice make 1 + 2 = 3 pages in a single fax.
    EXPECT_EQ(ctl->pages, 3u);
}

TEST_F(FaxDialog, CancelSendsNothingAndLeavesTheRecordsAsTheyWere)
{
    Item("Letter");
    // The copy is compared byte for byte after the cancel, so typed pages must not reach any part
    // of the records, not just the selection areas.
    const std::vector<uint8_t> before = block;
    auto done = Open();
    const HWND dlg = Dialog();
    Type(dlg, FR2_ID_NUMBER, "100");
    Type(dlg, FR2_ID_PAGES, "1");
    Press(dlg, DID_CANCEL);
    EXPECT_EQ(Result(done), fax::kFr2Cancelled);
    EXPECT_EQ(block, before);
    EXPECT_TRUE(fax::NamesWith(dirs.out, fax::kFaxExt).empty());
    // The first test reads the exit's calls from this file; its absence shows that the exit was
    // not called.
    EXPECT_FALSE(fs::exists(root + "/LOG/send.calls"));
}

TEST_F(FaxDialog, ChoicesNotUnderstoodKeepTheDialogOpenUntilMended)
{
    Item("Letter");
    File(root + "/SCAN1.TIF");
    // The scanned file has two pages, so the page 2 chosen in the end exists.
    WriteHost(root + "/SCAN1.TIF", kqz::pagestest::MakeTiff(std::vector<kqz::pagestest::PageSpec>(2)));
    auto done = Open();
    const HWND dlg = Dialog();
    // Send is pressed with no number typed: the dialog must stay open and say why.
    Press(dlg, DID_OK);
    EXPECT_EQ(Text(dlg, FR2_ID_STATUS), "The fax number is to be 1 to 20 digits.");
    Type(dlg, FR2_ID_NUMBER, "555");
    ChooseLine(dlg, 1);
    Type(dlg, FR2_ID_PAGES, "5-2");
    // The choice is moved back to the letter before Send, so finding "5-2" in the field afterwards
    // proves that the dialog itself went to the faulty document.
    ChooseLine(dlg, 0);
    Press(dlg, DID_OK);
    EXPECT_EQ(Text(dlg, FR2_ID_STATUS), "The pages of " + root + "/SCAN1.TIF are not understood: 5-2");
    EXPECT_EQ(Text(dlg, FR2_ID_PAGES), "5-2") << "the document at fault is chosen";
    EXPECT_EQ(Selection(0), "000") << "nothing is written before every choice is understood";
    // {End} puts the caret after "5-2", three {Back} remove its three characters, and 2 is typed
    // instead.
    Type(dlg, FR2_ID_PAGES, "{End}{Back}{Back}{Back}2");
    Press(dlg, DID_OK);
    EXPECT_EQ(Result(done), 0);
    EXPECT_EQ(fax::NamesWith(dirs.out, fax::kCtlExt).size(), 2u) << "the document's fax and the scanned file";
}

TEST_F(FaxDialog, AnExitsRefusalIsShownAndNoFaxIsLeft)
{
    Item("Letter");
    auto done = Open();
    const HWND dlg = Dialog();
    Type(dlg, FR2_ID_NUMBER, "100");
    Type(dlg, FR2_ID_PAGES, "4"); // the tests' documents have three pages: none of them is chosen
    Press(dlg, DID_OK);
    // The failure box must be found and answered before Result is called, because the dialog does
    // not return while it is open.
    HWND box = 0;
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, FR2_BOX_FAILED, nullptr, WDRV_VISIBLE_ONLY, 10000, &box),
              NO_ERROR);
    WDRVINFO info{};
    WinDrvQueryWindow(box, &info);
    ASSERT_EQ(WinDrvAnswerBox(box, MBID_OK), NO_ERROR);
    EXPECT_EQ(Result(done), 8178);
    EXPECT_TRUE(fax::NamesWith(dirs.out, fax::kFaxExt).empty());
}

TEST_F(FaxDialog, RecordsOutOfFormShowNoDialog)
{
    Item("Letter");
    Item("Invoice");
    // Only the second record is damaged, so a check of the first one alone would let the block
    // through.
    block[fax::kItemRecordSize + fax::kOffKind] = 2;
    EXPECT_EQ(dialog(0, 2, block.data()), fax::kFr2BadRecords);
    // A count of 0 is refused here, although CheckRequest accepts an empty block of no records; a
    // null block is refused as well.
    EXPECT_EQ(dialog(0, 0, block.data()), fax::kFr2BadRecords);
    EXPECT_EQ(dialog(0, 1, nullptr), fax::kFr2BadRecords);
    HWND dlg = 0;
    // The calls above ran on the test's own thread and have returned, so a dialog left open would
    // still be found now.
    EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, FR2_DLG_SEND, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg),
              WDRV_NOT_FOUND);
}

} // namespace
