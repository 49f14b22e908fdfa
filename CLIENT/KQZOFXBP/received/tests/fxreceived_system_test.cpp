// Received faxes on the kit's library: the route exit, loaded as the router
// loads it, hands faxes to the fax-in thread, which stores them as documents
// of class 6 and puts them into their work basket; the pull collects what a
// router kept while the program was down.
#include "fixture.h"
#include "fxprogram.h"
#include "spool.h"
#include "fxreceived.h"
#include "syslogon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::syskit;
using kqz::fxtest::ProgramObjects;
using kqz::fxtest::Reported;
using kqz::fxtest::RouteExit;
namespace fxbp = kqz::fxbp;
namespace fxrt = kqz::fxrt;

constexpr const char *kBasket = "Faxes In";

// ---- a router that kept faxes, for the pull ------------------------------------------

struct KeptFax {
    std::string file, basket;
};
struct Router {
    std::vector<KeptFax> kept;
    size_t next = 0;
    std::vector<std::string> deleted;
    bool closed = false;
    uint16_t firstCode = 0;
    int failDeleteAt = -1; // the delete of this listed fax (from 0) fails
};
Router *gRouter = nullptr;

uint16_t ListFirst(uint16_t, const char *module, uint16_t, FR2LISTCTL *ctl)
{
    if (gRouter->firstCode)
        return gRouter->firstCode;
    EXPECT_STREQ(module, fxrt::kExitModuleFile);
    EXPECT_EQ(ctl->cb, sizeof(FR2LISTCTL));
    EXPECT_EQ(ctl->pEntry->cb, sizeof(FR2LISTENTRY));
    ctl->pEntry->ulCount = static_cast<ULONG>(gRouter->kept.size());
    return 0;
}
uint16_t ListNext(FR2LISTCTL *ctl)
{
    Router &r = *gRouter;
    if (r.next >= r.kept.size())
        return kqz::fax::kFr2EndOfList;
    FR2LISTENTRY &e = *ctl->pEntry;
    const KeptFax &k = r.kept[r.next];
    std::snprintf(e.pszFile, e.cbFile, "%s", k.file.c_str());
    std::snprintf(e.pszBasket, e.cbBasket, "%s", k.basket.c_str());
    std::snprintf(e.achId, sizeof e.achId, "%zu", r.next);
    ++r.next;
    e.ulCount = static_cast<ULONG>(r.kept.size() - r.next);
    return 0;
}
uint16_t Delete(const char *id, uint16_t, FR2LISTCTL *)
{
    Router &r = *gRouter;
    const size_t i = std::stoul(id);
    if (static_cast<int>(i) == r.failDeleteAt)
        return 99;
    r.deleted.push_back(r.kept.at(i).file);
    return 0;
}
uint16_t ListClose(FR2LISTCTL *)
{
    gRouter->closed = true;
    return 0;
}

class ReceivedFaxes : public LoggedOnSystemTest {
protected:
    ReceivedFaxes() : LoggedOnSystemTest("KQZOFXBP") { options_.indexClass = false; }

    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        folder_ = system_.root() + "/" + fxrt::kReceiveFolder;
        std::filesystem::create_directories(folder_);
        ASSERT_EQ(program_.Create(), 0u);
        basketId_ = NewWorkBasket(kBasket);
        ASSERT_FALSE(basketId_.empty());
        // The program logs on with the baskets there already, as a session
        // lists the baskets it knew at its logon.
        Logoff();
        Logon("KQZOFXBP");
        ASSERT_EQ(exit_.Load(KQZ_FXRT_FILE), 0u);
        context_.session = h;
        context_.userId = kAdmin;
        context_.faxInQueue = program_.queue();
        context_.shuttingDown = [this] { return program_.ShuttingDown(); };
        context_.trace = [this](std::string_view name, std::string_view text) {
            std::lock_guard lk(lock_);
            traces_.push_back(std::string(name) + "/" + std::string(text));
        };
        context_.postError = [this](uint32_t message) {
            std::lock_guard lk(lock_);
            errors_.push_back(message);
        };
    }
    void TearDown() override
    {
        if (faxIn_.valid())
            StopFaxIn();
        program_.Close();
        LoggedOnSystemTest::TearDown();
    }

    void StartFaxIn()
    {
        faxIn_ = std::async(std::launch::async, [this] { return fxbp::FaxInThread(context_); });
    }
    // The program's shutdown: the flag, then the empty element.
    int StopFaxIn()
    {
        program_.SetShutdown(1);
        program_.WriteEnd();
        return faxIn_.get();
    }
    // A fax file as the line delivered it: any bytes.
    void Receive(const std::string &name, const std::string &bytes = "not a TIFF at all \x01\x02")
    {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
    }
    std::vector<std::string> FaxItems() const
    {
        return system_.LibraryTexts("SELECT ItemID FROM QDTITEMS WHERE IndxClasCode = 6");
    }
    // The documents of class 6 that are not in seen yet, added to it.
    std::vector<std::string> NewFaxItems(std::set<std::string> &seen) const
    {
        std::vector<std::string> out;
        for (const std::string &id : FaxItems())
            if (seen.insert(id).second)
                out.push_back(id);
        return out;
    }
    std::string One(const std::string &sql) const
    {
        auto rows = system_.LibraryTexts(sql);
        return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
    }
    std::string ContentClass(const std::string &id) const
    {
        return One("SELECT CONTENTCLASS FROM QDTPARTS WHERE ITEMID = '" + id + "'");
    }
    // The pull over the spool's own router interface, as the program loads
    // it: the thread's result, -1 when the module could not be bound.
    int PullThroughSpool()
    {
        char fail[256] = {};
        HMODULE module = 0;
        if (DosLoadModule(fail, sizeof fail, KQZ_FXSAPI_FILE, &module) != NO_ERROR)
            return -1;
        fxbp::RouterCalls calls;
        const int rc =
            fxbp::BindRouterCalls(module, &calls) == NO_ERROR ? fxbp::PullReceivedFaxThread(context_, calls) : -1;
        DosFreeModule(module);
        return rc;
    }
    // A received fax with the spool's receipt record: for number 100, kept
    // already for the exit named (empty: not yet routed).
    bool ReceiveWithReceipt(const std::string &name, const char *keptFor = "")
    {
        Receive(name + kqz::fax::kFaxExt);
        kqz::fax::ReceiptRecord r;
        r.number = "100";
        r.pages = 1;
        r.line = "LOOP1";
        r.keptFor = keptFor;
        if (*keptFor)
            r.basket = kBasket;
        std::vector<uint8_t> bytes;
        return kqz::fax::EncodeReceipt(r, bytes) && kqz::fax::WriteRecordFile(folder_, name, kqz::fax::kRcvExt, bytes);
    }
    // A value of the stored document's class-6 attributes.
    std::string Attribute(const std::string &id, int attribute) const
    {
        char column[24];
        std::snprintf(column, sizeof column, "ATTRIBUTE%05d", attribute);
        return One(std::string("SELECT ") + column + " FROM AVT00006 WHERE ITEMID = '" + id + "'");
    }
    std::vector<std::string> BasketOf(const std::string &id) const
    {
        return system_.LibraryTexts("SELECT WORKBASKETID FROM QDTWIPITEMS WHERE ITEMID = '" + id + "'");
    }
    bool Traced(const std::string &line)
    {
        std::lock_guard lk(lock_);
        return std::find(traces_.begin(), traces_.end(), line) != traces_.end();
    }
    std::vector<uint32_t> Errors()
    {
        std::lock_guard lk(lock_);
        return errors_;
    }
    // Waits until the condition holds (false when it did not within a generous bound).
    template <typename F>
    static bool WaitFor(F condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::string folder_, basketId_;
    ProgramObjects program_;
    RouteExit exit_;
    fxbp::ReceivedContext context_;
    std::future<int> faxIn_;
    std::mutex lock_;
    std::vector<std::string> traces_;
    std::vector<uint32_t> errors_;
};

TEST_P(ReceivedFaxes, EachFaxBecomesADocumentOfClass6InItsBasket)
{
    StartFaxIn();
    struct Case {
        const char *file;
        const char *contentClass;
        const char *catalogedAs;
    } cases[] = {
        {"F1.TIF", "12", "F1.TIF"},
        {"F2.DCX", "1", "F2.DCX.MDA"},
        {"F3.mda", "1", "F3.mda"},
        {"F4.tif", "12", "F4.tif"},
    };
    std::set<std::string> seen;
    for (const Case &c : cases) {
        Receive(c.file);
        ASSERT_EQ(exit_.route(c.file, "", kBasket), fxrt::kRouteTaken) << c.file << "\n" << system_.Logs();
        const auto items = NewFaxItems(seen);
        ASSERT_EQ(items.size(), 1u) << c.file;
        const std::string &id = items[0];
        EXPECT_EQ(ContentClass(id), c.contentClass) << c.file;
        // The part is the file as received, whatever its bytes.
        EXPECT_EQ(One("SELECT PARTLEN FROM QDTPARTS WHERE ITEMID = '" + id + "'"),
                  std::to_string(std::filesystem::file_size(folder_ + "/" + c.file)))
            << c.file;
        EXPECT_EQ(Attribute(id, fxbp::kAttrSource), "FAX") << c.file;
        EXPECT_EQ(Attribute(id, fxbp::kAttrUser), kAdmin) << c.file;
        const std::string stamp = Attribute(id, fxbp::kAttrStored);
        EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d-\d\d\.\d\d\.\d\d\.000000)"))) << stamp;
        EXPECT_EQ(BasketOf(id), std::vector<std::string>{basketId_}) << c.file;
        EXPECT_TRUE(Traced("PutIntoSbLibrary/" + folder_ + "/" + c.catalogedAs)) << c.file;
        // The received file stays as it was, and no second name of it is left.
        EXPECT_TRUE(std::filesystem::exists(folder_ + "/" + c.file)) << c.file;
        if (std::string(c.catalogedAs) != c.file) {
            EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + c.catalogedAs)) << c.file;
        }
    }
    EXPECT_EQ(StopFaxIn(), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_P(ReceivedFaxes, ABasketDifferingOnlyInCaseLeavesTheFaxOutsideAnyBasket)
{
    StartFaxIn();
    Receive("F1.TIF");
    EXPECT_EQ(exit_.route("F1.TIF", "", "faxes in"), fxrt::kRouteTaken);
    const auto items = FaxItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(BasketOf(items[0]).empty());
    EXPECT_TRUE(Reported(system_.root(), fxbp::kPrbNoBasket));
    EXPECT_TRUE(Traced("FaxInThread/Fax placed in Workbasket"));
}

TEST_P(ReceivedFaxes, AtShutdownQueuedFaxesAreAnswered1002AndNewOnesRefused)
{
    Receive("F1.TIF");
    Receive("F2.TIF");
    // Two router threads whose elements wait in the queue as the shutdown begins.
    auto first = std::async(std::launch::async, [this] { return exit_.route("F1.TIF", "", kBasket); });
    auto second = std::async(std::launch::async, [this] { return exit_.route("F2.TIF", "", kBasket); });
    ASSERT_TRUE(WaitFor([this] { return program_.Waiting() == 2; }));
    program_.SetShutdown(1);
    ASSERT_EQ(program_.WriteEnd(), 0u);
    StartFaxIn();
    EXPECT_EQ(first.get(), fxrt::kRouteKept);
    EXPECT_EQ(second.get(), fxrt::kRouteKept);
    EXPECT_EQ(faxIn_.get(), 0);
    EXPECT_TRUE(FaxItems().empty());
    EXPECT_FALSE(Traced("FaxInThread/Storing a Fax"));
    // A fax routed once the shutdown has begun is not queued at all.
    EXPECT_EQ(exit_.route("F1.TIF", "", kBasket), fxrt::kRouteKept);
    EXPECT_EQ(program_.Waiting(), 0u);
    EXPECT_TRUE(Reported(system_.root(), fxrt::kPrbShuttingDown));
    EXPECT_TRUE(Errors().empty());
}

TEST_P(ReceivedFaxes, AFaxThatCannotBeStoredIsKeptAndEndsTheThread)
{
    StartFaxIn();
    // The router names a file that is not there: nothing to store.
    EXPECT_EQ(exit_.route("GONE.TIF", "", kBasket), fxrt::kRouteKept);
    EXPECT_EQ(faxIn_.get(), 1);
    EXPECT_TRUE(FaxItems().empty());
    EXPECT_EQ(Errors(), std::vector<uint32_t>{fxbp::kMsgThreadFailed});
    EXPECT_TRUE(Reported(system_.root(), fxbp::kPrbLibraryCall));
}

TEST_P(ReceivedFaxes, AnElementOutOfFormEndsTheThreadAndIsStillAnswered)
{
    // Without its header nobody can be answered: the thread ends with an error.
    ASSERT_EQ(DosWriteQueue(program_.queue(), fxrt::kHeaderBlock, 0, nullptr, 0), 0u);
    StartFaxIn();
    EXPECT_EQ(faxIn_.get(), 1);
    EXPECT_EQ(Errors(), std::vector<uint32_t>{fxbp::kMsgThreadFailed});
    // A header with a record that does not decode: the writer hears 1002 at once.
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0), 0u);
    const ULONG giveable = PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE;
    void *header = nullptr, *record = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&header, nullptr, fxrt::kHeaderSize, giveable), 0u);
    ASSERT_EQ(DosAllocSharedMem(&record, nullptr, 10, giveable), 0u);
    std::span<uint8_t> h(static_cast<uint8_t *>(header), fxrt::kHeaderSize);
    ASSERT_TRUE(fxrt::EncodeHeader({hev, fxrt::kResultStored}, h));
    std::memset(record, 'x', 10);
    const QUEUEBLOCK block{header, fxrt::kHeaderSize};
    ASSERT_EQ(DosWriteQueueBlocks(program_.queue(), fxrt::kHeaderBlock, 10, record, 1, &block, 0), 0u);
    StartFaxIn();
    EXPECT_EQ(faxIn_.get(), 1);
    EXPECT_EQ(DosWaitEventSem(hev, 0), 0u);
    EXPECT_EQ(fxrt::DecodeHeader(h)->result, fxrt::kResultNotStored);
    EXPECT_TRUE(FaxItems().empty());
    DosFreeMem(header);
    DosFreeMem(record);
    DosCloseEventSem(hev);
}

TEST_P(ReceivedFaxes, ValuesLongerThanTheirBuffersAreRefusedNotCut)
{
    Receive("F1.TIF");
    struct Case {
        const char *what;
        std::string source, userId;
    } cases[] = {
        {"source of 28", std::string(28, 'S'), kAdmin},
        {"user id of 28", "FAX", std::string(28, 'U')},
    };
    for (const Case &c : cases) {
        fxbp::ReceivedContext context = context_;
        context.source = c.source;
        context.userId = c.userId;
        EXPECT_FALSE(fxbp::StoreFax(context, folder_ + "/F1.TIF")) << c.what;
    }
    EXPECT_TRUE(FaxItems().empty());
    EXPECT_TRUE(Reported(system_.root(), fxbp::kPrbValueTooLong));
}

TEST_P(ReceivedFaxes, ThePullStoresAndDeletesKeptFaxesOneByOneAndStopsAtTheFirstFailure)
{
    const fxbp::RouterCalls calls{ListFirst, ListNext, Delete, ListClose};
    struct Case {
        const char *what;
        std::vector<KeptFax> kept;
        uint16_t firstCode;
        int failDeleteAt;
        std::vector<std::string> deleted; // in order
        size_t stored, inBasket;
        std::vector<uint32_t> errors;
    } cases[] = {
        // The third names a basket that differs only in case: stored outside any, and deleted.
        {"all kept faxes",
         {{"P1.TIF", kBasket}, {"P2.DCX", kBasket}, {"P3.TIF", "faxes in"}},
         0,
         -1,
         {"P1.TIF", "P2.DCX", "P3.TIF"},
         3,
         2,
         {}},
        {"a file that is gone",
         {{"Q1.TIF", kBasket}, {"GONE.TIF", kBasket}, {"Q3.TIF", kBasket}},
         0,
         -1,
         {"Q1.TIF"},
         1,
         1,
         {fxbp::kMsgThreadFailed}},
        {"a delete refused", {{"R1.TIF", kBasket}, {"R2.TIF", kBasket}}, 0, 0, {}, 1, 1, {fxbp::kMsgRouterFailed}},
        {"the listing refused", {{"S1.TIF", kBasket}}, 7, -1, {}, 0, 0, {fxbp::kMsgRouterFailed}},
    };
    std::set<std::string> seen;
    for (const Case &c : cases) {
        for (const KeptFax &k : c.kept)
            if (k.file != "GONE.TIF")
                Receive(k.file);
        Router router;
        router.kept = c.kept;
        router.firstCode = c.firstCode;
        router.failDeleteAt = c.failDeleteAt;
        gRouter = &router;
        {
            std::lock_guard lk(lock_);
            errors_.clear();
        }
        fxbp::PullReceivedFaxThread(context_, calls);
        gRouter = nullptr;
        EXPECT_EQ(router.deleted, c.deleted) << c.what;
        EXPECT_EQ(router.closed, c.firstCode == 0) << c.what;
        const auto items = NewFaxItems(seen);
        EXPECT_EQ(items.size(), c.stored) << c.what;
        size_t inBasket = 0;
        for (const std::string &id : items)
            inBasket += BasketOf(id) == std::vector<std::string>{basketId_};
        EXPECT_EQ(inBasket, c.inBasket) << c.what;
        EXPECT_EQ(Errors(), c.errors) << c.what;
    }
}

// The faxes the spool kept while the program was down, collected through
// the spool's own router interface: stored, placed, and gone from the spool.
TEST_P(ReceivedFaxes, KeptFaxesAreCollectedThroughTheSpoolsRouterInterface)
{
    struct Kept {
        const char *name, *keptFor;
    } kept[] = {{"KEPT1", fxrt::kExitModuleFile}, {"KEPT2", fxrt::kExitModuleFile}, {"OTHER1", "OTHER.DLL"}};
    for (const Kept &k : kept)
        ASSERT_TRUE(ReceiveWithReceipt(k.name, k.keptFor)) << k.name;
    EXPECT_EQ(PullThroughSpool(), 0);
    const auto items = FaxItems();
    ASSERT_EQ(items.size(), 2u);
    for (const std::string &id : items) {
        EXPECT_EQ(BasketOf(id), std::vector<std::string>{basketId_});
        EXPECT_EQ(ContentClass(id), "12");
    }
    for (const char *gone : {"KEPT1.TIF", "KEPT1.RCV", "KEPT2.TIF", "KEPT2.RCV"})
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + gone)) << gone;
    // A fax kept for another exit is not this program's.
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/OTHER1.TIF"));
    EXPECT_TRUE(Errors().empty());
}

// The spool's router with its routing table, run once over its receive
// folder while the program is down and once while it serves.
TEST_P(ReceivedFaxes, TheSpoolKeepsAFaxWhileTheProgramIsDownAndThePullCollectsIt)
{
    std::ofstream(system_.root() + "/FAX/LINES.TBL") << "LOOP1 LOOPBACK 100\n";
    std::ofstream(system_.root() + "/FAX/ROUTES.TBL") << "100 " << kBasket << "\n";
    const auto spoolPass = [this] {
        return WaitLoggedProgram(StartLoggedProgram("kqzfaxspool", {"--once"}, system_.root() + "/LOG/spool.log"));
    };
    // The program is down: the exit answers 0 and the spool keeps the fax for it.
    program_.Close();
    ASSERT_TRUE(ReceiveWithReceipt("DOWN1"));
    ASSERT_EQ(spoolPass(), 0);
    EXPECT_TRUE(Reported(system_.root(), fxrt::kPrbNoProgram));
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/DOWN1.TIF"));
    EXPECT_TRUE(FaxItems().empty());
    // It starts again: the pull stores the kept fax and deletes it from the spool.
    ASSERT_EQ(program_.Create(), 0u);
    context_.faxInQueue = program_.queue();
    StartFaxIn();
    EXPECT_EQ(PullThroughSpool(), 0);
    std::set<std::string> seen;
    auto items = NewFaxItems(seen);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(BasketOf(items[0]), std::vector<std::string>{basketId_});
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/DOWN1.TIF"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/DOWN1.RCV"));
    // While it serves, the spool's pass hands the fax over and lets it go.
    ASSERT_TRUE(ReceiveWithReceipt("UP1"));
    ASSERT_EQ(spoolPass(), 0);
    items = NewFaxItems(seen);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(BasketOf(items[0]), std::vector<std::string>{basketId_});
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/UP1.TIF"));
    EXPECT_TRUE(Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Kit, ReceivedFaxes, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
