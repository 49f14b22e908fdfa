// What the send dialog does on Send, without its window: the page choices
// written into the records, and the records turned into faxes of FAX/OUT/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "records.h"
#include "sendjob.h"
#include "tiffmake.h"

namespace {

namespace fax = kqz::fax;

// ParsePages answers a whole choice or nothing: one bad part refuses the text, so "1-" and "2x" do
// not yield the page that could be read. Blank text and "All" choose every page, a range includes
// both its ends, and blanks separate numbers as commas do. Pages run from 1 to 100, and "00002" is
// refused although its value is 2.
TEST(FaxPages, ChoicesAreReadOrRefusedWhole)
{
    // Page numbers count from 1 and bits from 0: pages({1, 3, 4, 5}) sets bits 0, 2, 3 and 4.
    const auto pages = [](std::initializer_list<size_t> list) {
        fax::PageChoice c;
        for (size_t p : list)
            c.set(p - 1);
        return c;
    };
    fax::PageChoice all;
    all.set();
    const struct {
        const char *text;
        std::optional<fax::PageChoice> pages;
    } cases[] = {
        {"", all},
        {"  ", all},
        {"All", all},
        {"2", pages({2})},
        {"1,3-5", pages({1, 3, 4, 5})},
        {" 2 4 ,6 ", pages({2, 4, 6})},
        {"99-100", pages({99, 100})},
        {"3-3", pages({3})},
        {"0", std::nullopt},
        {"101", std::nullopt},
        {"5-2", std::nullopt},
        {"1-", std::nullopt},
        {"-3", std::nullopt},
        {"1;2", std::nullopt},
        {"2x", std::nullopt},
        {"00002", std::nullopt},
        {"allx", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fax::ParsePages(c.text), c.pages) << '"' << c.text << '"';
}

// Page n has its mark in byte n - 1 of the area, so "2,100" includes bytes 1 and 99. Page 101,
// which no choice can name, still counts as selected.
TEST(FaxPages, ChosenPagesAreMarkedAndTheOthersLeftOut)
{
    std::vector<uint8_t> area(fax::kSelectionLen, 0);
    fax::ApplyPages(area, *fax::ParsePages("2,100"));
    EXPECT_EQ(area[0], fax::kPageExcluded);
    EXPECT_EQ(area[1], fax::kPageIncluded);
    EXPECT_EQ(area[2], fax::kPageExcluded);
    EXPECT_EQ(area[99], fax::kPageIncluded);
    EXPECT_FALSE(fax::PageSelected(area, 1));
    EXPECT_TRUE(fax::PageSelected(area, 2));
    EXPECT_TRUE(fax::PageSelected(area, 101));
}

// The exits of the tests: each call is kept, and the file gets a fax of as many
// pages as the call had records (or, for the failing exit, nothing).
struct ExitCall {
    std::string entry;
    uint16_t count;
    // A copy of the bytes handed to the exit, so that a test can decode them after the call has
    // returned; left empty by the exits that ignore their records.
    std::vector<uint8_t> records;
    std::string file;
};
// The exits are plain function pointers and can carry no state of their own, so their calls are
// kept in a global. SetUp clears it, or calls of an earlier test would be counted again.
std::vector<ExitCall> gCalls;

uint16_t Render(const char *entry, uint16_t count, const void *records, const char *file)
{
    const auto *p = static_cast<const uint8_t *>(records);
    const size_t length = fax::RequestLength(p, count).value_or(0);
    gCalls.push_back({entry, count, std::vector<uint8_t>(p, p + length), file});
    // One page per record ties the page count to the grouping: a call with two records makes a
    // two-page fax, which the control record must then show.
    std::vector<kqz::pagestest::PageSpec> pages(count);
    for (auto &s : pages)
        s.compression = COMPRESSION_CCITTFAX3;
    WriteHost(file, kqz::pagestest::MakeTiff(pages));
    return 0;
}
uint16_t FirstExit(uint16_t count, const void *records, const char *file)
{
    return Render("First", count, records, file);
}
uint16_t SecondExit(uint16_t count, const void *records, const char *file)
{
    return Render("Second", count, records, file);
}
uint16_t NoPagesExit(uint16_t count, const void *, const char *file)
{
    gCalls.push_back({"NoPages", count, {}, file});
    return 8178;
}
// Reports success over bytes that are no fax, so the sender has to judge the file itself instead
// of relying on the exit's return code.
uint16_t GarbageExit(uint16_t count, const void *, const char *file)
{
    gCalls.push_back({"Garbage", count, {}, file});
    WriteHost(file, "not a fax");
    return 0;
}

class FaxSend : public FreshRoot, protected fax::test::Request {
protected:
    void SetUp() override
    {
        // The base comes first because the spool directories are derived from the root it sets up.
        FreshRoot::SetUp();
        gCalls.clear();
        dirs = fax::SpoolDirsOf(root);
        ASSERT_TRUE(fax::MakeSpoolDirs(dirs));
    }
    fax::SendOutcome Send(const std::string &number = "100")
    {
        return fax::SendRecords(dirs, number, block, count, [](const std::string &module, const std::string &entry) {
            EXPECT_EQ(module, fax::kSendExitModule);
            if (entry == fax::kSendExitEntry)
                return &FirstExit;
            if (entry == "Second")
                return &SecondExit;
            if (entry == "NoPages")
                return &NoPagesExit;
            if (entry == "Garbage")
                return &GarbageExit;
            // A lambda without a stated return type needs the same type from each return, so the
            // null is cast to the exit's pointer type.
            return static_cast<PFR2SENDEXIT>(nullptr);
        });
    }
    // Empty both when the control record cannot be read and when its bytes do not decode; the
    // tests treat the two alike.
    std::optional<fax::ControlRecord> Control(const std::string &name) const
    {
        const auto bytes = fax::ReadRecordFile(dirs.out, name, fax::kCtlExt);
        return bytes ? fax::DecodeControl(*bytes) : std::nullopt;
    }
    fax::SpoolDirs dirs;
};

// Records are grouped by exit, not sent in the order they were added: Letter and Invoice share one
// call to the first exit although a file and another exit's record stand between them. The queue
// holds the rendered faxes in order of their exits' first use, then the copied file, hence 2, 1
// and 3 pages.
TEST_F(FaxSend, ItemRecordsGoToTheirExitInOneCallAndFilesAreCopiedAsTheyAre)
{
    const std::string scan = root + "/SCAN1.TIF";
    std::vector<kqz::pagestest::PageSpec> three(3);
    const std::string scanned = kqz::pagestest::MakeTiff(three); // G4, as scanned: not re-coded
    WriteHost(scan, scanned);
    Item("Letter");
    File(scan);
    Item("Other", "Second");
    Item("Invoice");

    const fax::SendOutcome out = Send("0123");
    ASSERT_EQ(out.code, 0);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].entry, "First");
    EXPECT_EQ(gCalls[0].count, 2);
    const auto firstCall = fax::DecodeRequest(gCalls[0].records, 2);
    ASSERT_TRUE(firstCall);
    EXPECT_EQ((*firstCall)[0].name, "Letter");
    EXPECT_EQ((*firstCall)[1].name, "Invoice");
    EXPECT_EQ(gCalls[1].entry, "Second");
    EXPECT_EQ(gCalls[1].count, 1);
    // rfind with position 0 tests for a prefix: the exit is told to write straight into the
    // outgoing directory.
    EXPECT_EQ(gCalls[0].file.rfind(dirs.out + "/", 0), 0u) << gCalls[0].file;

    // Three faxes, each under its control record; the scan's bytes as they were.
    ASSERT_EQ(out.queued.size(), 3u);
    EXPECT_EQ(fax::NamesWith(dirs.out, fax::kCtlExt).size(), 3u);
    const std::vector<uint32_t> pages = {2, 1, 3};
    for (size_t i = 0; i < 3; ++i) {
        const auto c = Control(out.queued[i]);
        ASSERT_TRUE(c) << out.queued[i];
        EXPECT_EQ(c->number, "0123");
        EXPECT_EQ(c->pages, pages[i]);
        EXPECT_GT(c->time, 0);
        struct stat st {};
        ASSERT_EQ(::stat((dirs.out + "/" + out.queued[i] + fax::kFaxExt).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(ReadHost(dirs.out + "/" + out.queued[2] + fax::kFaxExt), scanned);
}

TEST_F(FaxSend, AFailureLeavesNoFileAndTheOtherRecordsAreStillSent)
{
    const struct {
        const char *what;
        const char *entry;
        uint16_t code;
    } cases[] = {
        {"the exit's own code", "NoPages", 8178},
        {"an exit that cannot be had", "Missing", fax::kFr2NoExit},
        {"a file that is no fax", "Garbage", fax::kFr2BadFax},
        {"an entry name that is no plain name", "Qx3SendFax;x", fax::kFr2NoExit},
    };
    for (const auto &c : cases) {
        // The cases share one fixture, so records and outgoing directory are emptied each time;
        // what an earlier case queued would otherwise be counted in this one.
        block.clear();
        count = 0;
        std::filesystem::remove_all(dirs.out);
        ASSERT_TRUE(fax::MakeSpoolDirs(dirs));
        Item("Broken", c.entry);
        Item("Fine", "Second");
        const fax::SendOutcome out = Send();
        EXPECT_EQ(out.code, c.code) << c.what;
        EXPECT_EQ(out.queued.size(), 1u) << c.what;
        // Comparing the fax files with the queued names checks two things at once: the broken
        // record's file is gone and the good record's file is there.
        EXPECT_EQ(fax::NamesWith(dirs.out, fax::kFaxExt), out.queued) << c.what << ": no file left behind";
    }
}

TEST_F(FaxSend, AModuleNamedWithAPathIsNeverLoaded)
{
    for (const char *module : {"../EVIL", "/tmp/X", "KQZ.SO", "TOOLONGNA", ""}) {
        block.clear();
        count = 0;
        Item("Letter");
        // The field is zeroed first so that a name shorter than the one Item wrote keeps no tail
        // of it; the empty case leaves the field all zeros.
        std::memset(&block[fax::kOffExitModule], 0, fax::kExitModuleLen);
        std::memcpy(&block[fax::kOffExitModule], module, std::strlen(module));
        // The resolver answers null, which by itself would also give kFr2NoExit. This flag tells a
        // name refused beforehand from one that was looked up in vain.
        bool asked = false;
        const fax::SendOutcome out =
            fax::SendRecords(dirs, "100", block, count, [&asked](const std::string &, const std::string &) {
                asked = true;
                return static_cast<PFR2SENDEXIT>(nullptr);
            });
        EXPECT_EQ(out.code, fax::kFr2NoExit) << module;
        EXPECT_FALSE(asked) << module;
    }
}

TEST_F(FaxSend, NothingIsSentForRecordsOutOfFormABadNumberOrAMissingImage)
{
    Item("Letter");
    block[fax::kOffTag] = 0;
    EXPECT_EQ(Send().code, fax::kFr2BadRecords);
    block.clear();
    count = 0;
    Item("Letter");
    // The last number has 21 digits. The records are in form here, so the refusal can come from
    // the number alone, and it has to come before an exit is called.
    for (const char *number : {"", "12a", "+100", "123456789012345678901"})
        EXPECT_EQ(Send(number).code, fax::kFr2BadNumber) << number;
    EXPECT_TRUE(gCalls.empty());

    block.clear();
    count = 0;
    File(root + "/none.tif");
    EXPECT_EQ(Send().code, fax::kFr2BadFax);
    EXPECT_TRUE(fax::NamesWith(dirs.out, fax::kFaxExt).empty());
}

} // namespace
