// The fax spool: its tables, its records, the page count of its fax files, the
// spool program over a fresh root with the loopback line and a route exit of the
// tests, and the router interface FXSAPI over the faxes that exit kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "faxtables.h"
#include "fixture.h"
#include "kqz/dos.h"
#include "kqz/fxsapi.h"
#include "spool.h"
#include "tiffmake.h"

namespace {

namespace fax = kqz::fax;
namespace fs = std::filesystem;

// ---- tables -------------------------------------------------------------------

TEST(FaxTables, LineTableKeepsGoodLinesAndSkipsDamagedOnesByNumber)
{
    const std::string text = "# lines of this workstation\n"
                             "LOOP1 LOOPBACK 100 101\r\n"
                             "\n"
                             "MODEM1 MODEM 200\n"                     // 5: a kind not built
                             "BAD/NAME LOOPBACK 300\n"                // 6: a path in the name
                             "LONGLINENAME LOOPBACK 301\n"            // 7: 12 characters
                             "LOOP2 LOOPBACK\n"                       // 8: no number
                             "LOOP3 LOOPBACK 12a\n"                   // 9: not digits
                             "LOOP4 LOOPBACK 123456789012345678901\n" // 10: 21 digits
                             "LOOP1 LOOPBACK 400\n"                   // 11: the name again
                             "LOOP5 LOOPBACK 500 101\n"               // 12: 101 answered before
                             "  LOOP6\tLOOPBACK\t600  \n";
    const fax::LineTable t = fax::ParseLineTable(text);
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.lines[0].name, "LOOP1");
    EXPECT_EQ(t.lines[0].numbers, (std::vector<std::string>{"100", "101"}));
    EXPECT_EQ(t.lines[1].name, "LOOP6");
    std::vector<size_t> skipped;
    for (const auto &s : t.skipped) {
        skipped.push_back(s.line);
        EXPECT_FALSE(s.why.empty());
    }
    EXPECT_EQ(skipped, (std::vector<size_t>{4, 5, 6, 7, 8, 9, 10, 11}));
    ASSERT_NE(t.Answering("101"), nullptr);
    EXPECT_EQ(t.Answering("101")->name, "LOOP1");
    EXPECT_EQ(t.Answering("600")->name, "LOOP6");
    // LOOP5 is dropped whole because LOOP1 already answers 101, so its other number, 500, has no
    // line although nothing else claims it.
    EXPECT_EQ(t.Answering("500"), nullptr);
    // Numbers are matched in full: 10 is a prefix of 100 and 101 but is answered by no line.
    EXPECT_EQ(t.Answering("10"), nullptr);
}

TEST(FaxTables, RouteTableTakesBasketNamesWithBlanksWithinTheirField)
{
    const std::string forty(fax::kBasketMax, 'B');
    const std::string text = "100 Faxes In\n"
                             "101   " +
                             forty +
                             "  \n"
                             "102 " +
                             forty +
                             "X\n"             // 3: 41 bytes
                             "103\n"           // 4: no basket
                             "10x Faxes\n"     // 5: not a number
                             "100 Other\n"     // 6: routed before
                             "104 Tab\there\n" // 7: a control character
                             "#105 Commented\n";
    const fax::RouteTable t = fax::ParseRouteTable(text);
    ASSERT_EQ(t.routes.size(), 2u);
    ASSERT_NE(t.BasketOf("100"), nullptr);
    // The first route for a number wins. The later "100 Other" is listed as skipped and does not
    // replace this basket.
    EXPECT_EQ(*t.BasketOf("100"), "Faxes In");
    EXPECT_EQ(*t.BasketOf("101"), forty);
    EXPECT_EQ(t.BasketOf("105"), nullptr);
    std::vector<size_t> skipped;
    for (const auto &s : t.skipped)
        skipped.push_back(s.line);
    EXPECT_EQ(skipped, (std::vector<size_t>{3, 4, 5, 6, 7}));
}

class FaxRoot : public FreshRoot {
protected:
    std::string Fax(const std::string &sub) const { return root + "/FAX/" + sub; }
    // The root has to exist before the directories below it are named and made. The tables are not
    // written here, so each test starts with both missing and adds what it needs.
    void SetUp() override
    {
        FreshRoot::SetUp();
        dirs = fax::SpoolDirsOf(root);
        ASSERT_TRUE(fax::MakeSpoolDirs(dirs));
    }
    // A TIFF class F fax of pages pages, coded G3.
    static std::string G3Fax(size_t pages)
    {
        std::vector<kqz::pagestest::PageSpec> specs(pages);
        for (size_t i = 0; i < pages; ++i) {
            specs[i].compression = COMPRESSION_CCITTFAX3;
            // A seed per page gives the pages different seeds, where the default would be the same
            // for all of them.
            specs[i].seed = static_cast<uint32_t>(i);
        }
        return kqz::pagestest::MakeTiff(specs);
    }
    // Puts a fax for number into FAX/OUT/ as the send dialog does: file, then control record.
    std::string Outgoing(const std::string &number, size_t pages)
    {
        std::string name, path;
        EXPECT_TRUE(fax::CreateFaxFile(dirs.out, &name, &path));
        WriteHost(path, G3Fax(pages));
        std::vector<uint8_t> ctl;
        // The record states the same page count as the file just written, so a test can follow
        // that number through to the receipt.
        EXPECT_TRUE(fax::EncodeControl({number, static_cast<uint32_t>(pages), 1700000000}, ctl));
        // The control record goes in last, under the same name as the fax, when the fax file is
        // already complete. This matters where the spool program is running while a fax is put in.
        EXPECT_TRUE(fax::WriteRecordFile(dirs.out, name, fax::kCtlExt, ctl));
        return name;
    }
    // The mode is set here whatever the built file had, because the spool program does not load a
    // module that other accounts may write to.
    void InstallTestExit() const
    {
        const std::string to = root + "/DLL/" + FR2_ROUTE_MODULE + ".so";
        fs::copy_file(std::string(KQZ_FAX_TEST_EXIT_DIR) + "/" + FR2_ROUTE_MODULE + ".so", to,
                      fs::copy_options::overwrite_existing);
        ::chmod(to.c_str(), 0700);
    }
    // Runs a single pass in a process of its own and waits for it, so its effects on the
    // directories can be checked on return. The result is the program's exit code; its output is
    // fetched after the wait, when it is complete.
    int RunOnce(std::string *log = nullptr) const
    {
        const std::string logFile = root + "/LOG/spool.out";
        const int rc = WaitLoggedProgram(StartLoggedProgram("kqzfaxspool", {"--once"}, logFile));
        if (log)
            *log = ReadHost(logFile);
        return rc;
    }
    // Receipts come in the order of NamesWith, by file name and not by time of arrival. One that
    // does not decode fails the test here and is left out, so the tests look at the number instead
    // of relying on a position.
    std::vector<fax::ReceiptRecord> Received() const
    {
        std::vector<fax::ReceiptRecord> out;
        for (const std::string &n : fax::NamesWith(dirs.in, fax::kRcvExt)) {
            const auto bytes = fax::ReadRecordFile(dirs.in, n, fax::kRcvExt);
            const auto r = bytes ? fax::DecodeReceipt(*bytes) : std::nullopt;
            EXPECT_TRUE(r) << n;
            if (r)
                out.push_back(*r);
        }
        return out;
    }
    fax::SpoolDirs dirs;
};

TEST_F(FaxRoot, TablesAreReadAsInstallationFiles)
{
    fax::LineTable lines;
    fax::RouteTable routes;
    std::string why;
    // A table that is not there is told apart from one that is refused, since an installation
    // without it is a normal state.
    EXPECT_EQ(fax::ReadLineTable(dirs.lines, lines, &why), fax::TableRead::Missing);
    WriteHost(dirs.lines, "L LOOPBACK 1\n");
    EXPECT_EQ(fax::ReadLineTable(dirs.lines, lines, &why), fax::TableRead::Ok);
    EXPECT_EQ(lines.lines.size(), 1u);

    // Opening a FIFO for reading normally waits for a writer, and none comes here. The table must
    // therefore be refused for its type without waiting, or this test would hang.
    ASSERT_EQ(::mkfifo(dirs.routes.c_str(), 0600), 0);
    EXPECT_EQ(fax::ReadRouteTable(dirs.routes, routes, &why), fax::TableRead::Refused) << "a FIFO never holds it up";
    EXPECT_EQ(why, "not a regular file");
    ::unlink(dirs.routes.c_str());
    // One byte above the limit. The text is a single comment that would otherwise be harmless, so
    // the size is the reason for the refusal.
    WriteHost(dirs.routes, std::string(fax::kTableMaxBytes + 1, '#'));
    EXPECT_EQ(fax::ReadRouteTable(dirs.routes, routes, &why), fax::TableRead::Refused);
    EXPECT_TRUE(routes.routes.empty());
}

// ---- records and fax files ------------------------------------------------------

TEST(FaxSpoolRecords, RoundTripAndRefuseDamagedRecords)
{
    std::vector<uint8_t> ctl;
    const fax::ControlRecord c{"0123456789", 3, 1700000000};
    ASSERT_TRUE(fax::EncodeControl(c, ctl));
    ASSERT_EQ(ctl.size(), fax::kCtlLen);
    EXPECT_EQ(fax::DecodeControl(ctl), c);
    // A number as long as its field leaves no room for the closing zero, so the longest one that
    // can be encoded has kCtlNumberLen - 1 digits.
    EXPECT_FALSE(fax::EncodeControl({std::string(fax::kCtlNumberLen, '1'), 1, 0}, ctl));

    std::vector<uint8_t> rcv;
    const fax::ReceiptRecord r{"100", 2, 1700000001, "LOOP1", FR2_ROUTE_EXIT_FILE, "Faxes In"};
    ASSERT_TRUE(fax::EncodeReceipt(r, rcv));
    EXPECT_EQ(fax::DecodeReceipt(rcv), r);
    // The basket follows the same rule: kRcvBasketLen bytes are one too many.
    EXPECT_FALSE(fax::EncodeReceipt({"1", 1, 0, "L", "", std::string(fax::kRcvBasketLen, 'b')}, rcv));

    const struct {
        const char *what;
        // Each entry breaks one thing in an otherwise good receipt. The two fills overwrite the
        // closing zero, so a decoder that trusted it would read on into the next field; the last
        // two show that the length must match exactly, with one byte more refused as well as one
        // less.
        std::function<void(std::vector<uint8_t> &)> damage;
    } damages[] = {
        {"magic", [](auto &b) { b[fax::kRcvOffMagic] = 0; }},
        {"number without its zero",
         [](auto &b) { std::fill_n(b.begin() + fax::kRcvOffNumber, fax::kRcvNumberLen, '9'); }},
        {"basket without its zero",
         [](auto &b) { std::fill_n(b.begin() + fax::kRcvOffBasket, fax::kRcvBasketLen, 'b'); }},
        {"short", [](auto &b) { b.pop_back(); }},
        {"long", [](auto &b) { b.push_back(0); }},
    };
    for (const auto &d : damages) {
        // A fresh copy for each damage, so that a refusal is owed to this one alone.
        std::vector<uint8_t> bad = rcv;
        d.damage(bad);
        EXPECT_FALSE(fax::DecodeReceipt(bad)) << d.what;
    }
}

TEST_F(FaxRoot, PagesOfAFaxFileAreCountedWithLibtiff)
{
    // No count is given where libtiff finds no page: the answer is empty, not 0. The cut file
    // keeps just the 8 header bytes, whose offset then points at a page directory that is no
    // longer there.
    const struct {
        const char *what;
        std::string bytes;
        std::optional<uint32_t> pages;
    } cases[] = {
        {"one page", G3Fax(1), 1},
        {"three pages", G3Fax(3), 3},
        {"empty", "", std::nullopt},
        {"not a TIFF", "%PDF-1.4 no fax here", std::nullopt},
        {"cut after the header", G3Fax(2).substr(0, 8), std::nullopt},
    };
    for (const auto &c : cases) {
        const std::string path = root + "/x.tif";
        WriteHost(path, c.bytes);
        EXPECT_EQ(fax::TiffPages(path), c.pages) << c.what;
    }
    EXPECT_EQ(fax::TiffPages(root + "/none.tif"), std::nullopt);
}

// Two calls in a row must give two names, each with its file already made and readable by the
// owner alone before any page is written into it.
TEST_F(FaxRoot, FaxFilesAreCreatedExclusivelyAndOwnerOnly)
{
    std::string a, pa, b, pb;
    ASSERT_TRUE(fax::CreateFaxFile(dirs.out, &a, &pa));
    ASSERT_TRUE(fax::CreateFaxFile(dirs.out, &b, &pb));
    EXPECT_NE(a, b);
    EXPECT_TRUE(fax::SpoolName(a));
    struct stat st {};
    ASSERT_EQ(::stat(pa.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // NamesWith answers in sorted order, while nothing promises that the first name made sorts
    // first; hence the min and max.
    EXPECT_EQ(fax::NamesWith(dirs.out, fax::kFaxExt), (std::vector<std::string>{std::min(a, b), std::max(a, b)}));
    // A spool name is a bare upper-case name: a path, an extension, lower case and a name of 14
    // characters are each refused, as is the empty one.
    for (const char *bad : {"", "../F1", "F1.TIF", "f1", "F1234567890123"})
        EXPECT_FALSE(fax::SpoolName(bad)) << bad;
}

// ---- the spool program ------------------------------------------------------------

TEST_F(FaxRoot, LoopbackDeliversAndTheRouteExitTakesOrKeeps)
{
    InstallTestExit();
    // The second line names a kind that is not built. It is skipped with a message and must not
    // keep LOOP1 from serving.
    WriteHost(dirs.lines, "LOOP1 LOOPBACK 100 101 102\nBROKEN MODEM 5\n");
    WriteHost(dirs.routes, "100 Take These\n101 Faxes In\n");
    // Five faxes for five outcomes: taken by the exit, kept after the exit declined, delivered
    // without a route, answered by no line, and damaged. The last has a good number and a good
    // file, so the record alone decides.
    const std::string taken = Outgoing("100", 2);
    const std::string kept = Outgoing("101", 3);
    const std::string unrouted = Outgoing("102", 1);
    const std::string nowhere = Outgoing("999", 1);
    const std::string damaged = Outgoing("100", 1);
    // Overwrites the good control record with one that is a byte short.
    ASSERT_TRUE(fax::WriteRecordFile(dirs.out, damaged, fax::kCtlExt, std::vector<uint8_t>(fax::kCtlLen - 1, 0)));

    std::string log;
    ASSERT_EQ(RunOnce(&log), 0) << log;
    EXPECT_NE(log.find("LINES.TBL line 2 skipped"), std::string::npos) << log;

    // Sent faxes leave FAX/OUT/; one no line answers, and one whose control record is damaged, stay, marked.
    EXPECT_TRUE(fax::NamesWith(dirs.out, fax::kCtlExt).empty());
    // These two keep their fax file and lose the control record in favour of the undelivered mark,
    // so a later pass does not find them as outgoing faxes.
    const std::vector<std::string> stayed = {std::min(nowhere, damaged), std::max(nowhere, damaged)};
    EXPECT_EQ(fax::NamesWith(dirs.out, fax::kUndeliveredExt), stayed);
    EXPECT_EQ(fax::NamesWith(dirs.out, fax::kFaxExt), stayed);

    // The exit was called with the received file (there at the call), the line and the basket.
    const std::string calls = ReadHost(root + "/LOG/routes.calls");
    // The exit's log has a line per call: file, line name, basket, and 1 if the file was there at
    // that moment. The file name is made by the spool, so the search starts behind it.
    EXPECT_NE(calls.find("|LOOP1|Take These|1\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("|LOOP1|Faxes In|1\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find(dirs.in + "/"), 0u) << calls;

    // Taken: gone. Kept: with its exit and basket. No route: kept, unrouted, exit not asked.
    const auto received = Received();
    // Of the five faxes two stayed in FAX/OUT/ and one was taken by the exit, which leaves two
    // here.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(fax::NamesWith(dirs.in, fax::kFaxExt).size(), 2u);
    for (const auto &r : received) {
        EXPECT_EQ(r.line, "LOOP1");
        if (r.number == "101") {
            EXPECT_EQ(r.keptFor, FR2_ROUTE_EXIT_FILE);
            EXPECT_EQ(r.basket, "Faxes In");
            EXPECT_EQ(r.pages, 3u);
        } else {
            EXPECT_EQ(r.number, "102");
            // An empty keptFor marks a fax that belongs to no exit, because 102 has no route.
            EXPECT_TRUE(r.keptFor.empty());
        }
    }

    // A second pass asks the exit about nothing again: kept faxes wait for FXSAPI.
    ASSERT_EQ(RunOnce(), 0);
    // The log of calls is unchanged to the byte, so the fax for 101 was not offered a second time.
    EXPECT_EQ(ReadHost(root + "/LOG/routes.calls"), calls);
}

TEST_F(FaxRoot, WithoutARouteExitEveryRoutedFaxIsKept)
{
    WriteHost(dirs.lines, "LOOP1 LOOPBACK 100\n");
    WriteHost(dirs.routes, "100 Take These\n");
    // A module file another account could change is never loaded.
    const std::string exitFile = root + "/DLL/" + FR2_ROUTE_MODULE + ".so";
    // The module is really there and could be loaded. The next step gives group and others write
    // access (mode 0722), and that alone makes it unusable.
    InstallTestExit();
    ::chmod(exitFile.c_str(), 0722);
    Outgoing("100", 1);
    std::string log;
    ASSERT_EQ(RunOnce(&log), 0) << log;
    EXPECT_EQ(ReadHost(root + "/LOG/routes.calls"), "");
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    // The fax is still kept in the exit's name with its basket, just as if the exit had declined
    // it, so it can be fetched through FXSAPI later.
    EXPECT_EQ(received[0].keptFor, FR2_ROUTE_EXIT_FILE);
    EXPECT_EQ(received[0].basket, "Take These");
}

TEST_F(FaxRoot, ATableThatIsNoRegularFileEndsTheProgramWithItsCode)
{
    // A directory in place of the table. Unlike a damaged line, which is skipped, a refused table
    // ends the program with 4 and the reason in its log.
    ASSERT_EQ(::mkdir(dirs.lines.c_str(), 0700), 0);
    std::string log;
    EXPECT_EQ(RunOnce(&log), 4) << log;
    EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
}

TEST_F(FaxRoot, StopsCleanlyOnATerminationRequest)
{
    WriteHost(dirs.lines, "LOOP1 LOOPBACK 100\n");
    const std::string logFile = root + "/LOG/spool.out";
    // Without --once the program goes on serving until it is told to stop.
    const pid_t pid = StartLoggedProgram("kqzfaxspool", {}, logFile);
    ASSERT_GT(pid, 0);
    // It serves once it has said so; a fax put in then is sent by a later pass.
    while (ReadHost(logFile).find("serving 1 lines") == std::string::npos) {
        // The loop has no time limit, so a program that ended early has to be noticed here;
        // otherwise the wait would go on for ever.
        ASSERT_TRUE(DosProcessAlive(static_cast<PID>(pid))) << ReadHost(logFile);
        DosSleep(10);
    }
    Outgoing("100", 1);
    // The fax file leaves FAX/OUT/ when it has been sent, so an empty listing shows that a later
    // pass picked it up.
    while (!fax::NamesWith(dirs.out, fax::kFaxExt).empty()) {
        ASSERT_TRUE(DosProcessAlive(static_cast<PID>(pid))) << ReadHost(logFile);
        DosSleep(10);
    }
    ASSERT_EQ(DosKillProcess(DKP_PROCESS, static_cast<PID>(pid)), NO_ERROR);
    // Code 0 and the closing message show that the program handled the request and left by itself;
    // a process killed by the signal would give neither.
    EXPECT_EQ(WaitLoggedProgram(pid), 0);
    EXPECT_NE(ReadHost(logFile).find("kqzfaxspool: stopped"), std::string::npos);
    // No route table exists in this test, so the delivered fax stays as received.
    EXPECT_EQ(Received().size(), 1u);
}

// ---- FXSAPI --------------------------------------------------------------------

class FaxRouter : public FaxRoot {
protected:
    template <class F>
    F Entry(const char *name)
    {
        PFN fn = nullptr;
        EXPECT_EQ(DosQueryProcAddr(module, 0, name, &fn), NO_ERROR) << name;
        // Nothing checks that F fits the entry: the caller must pair the name with its own pointer
        // type, or the call goes wrong at run time.
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
    }
    void SetUp() override
    {
        FaxRoot::SetUp();
        char fail[256] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "FXSAPI", &module), NO_ERROR) << fail;
        first = Entry<PFR2LISTFIRST>(FR2_LIST_FIRST_ENTRY);
        next = Entry<PFR2LISTNEXT>(FR2_LIST_NEXT_ENTRY);
        del = Entry<PFR2DELETE>(FR2_DELETE_ENTRY);
        close = Entry<PFR2LISTCLOSE>(FR2_LIST_CLOSE_ENTRY);
        // Both blocks carry their own size, which the interface checks before it uses them. ctl
        // points at entry, so entry must live as long as the list, and a copy of ctl still reports
        // into the same entry.
        entry.cb = sizeof entry;
        ctl.cb = sizeof ctl;
        ctl.usOne = 1;
        ctl.pEntry = &entry;
    }
    void TearDown() override
    {
        // module stays 0 when SetUp failed to load it, and TearDown runs all the same. The module
        // is freed before the base clears up the root, the reverse of SetUp.
        if (module)
            DosFreeModule(module);
        FaxRoot::TearDown();
    }
    // A received fax as the spool leaves it, kept for exitFile (or not kept: "").
    std::string Kept(const std::string &basket, const std::string &exitFile = FR2_ROUTE_EXIT_FILE)
    {
        std::string name, path;
        EXPECT_TRUE(fax::CreateFaxFile(dirs.in, &name, &path));
        WriteHost(path, G3Fax(1));
        std::vector<uint8_t> rec;
        EXPECT_TRUE(fax::EncodeReceipt({"100", 1, 0, "LOOP1", exitFile, basket}, rec));
        EXPECT_TRUE(fax::WriteRecordFile(dirs.in, name, fax::kRcvExt, rec));
        return name;
    }
    // Offers both buffers at full size. The tests call it before a step to next, which also
    // restores a size that a test has made too small.
    void Buffers()
    {
        entry.pszFile = file;
        entry.cbFile = sizeof file;
        entry.pszBasket = basket;
        entry.cbBasket = sizeof basket;
    }
    HMODULE module = 0;
    PFR2LISTFIRST first = nullptr;
    PFR2LISTNEXT next = nullptr;
    PFR2DELETE del = nullptr;
    PFR2LISTCLOSE close = nullptr;
    FR2LISTENTRY entry{};
    FR2LISTCTL ctl{};
    char file[256] = {};
    char basket[256] = {};
};

TEST_F(FaxRouter, ListsTheKeptFaxesOfTheExitAndDeletesThemOneByOne)
{
    const std::string a = Kept("Faxes In");
    const std::string b = Kept("Other Basket");
    Kept("Faxes In", "KQZOTHER.DLL");
    Kept("", "");
    ASSERT_EQ(first(0, FR2_ROUTE_EXIT_FILE, 1, &ctl), fax::kFr2Ok);
    // Four faxes lie there, but one is kept for another module and one for none, so the list has
    // two.
    EXPECT_EQ(entry.ulCount, 2u);
    std::vector<std::pair<std::string, std::string>> seen;
    // The count reaches 0 after two rounds. Each fax is deleted while the list is still open, and
    // the deletion must not upset the step to the next one.
    while (entry.ulCount != 0) {
        Buffers();
        ASSERT_EQ(next(&ctl), fax::kFr2Ok);
        seen.emplace_back(file, basket);
        ASSERT_EQ(del(entry.achId, 1, &ctl), fax::kFr2Ok) << entry.achId;
        EXPECT_FALSE(fs::exists(file)) << file;
    }
    Buffers();
    EXPECT_EQ(next(&ctl), fax::kFr2EndOfList);
    // Asked again at the end, the list gives the same answer; it stays open until it is closed.
    EXPECT_EQ(next(&ctl), fax::kFr2EndOfList);
    ASSERT_EQ(seen.size(), 2u);
    // The list runs by file name. Which of the two names sorts first is open, so the expected
    // baskets are swapped along with the names.
    const auto expect = std::vector<std::pair<std::string, std::string>>{
        {dirs.in + "/" + std::min(a, b) + ".TIF", a < b ? "Faxes In" : "Other Basket"},
        {dirs.in + "/" + std::max(a, b) + ".TIF", a < b ? "Other Basket" : "Faxes In"}};
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(close(&ctl), fax::kFr2Ok);
    // Closing clears the list number in the block, so a further step is refused as having no list,
    // not as being at the end of one.
    EXPECT_EQ(ctl.ulList, 0u);
    EXPECT_EQ(next(&ctl), fax::kFr2NoList);
    EXPECT_EQ(fax::NamesWith(dirs.in, fax::kRcvExt).size(), 2u) << "the others' faxes stay";
}

TEST_F(FaxRouter, RefusesBadBlocksForeignIdentificationsAndSmallBuffers)
{
    const std::string a = Kept("Faxes In");
    const std::string other = Kept("Faxes In", "KQZOTHER.DLL");
    // The damage is done to a copy, so ctl stays good for the real call further down.
    FR2LISTCTL wrong = ctl;
    wrong.cb = sizeof(FR2LISTCTL) - 1;
    EXPECT_EQ(first(0, FR2_ROUTE_EXIT_FILE, 1, &wrong), fax::kFr2BadBlock);
    EXPECT_EQ(first(1, FR2_ROUTE_EXIT_FILE, 1, &ctl), fax::kFr2BadBlock);
    EXPECT_EQ(first(0, nullptr, 1, &ctl), fax::kFr2BadBlock);
    EXPECT_EQ(first(0, FR2_ROUTE_EXIT_FILE, 1, nullptr), fax::kFr2BadBlock);
    wrong = ctl;
    wrong.pEntry = nullptr;
    EXPECT_EQ(first(0, FR2_ROUTE_EXIT_FILE, 1, &wrong), fax::kFr2BadBlock);

    ASSERT_EQ(first(0, FR2_ROUTE_EXIT_FILE, 1, &ctl), fax::kFr2Ok);
    // The first identification leads by a path to a fax that is really kept for this exit, so it
    // is refused for its form. The second is well formed but belongs to another module. Both get
    // the same answer as one that does not exist.
    for (const std::string &id : {std::string("../IN/") + a, other, std::string("F"), std::string()})
        EXPECT_EQ(del(id.c_str(), 1, &ctl), fax::kFr2NotKept) << id;
    EXPECT_TRUE(fs::exists(dirs.in + "/" + other + ".TIF"));
    Buffers();
    entry.cbFile = 4;
    EXPECT_EQ(next(&ctl), fax::kFr2BufferSmall);
    Buffers();
    // The list has a single fax: had the refused step moved on, this one would answer
    // kFr2EndOfList.
    ASSERT_EQ(next(&ctl), fax::kFr2Ok) << "a refused step hands the same fax again";
    EXPECT_EQ(std::string(entry.achId), a);
    EXPECT_EQ(close(&ctl), fax::kFr2Ok);
    EXPECT_EQ(close(&ctl), fax::kFr2NoList);
}

} // namespace
