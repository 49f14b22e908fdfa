// New parts, copies, deletes, stages, part information and storage changes
// over the library client's stand-in daemon, whose replies each test
// shapes, and a workstation element store of plain memory: what goes to the
// library, in which order, and what comes back to the caller.
#include "fo2int.h"
#include "fo2parts.h"

#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmreply.h"
#include "kqzfmutil.h"
#include "kqzfosplit.h"
#include "kqzlcpart.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "fmresponses.h"
#include "kqz/bytes.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqztrace.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

extern "C" {
// Each entry takes an untyped pointer, so the compiler does not check that a test hands over the
// right parameter block. The tests build the block with Make or set its size and session by hand.
USHORT CreateObject(void *);
USHORT CatalogObject(void *);
USHORT StoreNewObject(void *);
USHORT CopyObject(void *);
USHORT DeleteObject(void *);
USHORT DeleteObjectReference(void *);
USHORT StageObject(void *);
USHORT QueryObject(void *);
USHORT ChangeObjectSMS(void *);
USHORT WriteObject(void *);
USHORT CloseObject(void *);
}

namespace {

using kqz::fo2test::Bytes;
using kqz::fo2test::ElementState;
using kqz::fo2test::Order;
using kqz::ls::OrderCode;

// The order codes become plain 16-bit numbers because Order::usCode, the keys of byCode and the
// arguments of replyOf are compared in that form.
constexpr uint16_t Code(OrderCode c)
{
    return static_cast<uint16_t>(c);
}
constexpr uint16_t kStore = Code(OrderCode::kStore);
constexpr uint16_t kDiscard = Code(OrderCode::kDiscard);
constexpr uint16_t kRetrieve = Code(OrderCode::kRetrieve);
constexpr uint16_t kStatQuery = Code(OrderCode::kStaticQuery);
constexpr uint16_t kDynQuery = Code(OrderCode::kDynamicQuery);
constexpr uint16_t kStoreItem = Code(OrderCode::kStoreItem);
constexpr uint16_t kCheckout = Code(OrderCode::kCheckout);
constexpr uint16_t kUpdateSms = Code(OrderCode::kUpdateSms);

// Fields of the orders the tests read.
constexpr size_t kDiscardItem = 3, kDiscardRep = 4, kDiscardPart = 5, kDiscardFlag1 = 9, kDiscardFlag2 = 10;
// Position of the query number among a static query's fields. The field is text, which Answer
// turns into a number to choose the queue in byQuery.
constexpr size_t kStatQueryNumber = 6;
constexpr size_t kStorePart = 4;

// Both ids are exactly 16 characters, the width CheckoutRow gives the id column, so they go into a
// row without padding.
constexpr const char *kItem = "ITEMPARTS0000001";
constexpr const char *kOther = "ITEMPARTS0000002";

// Reply codes: an order's code with its last two digits swapped.
uint16_t ReplyCode(uint16_t usOrder)
{
    // An order 123 has tens 2 and ones 3: taking both off leaves 100, and adding 30 and 2 gives
    // 132. A code whose last two digits are equal answers with itself.
    const uint16_t tens = usOrder / 10 % 10, ones = usOrder % 10;
    return static_cast<uint16_t>(usOrder - tens * 10 - ones + ones * 10 + tens);
}

using kqz::fmtest::QueryReply;
using kqz::fmtest::Text;

// A failing reply to an order: its library code.
Bytes Failing(uint16_t usOrder, int32_t lLibrary)
{
    // The reply carries the library code as its single number. Queued in byCode, it makes one
    // order of that code fail, and the orders after it succeed again unless more is queued.
    return kqz::fmtest::Reply(ReplyCode(usOrder), {lLibrary});
}

// The translated code of a reply of the library code given.
USHORT Translated(uint16_t usOrder, int32_t lLibrary)
{
    // Tests compare results with this translation instead of a literal, so they check that an
    // operation passes the library's code through the common table, with the other details of the
    // reply left at zero.
    return TranslateReplyCode(ReplyCode(usOrder), lLibrary, 0, 0, 0, 0, nullptr);
}

Bytes Content(size_t n, uint8_t seed)
{
    // The i / 251 term shifts the pattern every 251 bytes, so it does not simply repeat every 256.
    // With seed 3 the bytes at 0, 1000000 and 2000000 are 3, 83 and 163, so a piece cut at a wrong
    // offset or sent in the wrong order shows up.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

class Parts : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        kqz::fo2test::ResetElements();
        // A MAXPIECE inherited from the environment would split parts in tests that expect a
        // single store. Tests that want pieces set it themselves after this point.
        unsetenv("MAXPIECE");
        s.pSession = Connected();
        ASSERT_NE(s.pSession, nullptr);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxCheckoutSem), 0);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxTimeoutSem), 0);
        ASSERT_EQ(sCreateMutexSem(&s.hmtxUserExitSem), 0);
        std::snprintf(s.pszUserIDSession, sizeof s.pszUserIDSession, "ALICE");
        // Installed after the connect, so the first session's connect does not pass through
        // Answer. The request count below is taken last for the same reason: it marks where the
        // test's own requests begin.
        fake->replyOf = [this](uint16_t usCode, uint16_t usIndex) { return Answer(usCode, usIndex); };
        cConnectRequests = fake->requests.size();
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it is dropped before anything is torn down, and a
        // request sent during the tear-down no longer reaches the test's queues.
        fake->replyOf = nullptr;
        // The check-out list is freed while the session's mutexes still exist; they are closed
        // after it.
        FmFreeCheckOutList(&s);
        (void)sCloseMutexSem(s.hmtxCheckoutSem);
        (void)sCloseMutexSem(s.hmtxTimeoutSem);
        (void)sCloseMutexSem(s.hmtxUserExitSem);
        unsetenv("MAXPIECE");
        LcSessionFixture::TearDown();
        // Counted after the session is gone and before the store is reset, so an element that an
        // operation kept, on a failing path too, fails the test that caused it.
        EXPECT_EQ(ElementState().cLive, 0) << "every element is given back";
        kqz::fo2test::ResetElements();
    }

    // The replies the test shapes: by order code, in turn; a static query
    // by its number. None queued: the generic good reply.
    Bytes Answer(uint16_t usCode, uint16_t usIndex)
    {
        // Static queries share one order code, so the number inside the order tells them apart.
        // The request being answered is the latest one recorded, and usIndex picks the order
        // within it.
        if (usCode == kStatQuery) {
            const std::vector<Order> orders = kqz::fo2test::OrdersOf(fake->requests.back().block);
            if (usIndex < orders.size() && orders[usIndex].fields.size() > kStatQueryNumber) {
                auto &q = byQuery[std::stoi(orders[usIndex].fields[kStatQueryNumber])];
                if (!q.empty()) {
                    Bytes r = q.front();
                    q.pop_front();
                    return r;
                }
                // A static query with nothing queued gets a result of one column and no rows, not
                // the generic reply. An operation that asks something the test did not foresee
                // therefore sees "nothing found".
                return QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {{"X", 4}}, {});
            }
        }
        // An empty reply stands for the generic good one, whether the queue is empty or an empty
        // entry was queued. So byCode[kStore] = {{}, {}, Failing(...)} lets two stores pass and
        // fails the third.
        auto &q = byCode[usCode];
        if (q.empty())
            return {};
        Bytes r = q.front();
        q.pop_front();
        return r;
    }
    // The orders of the requests sent by the operation so far.
    std::vector<Order> Sent(uint16_t usCode = 0) const
    {
        // Code 0 selects all orders. They come in the order of the requests and, inside one
        // request, in the order they were packed, which tests of "first this, then that" rely on.
        std::vector<Order> out;
        for (size_t i = cConnectRequests; i < fake->requests.size(); ++i)
            for (Order &o : kqz::fo2test::OrdersOf(fake->requests[i].block))
                if (usCode == 0 || o.usCode == usCode)
                    out.push_back(std::move(o));
        return out;
    }
    // The request (from 0, after the connect) each order of a code went in.
    std::vector<size_t> RequestsOf(uint16_t usCode) const
    {
        // One entry goes in per order, so two orders of a code in one request give that request's
        // number twice. Equal lists for two codes, as for check-out and store, show that their
        // orders travelled together.
        std::vector<size_t> out;
        for (size_t i = cConnectRequests; i < fake->requests.size(); ++i)
            for (const Order &o : kqz::fo2test::OrdersOf(fake->requests[i].block))
                if (o.usCode == usCode)
                    out.push_back(i - cConnectRequests);
        return out;
    }
    // Zero here shows that an operation refused its arguments before it sent anything.
    size_t RequestCount() const { return fake->requests.size() - cConnectRequests; }
    std::vector<std::string> DiscardedReps() const
    {
        // The representation types in the order the discards were sent. A refused discard is
        // listed as well, since this reads the requests and not their replies.
        std::vector<std::string> out;
        for (const Order &o : Sent(kDiscard))
            out.push_back(o.fields.at(kDiscardRep));
        return out;
    }

    // The block starts zeroed, so what a test leaves unset, such as the storage wishes, the delete
    // option or the discard flag of a copy, is null or zero. The results go to the fixture's rc
    // unless the test says otherwise.
    template <typename Block>
    Block Make()
    {
        Block b{};
        b.cbStruct = static_cast<USHORT>(sizeof(Block));
        b.pSession = &s;
        b.pRC = &rc;
        return b;
    }
    // With no representation type given the field stays empty, and the operations send the null
    // type for it: the stores and discards then show KQZ$NULL.
    OBJ Obj(const char *item, ULONG part, const char *rep = "")
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item);
        std::snprintf(o.chRepType, sizeof o.chRepType, "%s", rep);
        return o;
    }
    std::string WriteFile(const Bytes &b)
    {
        // There is one file name per test, so a second call replaces the first file. The stream is
        // a temporary that ends with its statement, so the content is flushed and closed before
        // the path is returned.
        const std::string path = root + "/part.bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
        return path;
    }
    // StoreNewObject of the content as the part obj names.
    USHORT StoreNew(OBJ &obj, const Bytes &content)
    {
        // The block points at the caller's object and content without copying them, so both have
        // to live until the call returns. StoreNewObject hands back no result block, so there is
        // nothing to free afterwards.
        auto d = Make<STORENEWOBJECTDATA>();
        d.hObj = &obj;
        d.pBuffer = content.data();
        d.ulSize = static_cast<ULONG>(content.size());
        d.pRC = &rc;
        return StoreNewObject(&d);
    }
    void FreeResult(uintptr_t p)
    {
        // The memory is freed just when FmTakeResultBlock claims it as a registered result, so a
        // zero, as left by a failed call, or a pointer it does not claim is passed over.
        void *block = reinterpret_cast<void *>(p);
        if (block && FmTakeResultBlock(block))
            std::free(block);
    }

    QX3SESSION s{};
    // Shared by the calls of a test: the next call overwrites it, so a result has to be read and
    // freed before another operation runs.
    RCSTRUCT rc{};
    // Replies by order code, used from the front. Static queries are normally answered from
    // byQuery instead, which is keyed by the query's number.
    std::map<uint16_t, std::deque<Bytes>> byCode;
    std::map<int, std::deque<Bytes>> byQuery;
    size_t cConnectRequests = 0;
};

// ---- catalog and store: pieces and map ---------------------------------------

struct SplitCase {
    const char *maxPiece; // null: unset
    size_t cbContent;
    std::vector<uint32_t> pieces; // empty: stored as one part
};

// Runs on the whole Parts fixture, so each case starts with MAXPIECE unset and an empty element
// store.
class Split : public Parts, public ::testing::WithParamInterface<SplitCase> {};

// The same content goes through CatalogObject from a file and StoreNewObject from memory, and both
// have to give the same pieces and the same map. The checks after the two branches are therefore
// shared.
TEST_P(Split, ContentLongerThanThePieceSizeGoesAsPiecesFirstAndTheMapLast)
{
    const SplitCase &c = GetParam();
    if (c.maxPiece)
        setenv("MAXPIECE", c.maxPiece, 1);
    const Bytes content = Content(c.cbContent, 3);
    const std::string path = WriteFile(content);
    for (bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "CatalogObject" : "StoreNewObject");
        // Without this the second pass would count the stores of the first, and the expected
        // number of pieces plus one map would not match.
        kqz::fo2test::ResetElements();
        OBJ obj = Obj(kItem, 4);
        USHORT result = 0;
        if (fromFile) {
            auto d = Make<CATALOGOBJECTDATA>();
            d.pObj = &obj;
            d.pszFullFileName = path.c_str();
            d.pRC = &rc;
            result = CatalogObject(&d);
            FreeResult(rc.ulParam1);
        } else {
            auto d = Make<STORENEWOBJECTDATA>();
            d.hObj = &obj;
            d.pBuffer = content.data();
            d.ulSize = static_cast<ULONG>(content.size());
            d.pRC = &rc;
            result = StoreNewObject(&d);
        }
        ASSERT_EQ(result, 0);
        const auto &stores = ElementState().stores;
        ASSERT_EQ(stores.size(), c.pieces.empty() ? 1u : c.pieces.size() + 1);
        size_t offset = 0;
        // NextPieceName counts up before the name is used, so the starting value is never stored:
        // the first piece is PCE00001.
        char name[kqz::fo::kPieceNameSize] = "PCE00000";
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            kqz::fo::NextPieceName(name);
            EXPECT_EQ(stores[k].rep, name);
            EXPECT_EQ(stores[k].ulPart, 4u);
            EXPECT_EQ(stores[k].ulLength, c.pieces[k]);
            EXPECT_EQ(stores[k].content, Bytes(content.begin() + static_cast<long>(offset),
                                               content.begin() + static_cast<long>(offset + c.pieces[k])));
            offset += c.pieces[k];
        }
        // The last store is the part itself under the null type. It holds the content when nothing
        // was split, or else the map, which is stored after the pieces it names.
        const auto &own = stores.back();
        EXPECT_EQ(own.rep, FM_OBJ_NULL_REPTYPE);
        if (c.pieces.empty()) {
            EXPECT_EQ(own.content, content);
            continue;
        }
        // The map, byte for byte: head, then an entry per piece.
        Bytes golden(kqz::fo::PieceMapLength(c.pieces.size()), 0);
        // The map is laid out by hand rather than with EncodePieceMap, so a change to the encoder
        // shows here. The head takes 56 bytes and holds its own length, the number of pieces, the
        // map's length and the content's length; each entry takes 28. Three pieces give 56 + 3 *
        // 28 = 140.
        kqz::bytes::PutLe32(golden.data(), 56);
        kqz::bytes::PutLe32(golden.data() + 4, static_cast<uint32_t>(c.pieces.size()));
        kqz::bytes::PutLe32(golden.data() + 8, static_cast<uint32_t>(golden.size()));
        kqz::bytes::PutLe32(golden.data() + 12, static_cast<uint32_t>(c.cbContent));
        // The 20 bytes are the 19 characters of the text and its ending zero. They fill offsets 32
        // to 51, and the last four bytes of the head stay zero.
        std::memcpy(golden.data() + 32, "PIECE_MAP_DATA_AREA", 20);
        std::memcpy(name, "PCE00000", 9);
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            // Entry k starts at 56 + 28 * k and holds its number from 1, its length, and at offset
            // 16 the 8-character name with its zero. The remaining bytes stay zero because the
            // buffer was cleared.
            uint8_t *e = golden.data() + 56 + 28 * k;
            kqz::fo::NextPieceName(name);
            kqz::bytes::PutLe32(e, static_cast<uint32_t>(k + 1));
            kqz::bytes::PutLe32(e + 4, c.pieces[k]);
            std::memcpy(e + 16, name, 9);
        }
        EXPECT_EQ(own.content, golden);
        EXPECT_TRUE(own.fOptions) << "the part's own store carries the options";
    }
}

// MAXPIECE counts in units of 1000000 bytes. 2500000 gives two full pieces and one of 500000;
// 2000000 gives exactly two with no empty third; 1000000 equals the limit and stays whole. An
// unset variable, a zero and a text that is not a number all leave the content unsplit.
INSTANTIATE_TEST_SUITE_P(PieceSizes, Split,
                         ::testing::Values(SplitCase{"1", 2500000, {1000000, 1000000, 500000}},
                                           SplitCase{"1", 2000000, {1000000, 1000000}}, SplitCase{"1", 1000000, {}},
                                           SplitCase{nullptr, 2500000, {}}, SplitCase{"0", 2500000, {}},
                                           SplitCase{"x1", 2500000, {}}),
                         [](const ::testing::TestParamInfo<SplitCase> &info) {
                             // The test framework takes letters, digits and underscores in a case
                             // name, so other characters are replaced. The null limit needs its
                             // own word, since it cannot be appended to a string.
                             const SplitCase &c = info.param;
                             std::string name = std::string("MaxPiece") + (c.maxPiece ? c.maxPiece : "Unset") +
                                                "Bytes" + std::to_string(c.cbContent);
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The operations run in the caller's process: the pieces a new part goes to
// are records of the interface's trace, and nothing reaches the caller's
// standard output.
TEST_F(Parts, ThePiecesOfANewPartAreTracedAndNeverPrinted)
{
    setenv("MAXPIECE", "1", 1);
    // The level is set just around CmnInitLog, which picks it up, so it does not leak into later
    // tests of the process.
    setenv("KQZTRACELEV", "4", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_CLIENT, "FO2TEST"), NO_ERROR);
    unsetenv("KQZTRACELEV");
    const Bytes content = Content(2000000, 5);
    OBJ obj = Obj(kItem, 4);
    testing::internal::CaptureStdout();
    const USHORT result = StoreNew(obj, content);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The log is ended before its file is read, so that the records are in the file by then. The
    // capture of standard output has already finished and covers the store alone.
    CmnTermLog();
    ASSERT_EQ(result, 0);
    std::ifstream in(root + "/LOG/KQZT" + std::to_string(getpid()) + ".TRC", std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *piece : {"PCE00001", "PCE00002"})
        EXPECT_NE(trace.find(std::string("Reptype at entry to StoreObjPieces = ") + piece), std::string::npos)
            << piece << "\n"
            << trace;
}

TEST_F(Parts, TheMapOfTwoAndAHalfMillionBytesIsTheGoldenHundredAndFortyBytes)
{
    // The golden numbers are written out here as literals: 2500000 bytes make 3 pieces and a map
    // of 140 bytes, and the third entry's name lies at 56 + 2 * 28 + 16 = 128.
    setenv("MAXPIECE", "1", 1);
    const std::string path = WriteFile(Content(2500000, 1));
    OBJ obj = Obj(kItem, 1);
    auto d = Make<CATALOGOBJECTDATA>();
    d.pObj = &obj;
    d.pszFullFileName = path.c_str();
    d.pRC = &rc;
    ASSERT_EQ(CatalogObject(&d), 0);
    FreeResult(rc.ulParam1);
    const Bytes &map = ElementState().stores.back().content;
    ASSERT_EQ(map.size(), 140u);
    EXPECT_EQ(kqz::bytes::GetLe32(map.data()), 56u);
    EXPECT_EQ(kqz::bytes::GetLe32(map.data() + 4), 3u);
    EXPECT_EQ(kqz::bytes::GetLe32(map.data() + 8), 140u);
    EXPECT_EQ(kqz::bytes::GetLe32(map.data() + 12), 2500000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(map.data() + 32)), "PIECE_MAP_DATA_AREA");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(map.data() + 56 + 2 * 28 + 16)), "PCE00003");
}

TEST_F(Parts, AFailedPieceDiscardsThePiecesStoredBeforeItAndStoresNoMap)
{
    setenv("MAXPIECE", "1", 1);
    // Four pieces would be needed: three of 1000000 bytes and one of 500000.
    const Bytes content = Content(3500000, 9);
    // The first two stores succeed and the third is refused. The element store still records the
    // refused attempt, so three stores are counted, while just the two accepted pieces need
    // discarding.
    byCode[kStore] = {{}, {}, Failing(kStore, 7670)};
    OBJ obj = Obj(kItem, 2);
    auto d = Make<STORENEWOBJECTDATA>();
    d.hObj = &obj;
    d.pBuffer = content.data();
    d.ulSize = static_cast<ULONG>(content.size());
    d.pRC = &rc;
    EXPECT_EQ(StoreNewObject(&d), Translated(kStore, 7670));
    EXPECT_EQ(rc.ulRC, Translated(kStore, 7670));
    ASSERT_EQ(ElementState().stores.size(), 3u) << "the fourth piece and the map are not sent";
    EXPECT_EQ(DiscardedReps(), (std::vector<std::string>{"PCE00001", "PCE00002"}));
}

TEST_F(Parts, AFailedMapDiscardsEveryPiece)
{
    setenv("MAXPIECE", "1", 1);
    // One byte over two full pieces makes a third piece of a single byte, so the fourth store, the
    // one that fails, is the map.
    const Bytes content = Content(2000001, 9);
    byCode[kStore] = {{}, {}, {}, Failing(kStore, 7670)};
    OBJ obj = Obj(kItem, 2);
    auto d = Make<STORENEWOBJECTDATA>();
    d.hObj = &obj;
    d.pBuffer = content.data();
    d.ulSize = static_cast<ULONG>(content.size());
    d.pRC = &rc;
    EXPECT_NE(StoreNewObject(&d), 0);
    EXPECT_EQ(DiscardedReps(), (std::vector<std::string>{"PCE00001", "PCE00002", "PCE00003"}));
}

// ---- numbering ----------------------------------------------------------------

Bytes HighestPartReply(int highest)
{
    // The number is right-aligned in 11 characters, the width of the column, as in ten blanks and
    // a 4. The twelfth byte is for the ending zero.
    char text[12];
    std::snprintf(text, sizeof text, "%11d", highest);
    return QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {{"MAXPART", 11}}, {Text(text)});
}

// Each answer to the highest-number question leads to a store under the next number. Code 7224
// says that number is taken, and the operation then asks anew instead of counting up by itself.
TEST_F(Parts, APartNumberTakenByAConcurrentStoreIsAskedForAgainAtMostThreeTimes)
{
    const std::string path = WriteFile(Content(100, 1));
    struct Case {
        std::vector<int> highest; // the number query's answers
        int cTaken;               // stores that find their number taken
        USHORT rc;                // 0: stored
        ULONG ulPart;             // the number stored under
    } cases[] = {
        {{4, 5}, 1, 0, 6},
        {{1, 2, 3, 4}, 3, 0, 5},
        {{1, 2, 3, 4}, 4, Translated(kStore, 7224), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cTaken);
        kqz::fo2test::ResetElements();
        // Requests pile up over the cases, so each case counts its queries from here instead of
        // from the connect.
        const size_t cBefore = fake->requests.size();
        // Static query 50 is the question for the item's highest part number.
        for (int h : c.highest)
            byQuery[50].push_back(HighestPartReply(h));
        for (int i = 0; i < c.cTaken; ++i)
            byCode[kStore].push_back(Failing(kStore, 7224));
        OBJ obj = Obj(kItem, 0);
        auto d = Make<CATALOGOBJECTDATA>();
        d.pObj = &obj;
        d.pszFullFileName = path.c_str();
        d.pRC = &rc;
        EXPECT_EQ(CatalogObject(&d), c.rc);
        const size_t cQueries = [&] {
            size_t n = 0;
            for (size_t i = cBefore; i < fake->requests.size(); ++i)
                for (const Order &o : kqz::fo2test::OrdersOf(fake->requests[i].block))
                    n += o.usCode == kStatQuery && o.fields.at(kStatQueryNumber) == "50";
            return n;
        }();
        EXPECT_EQ(cQueries, c.highest.size());
        if (c.rc == 0) {
            ASSERT_NE(rc.ulParam1, 0u);
            EXPECT_EQ(reinterpret_cast<OBJ *>(rc.ulParam1)->ulPart, c.ulPart);
            // The number chosen is also written into the caller's own object, not just into the
            // result block.
            EXPECT_EQ(obj.ulPart, c.ulPart);
            EXPECT_EQ(ElementState().stores.back().ulPart, c.ulPart);
        } else {
            EXPECT_EQ(rc.ulParam1, 0u);
        }
        FreeResult(rc.ulParam1);
        // Replies that a case did not use would otherwise answer the next one.
        byQuery.clear();
        byCode.clear();
    }
}

TEST_F(Parts, ANumberTheCallerGaveIsNotAskedForAndNotRetried)
{
    const std::string path = WriteFile(Content(10, 1));
    // The same code 7224 that starts a retry for part 0 is returned at once here: the caller chose
    // 3, so the operation does not move the part to another number.
    byCode[kStore] = {Failing(kStore, 7224)};
    OBJ obj = Obj(kItem, 3);
    auto d = Make<CATALOGOBJECTDATA>();
    d.pObj = &obj;
    d.pszFullFileName = path.c_str();
    d.pRC = &rc;
    EXPECT_EQ(CatalogObject(&d), Translated(kStore, 7224));
    EXPECT_TRUE(Sent(kStatQuery).empty());
    EXPECT_EQ(ElementState().stores.size(), 1u);
}

// ---- create -------------------------------------------------------------------

TEST_F(Parts, CreateWithoutAnItemStoresTheItemFirstAndThePartAsNumberOne)
{
    // The 7 is not used. A new item has no parts, so its first one is number 1 and the library
    // need not be asked for the highest.
    OBJ obj = Obj("", 7);
    auto d = Make<CREATEOBJECTDATA>();
    d.pObj = &obj;
    d.pRC = &rc;
    ASSERT_EQ(CreateObject(&d), 0);
    ASSERT_EQ(RequestCount(), 1u) << "one request, no number query";
    const std::vector<Order> sent = Sent();
    ASSERT_GE(sent.size(), 2u);
    // The item's order has to come before the part's in the request, since the part refers to the
    // item it creates.
    EXPECT_EQ(sent[0].usCode, kStoreItem);
    EXPECT_EQ(sent[1].usCode, kStore);
    const auto &st = ElementState().stores.at(0);
    EXPECT_EQ(st.ulPart, 1u);
    EXPECT_EQ(st.ulLength, 0u);
    // The library client draws the item's id as it packs the item's order.
    EXPECT_EQ(st.item.size(), 16u);
    // The id drawn for the item is written back into the caller's object as well as into the
    // result block, so the caller can go on using the same object.
    EXPECT_STREQ(obj.szItemID, st.item.c_str());
    const OBJ *result = reinterpret_cast<const OBJ *>(rc.ulParam1);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ulPart, 1u);
    EXPECT_STREQ(result->szItemID, st.item.c_str());
    EXPECT_EQ(rc.ulParam2, 0u) << "no handle without the open bit";
    FreeResult(rc.ulParam1);
}

TEST_F(Parts, CreateWithTheOpenBitChecksTheItemOutAndHandsBackAOneByteHandle)
{
    OBJ obj = Obj(kItem, 2);
    auto d = Make<CREATEOBJECTDATA>();
    d.pObj = &obj;
    d.fCreateControl = FM_CREATE_OPEN;
    d.pRC = &rc;
    ASSERT_EQ(CreateObject(&d), 0);
    EXPECT_EQ(Sent(kCheckout).size(), 1u);
    EXPECT_EQ(RequestsOf(kCheckout), RequestsOf(kStore)) << "checked out in the store's request";
    auto *h = reinterpret_cast<OBJACC *>(rc.ulParam2);
    // The part is stored empty, yet the handle holds one byte of memory, with the current position
    // at its start. That byte is a placeholder until something is written.
    ASSERT_NE(h, nullptr);
    {
        kqz::fm::HandleUse use(FM_HANDLE_OBJACC, h);
        ASSERT_TRUE(use.ok()) << "a registered handle";
        EXPECT_EQ(h->ulCheckValue, FM_TAG_OBJACC);
        EXPECT_EQ(h->ucCmdAcc, FM_OBJ_ACCESS_UPDATE);
        EXPECT_EQ(h->accessBlob, 1);
        EXPECT_EQ(h->ulMemSize, 1u);
        EXPECT_EQ(h->pMemLoc, h->pBuff);
        EXPECT_EQ(h->Obj.ulPart, 2u);
        EXPECT_EQ(h->bCheckedOut, 1);
    }
    ITEMCHECKOUTLIST *entry = nullptr;
    BOOL32 fFound = 0;
    // An entry that FmCheckOutStatus finds stays held until FmCheckOutStatusRelease, so the two
    // calls have to be paired.
    ASSERT_EQ(FmCheckOutStatus(&s, kItem, &entry, &fFound, &rc), 0);
    EXPECT_TRUE(fFound);
    EXPECT_EQ(entry->sOpenedParts, 1);
    ASSERT_EQ(FmCheckOutStatusRelease(&s, kItem, entry, &rc), 0);
    kqz::fm::HandleUse use(FM_HANDLE_OBJACC, h);
    ASSERT_TRUE(use.ok());
    EXPECT_EQ(FmCloseInternal(FM_HANDLE_OBJACC, h), 0u);
    FreeResult(reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(rc.ulParam1)));
}

TEST_F(Parts, ANewPartsHandleServesWritesAndItsCloseStoresWhatWasWritten)
{
    OBJ obj = Obj(kItem, 2);
    auto d = Make<CREATEOBJECTDATA>();
    d.pObj = &obj;
    d.fCreateControl = FM_CREATE_OPEN;
    ASSERT_EQ(CreateObject(&d), 0);
    FreeResult(rc.ulParam1);
    auto *h = reinterpret_cast<OBJACC *>(rc.ulParam2);
    ASSERT_NE(h, nullptr);
    // A write at 0 replaces the placeholder byte.
    auto w = Make<WRITEOBJECTDATA>();
    w.pObjAcc = h;
    w.pBuffer = "Q";
    w.ulBytesToWrite = 1;
    // The size stays 1 after the write, not 2: the written byte took the placeholder's place
    // instead of following it.
    ASSERT_EQ(WriteObject(&w), 0);
    EXPECT_EQ(h->ulMemSize, 1u);
    EXPECT_EQ(h->pBuff[0], 'Q');
    auto c = Make<CLOSEOBJECTDATA>();
    c.pObjAcc = h;
    c.fCommit = 1;
    ASSERT_EQ(CloseObject(&c), 0);
    // The first store is the empty part made by CreateObject; the second comes from the close with
    // fCommit set and goes to the same part number.
    ASSERT_EQ(ElementState().stores.size(), 2u);
    EXPECT_EQ(ElementState().stores[1].content, Bytes{'Q'});
    EXPECT_EQ(ElementState().stores[1].ulPart, 2u);
    EXPECT_EQ(FmCountInternal(FM_HANDLE_OBJACC), 0u) << "the close freed the handle";
}

TEST_F(Parts, TwoSessionsStoringPartZeroOfOneItemAtOnceGetTwoNumbers)
{
    // The fixture prepares and cleans up just its own session, so this one gets its mutexes here
    // and gives back its list and mutexes at the end of the test.
    QX3SESSION second{};
    second.pSession = Connected();
    ASSERT_EQ(sCreateMutexSem(&second.hmtxCheckoutSem), 0);
    ASSERT_EQ(sCreateMutexSem(&second.hmtxTimeoutSem), 0);
    ASSERT_EQ(sCreateMutexSem(&second.hmtxUserExitSem), 0);
    // The stand-in daemon keeps responses by request number, which each
    // session counts on its own: the second session's numbers are moved
    // past any the first will use, so that no response is taken for another.
    auto *lib2 = static_cast<PLIBSESSION>(second.pSession);
    for (int i = 0; i < 100; ++i) {
        ULONG key = 0;
        LSTELEMHANDLE *response = nullptr;
        ASSERT_EQ(LibDynQuery(lib2, 1, "SELECT 1", 1), 0);
        ASSERT_EQ(LibEndRequest(lib2, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &key), 0);
        ASSERT_EQ(LibGetResponse(lib2, key, LC_RESPONSE_WAIT_MS, &response), 0);
        (void)LibFreeItemPart(lib2, LIB_PART_FREE_FORCE, response);
    }
    // The library as both sessions see it: the parts of the item stored so
    // far. Both first questions for the highest number are answered before
    // either store lands, as when the two run side by side; later ones see
    // what was stored.
    std::set<uint32_t> stored;
    int cQuestions = 0;
    fake->replyOf = [&](uint16_t usCode, uint16_t usIndex) -> Bytes {
        const std::vector<Order> orders = kqz::fo2test::OrdersOf(fake->requests.back().block);
        if (usCode == kStatQuery) {
            // The first two questions are answered with 0 whatever is stored, which sends both
            // sessions for number 1. Later ones get the largest number stored. The check for an
            // empty set comes first because an empty set has no last element to read.
            const int highest = cQuestions++ < 2 || stored.empty() ? 0 : static_cast<int>(*stored.rbegin());
            return HighestPartReply(highest);
        }
        if (usCode == kStore) {
            const uint32_t part = static_cast<uint32_t>(std::stoul(orders.at(usIndex).fields.at(kStorePart)));
            // An insert that finds the number already present is the collision: that session gets
            // 7224 and has to ask again.
            if (!stored.insert(part).second)
                return Failing(kStore, 7224);
        }
        return {};
    };
    struct Run {
        QX3SESSION *s;
        OBJ obj{};
        RCSTRUCT rc{};
        // Starts as a failure value, so a thread that never reached CreateObject is not taken for
        // a success.
        USHORT result = 0xFFFF;
    } runs[] = {{&s}, {&second}};
    std::vector<std::thread> threads;
    for (Run &r : runs)
        threads.emplace_back([&r, this] {
            r.obj = Obj(kItem, 0);
            // The block is filled by hand because Make would tie it to the fixture's session and
            // rc, which the two threads must not share.
            CREATEOBJECTDATA d{};
            d.cbStruct = CREATEOBJECTDATA_SIZE;
            d.pSession = r.s;
            d.pObj = &r.obj;
            d.pRC = &r.rc;
            r.result = CreateObject(&d);
        });
    for (std::thread &t : threads)
        t.join();
    for (Run &r : runs) {
        EXPECT_EQ(r.result, 0);
        FreeResult(r.rc.ulParam1);
    }
    EXPECT_NE(runs[0].obj.ulPart, runs[1].obj.ulPart);
    EXPECT_EQ(stored, (std::set<uint32_t>{1, 2}));
    // Two first questions, both answered 0, and one more from the session that lost number 1. It
    // hears 1 and stores 2.
    EXPECT_EQ(cQuestions, 3) << "one session asked again";
    FmFreeCheckOutList(&second);
    for (HMTX m : {second.hmtxCheckoutSem, second.hmtxTimeoutSem, second.hmtxUserExitSem})
        (void)sCloseMutexSem(m);
}

TEST_F(Parts, ControlBitsOtherThanOneAndTwoAreRefusedBeforeAnythingIsSent)
{
    const std::string path = WriteFile(Content(10, 1));
    // The 5 contains the permitted bit 1 along with the unknown bit 4: one unknown bit is enough
    // to refuse the whole value.
    for (ULONG control : {4ul, 5ul, 0x80000000ul}) {
        OBJ obj = Obj(kItem, 1);
        auto c = Make<CREATEOBJECTDATA>();
        c.pObj = &obj;
        c.fCreateControl = control;
        c.pRC = &rc;
        EXPECT_EQ(CreateObject(&c), FM_RC_OBJ_BAD_CONTROL);
        EXPECT_EQ(rc.ulParam1, 0u);
        auto k = Make<CATALOGOBJECTDATA>();
        k.pObj = &obj;
        k.fCreateControl = control;
        k.pszFullFileName = path.c_str();
        k.pRC = &rc;
        EXPECT_EQ(CatalogObject(&k), FM_RC_OBJ_BAD_CONTROL);
    }
    EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(Parts, CatalogWithTheOpenBitHandsBackTheFileAsAHandleUnlessItIsSplit)
{
    // 1500000 bytes lie between the two limits: MAXPIECE 2 keeps the content whole and gives a
    // handle, MAXPIECE 1 splits it into 1000000 and 500000 and gives none.
    const Bytes content = Content(1500000, 5);
    const std::string path = WriteFile(content);
    for (const char *maxPiece : {"2", "1"}) {
        SCOPED_TRACE(maxPiece);
        setenv("MAXPIECE", maxPiece, 1);
        OBJ obj = Obj(kItem, 1);
        auto d = Make<CATALOGOBJECTDATA>();
        d.pObj = &obj;
        d.fCreateControl = FM_CREATE_OPEN;
        d.pszFullFileName = path.c_str();
        d.pRC = &rc;
        ASSERT_EQ(CatalogObject(&d), 0);
        FreeResult(rc.ulParam1);
        auto *h = reinterpret_cast<OBJACC *>(rc.ulParam2);
        if (std::string(maxPiece) == "1") {
            EXPECT_EQ(h, nullptr) << "a split part is stored, not opened";
            continue;
        }
        ASSERT_NE(h, nullptr);
        kqz::fm::HandleUse use(FM_HANDLE_OBJACC, h);
        ASSERT_TRUE(use.ok());
        EXPECT_EQ(Bytes(h->pBuff, h->pBuff + h->ulMemSize), content);
        ITEMCHECKOUTLIST *entry = nullptr;
        BOOL32 fFound = 0;
        // The item has just this one part open, so its handle is in the first slot of the entry.
        // The entry is emptied and released before the handle is closed, so that it does not keep
        // a pointer to a closed handle.
        ASSERT_EQ(FmCheckOutStatus(&s, kItem, &entry, &fFound, &rc), 0);
        ASSERT_TRUE(fFound);
        entry->pObjParts[0] = FM_EMPTY_PART_SLOT; // the handle is closed below, not through CloseObject
        entry->sOpenedParts = 0;
        ASSERT_EQ(FmCheckOutStatusRelease(&s, kItem, entry, &rc), 0);
        EXPECT_EQ(FmCloseInternal(FM_HANDLE_OBJACC, h), 0u);
    }
}

TEST_F(Parts, TheStorageWishesGoUpperCasedAndAnAnnotationAsItsText)
{
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    std::snprintf(sms.szCollectionName, sizeof sms.szCollectionName, "wxn.cllct001");
    std::snprintf(sms.szMgtCls, sizeof sms.szMgtCls, "mgmt1");
    std::snprintf(sms.szStoreSite, sizeof sms.szStoreSite, "objsys");
    uint8_t annotation[FM_AFFILIATED_DATA_SIZE] = {};
    // The annotation is written as little-endian bytes, so the test covers the layout the
    // operation reads. Its part 3 differs from the stored part 1 on purpose of the check: PART:3
    // in the description has to come from these bytes.
    kqz::bytes::PutLe32(annotation, 20);
    kqz::bytes::PutLe32(annotation + 4, 3);
    kqz::bytes::PutLe32(annotation + 8, 2);
    kqz::bytes::PutLe16(annotation + 12, 10);
    kqz::bytes::PutLe16(annotation + 14, 20);
    kqz::bytes::PutLe16(annotation + 16, 1);
    const Bytes content = Content(50, 1);
    OBJ obj = Obj(kItem, 1);
    auto d = Make<STORENEWOBJECTDATA>();
    d.hObj = &obj;
    d.pSMS = &sms;
    d.pBuffer = content.data();
    d.ulSize = 50;
    d.ulAffiliatedType = FM_AFFILIATED_TYPE_DATA;
    d.pAffiliatedData = annotation;
    d.pRC = &rc;
    ASSERT_EQ(StoreNewObject(&d), 0);
    const LibPartAttrRecord &o = ElementState().stores.at(0).options;
    EXPECT_TRUE(o.fCollection);
    EXPECT_STREQ(o.achCollection, "WXN.CLLCT001");
    EXPECT_TRUE(o.fManagementClass);
    EXPECT_STREQ(o.achManagementClass, "MGMT1");
    EXPECT_TRUE(o.fObjectServer);
    EXPECT_STREQ(o.achObjectServer, "OBJSYS");
    EXPECT_FALSE(o.fStorageClass) << "an empty wish is not given";
    EXPECT_STREQ(o.achDescription, "ANNOT:SIZE:20 PART:3 PAGE:2 X:10 Y:20 T:1");
    EXPECT_STREQ(sms.szCollectionName, "wxn.cllct001") << "the caller's record stays";
}

// What the listings of an item's parts go by: every new part's content class
// and affiliated type reach the library with its store, a part given no type
// as a content part.
TEST_F(Parts, EveryNewPartCarriesItsContentClassAndAffiliatedType)
{
    const std::string path = WriteFile(Content(30, 2));
    const Bytes content = Content(30, 2);
    enum Call { kCreate, kCatalog, kStoreNew };
    // In the first row the type given and the type stored differ: 0 becomes 128. The others have
    // to pass unchanged through all three calls.
    const struct {
        ULONG ulConCls, ulAffiliatedType;
        uint16_t usStored;
    } cases[] = {{5, 0, 128}, {7, 128, 128}, {400, 64, 64}, {401, 16, 16}};
    for (Call call : {kCreate, kCatalog, kStoreNew})
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "call " << call << ", type " << c.ulAffiliatedType);
            // Each combination must leave exactly one store, so the records of the one before are
            // cleared.
            kqz::fo2test::ResetElements();
            OBJ obj = Obj(kItem, 3);
            USHORT result = 1;
            if (call == kCreate) {
                auto d = Make<CREATEOBJECTDATA>();
                d.pObj = &obj;
                d.ulConCls = c.ulConCls;
                d.ulAffiliatedType = c.ulAffiliatedType;
                result = CreateObject(&d);
                FreeResult(rc.ulParam1);
            } else if (call == kCatalog) {
                auto d = Make<CATALOGOBJECTDATA>();
                d.pObj = &obj;
                d.ulConCls = c.ulConCls;
                d.pszFullFileName = path.c_str();
                d.ulAffiliatedType = c.ulAffiliatedType;
                result = CatalogObject(&d);
                FreeResult(rc.ulParam1);
            } else {
                auto d = Make<STORENEWOBJECTDATA>();
                d.hObj = &obj;
                d.ulConCls = c.ulConCls;
                d.pBuffer = content.data();
                d.ulSize = static_cast<ULONG>(content.size());
                d.ulAffiliatedType = c.ulAffiliatedType;
                result = StoreNewObject(&d);
            }
            ASSERT_EQ(result, 0);
            ASSERT_EQ(ElementState().stores.size(), 1u);
            const LibPartAttrRecord &o = ElementState().stores[0].options;
            EXPECT_TRUE(o.fContentClass);
            EXPECT_EQ(o.usContentClass, c.ulConCls);
            EXPECT_TRUE(o.fAffiliatedType);
            EXPECT_EQ(o.usAffiliatedType, c.usStored);
        }
}

// ---- copy ---------------------------------------------------------------------

Bytes LengthReply(const std::string &text)
{
    // An empty text gives a reply without rows, which the copy takes as "no such destination". A
    // length is passed as text of the column's 11 characters, blanks included.
    return QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery), {{"PARTLEN", 11}},
                      text.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{Text(text)});
}

Bytes CheckoutRow(const char *item, const char *user)
{
    // The columns have fixed widths of 16 and 26, so BOB arrives followed by 23 blanks. The
    // holder's name has to lose its padding before it is compared or handed back.
    std::string row(item);
    row.resize(16, ' ');
    std::string u(user);
    u.resize(26, ' ');
    return Text(row + u);
}

Bytes CheckoutReply(const char *user)
{
    return QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {{"ITEMID", 16}, {"USERNAME", 26}},
                      user ? std::vector<Bytes>{CheckoutRow(kItem, user)} : std::vector<Bytes>{});
}

TEST_F(Parts, ACopyPutsTheSourceBytesIntoTheDestinationAndStoresThemWithTheDiscardOfTheSource)
{
    const Bytes source = Content(300, 4);
    ElementState().delivered[{kOther, "KQZ$NULL", 1}] = source;
    // The destination already has 20 bytes of its own under TIFF. The 300 source bytes have to
    // replace them, under the destination's representation type and not the source's.
    ElementState().delivered[{kItem, "TIFF", 2}] = Content(20, 8);
    byCode[kDynQuery] = {LengthReply("         20")};
    OBJ src = Obj(kOther, 1), dest = Obj(kItem, 2, "TIFF");
    auto d = Make<COPYOBJECTDATA>();
    d.pDestObj = &dest;
    d.pSrcObj = &src;
    d.fDelete = 1;
    d.pRC = &rc;
    ASSERT_EQ(CopyObject(&d), 0);
    const auto &st = ElementState().stores.at(0);
    EXPECT_EQ(st.usMode, 2u);
    EXPECT_EQ(st.item, kItem);
    EXPECT_EQ(st.rep, "TIFF");
    EXPECT_EQ(st.content, source);
    const std::vector<Order> discards = Sent(kDiscard);
    ASSERT_EQ(discards.size(), 1u);
    EXPECT_EQ(discards[0].fields.at(kDiscardItem), kOther);
    EXPECT_EQ(RequestsOf(kDiscard), RequestsOf(kStore)) << "the source goes in the store's request";
}

TEST_F(Parts, ACopyWhoseStoreFailsKeepsItsSourceAndASourceWithoutContentGivesOneZeroByte)
{
    // Code 7736 on the retrieve means a source without content and does not end the copy: it goes
    // on with a single zero byte, which is what the store is given below.
    byCode[kRetrieve] = {Failing(kRetrieve, 7736)};
    byCode[kDynQuery] = {LengthReply("          0")};
    byCode[kStore] = {Failing(kStore, 7670)};
    OBJ src = Obj(kOther, 1), dest = Obj(kItem, 2);
    auto d = Make<COPYOBJECTDATA>();
    d.pDestObj = &dest;
    d.pSrcObj = &src;
    d.fDelete = 1;
    d.pRC = &rc;
    EXPECT_NE(CopyObject(&d), 0);
    ASSERT_EQ(ElementState().stores.size(), 1u);
    EXPECT_EQ(ElementState().stores[0].content, Bytes{0});
    // The discard went in the failed request, which the library backs out
    // whole: the source stays.
    EXPECT_EQ(RequestsOf(kDiscard), RequestsOf(kStore));
    EXPECT_EQ(RequestsOf(kStore).size(), 1u);
}

TEST_F(Parts, TheDestinationsLengthIsAskedWithItsIdAndTypeAsQuotedLiterals)
{
    // The id is 16 characters long, four of them quotes. Each quote has to be doubled in the
    // statement, so the whole id stays one literal and does not change the condition. The
    // lower-case type is sent in upper case.
    const char *id = "ABCDEFGH'OR'1'=1";
    ElementState().delivered[{kOther, "KQZ$NULL", 1}] = Content(3, 1);
    byCode[kDynQuery] = {LengthReply("")};
    OBJ src = Obj(kOther, 1), dest = Obj(id, 9, "tiff");
    auto d = Make<COPYOBJECTDATA>();
    d.pDestObj = &dest;
    d.pSrcObj = &src;
    d.pRC = &rc;
    EXPECT_EQ(CopyObject(&d), FM_RC_OBJ_NO_PART_INFO) << "no such destination";
    const std::vector<Order> q = Sent(kDynQuery);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NE(q[0].raw.find("SELECT PARTLEN FROM QDTPARTS WHERE ITEMID = 'ABCDEFGH''OR''1''=1' AND REPTYPE = 'TIFF' "
                            "AND PARTNUM = 9"),
              std::string::npos);
    EXPECT_TRUE(ElementState().stores.empty());
}

TEST_F(Parts, ADestinationHeldByAnotherUserIsRefusedWithTheHolderNamesComparedWhole)
{
    // One name is the beginning of the other, in both directions, so a comparison over the shorter
    // length would wrongly let the copy through. A check-out by the session's own user is no
    // obstacle.
    struct Case {
        const char *session, *holder;
        USHORT rc;
    } cases[] = {{"BOB", "BOBBY", FM_RC_OBJ_CHECKED_OUT}, {"BOBBY", "BOB", FM_RC_OBJ_CHECKED_OUT}, {"BOB", "BOB", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.holder);
        kqz::fo2test::ResetElements();
        std::snprintf(s.pszUserIDSession, sizeof s.pszUserIDSession, "%s", c.session);
        // Static query 19 asks who has the item checked out. The queue is replaced in each round,
        // so nothing of it is carried over.
        byQuery[19] = {CheckoutReply(c.holder)};
        ElementState().delivered[{kOther, "KQZ$NULL", 1}] = Content(3, 1);
        byCode[kDynQuery] = {LengthReply("          0")};
        OBJ src = Obj(kOther, 1), dest = Obj(kItem, 2);
        auto d = Make<COPYOBJECTDATA>();
        d.pDestObj = &dest;
        d.pSrcObj = &src;
        d.pRC = &rc;
        EXPECT_EQ(CopyObject(&d), c.rc);
        if (c.rc == FM_RC_OBJ_CHECKED_OUT) {
            EXPECT_EQ(rc.usParam, 1u);
            EXPECT_EQ(rc.ulParam2, 1u);
            const auto *record = reinterpret_cast<const USERACCESSSTRUCT *>(rc.ulParam1);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->ulStruct, USERACCESSSTRUCT_STRUCT);
            EXPECT_STREQ(record->useridCheckout, c.holder);
            EXPECT_STREQ(record->szItemID, kItem);
            FreeResult(rc.ulParam1);
            EXPECT_TRUE(ElementState().stores.empty());
        }
        // A refused copy may leave the length reply unused, and it would then answer a later
        // round.
        byCode.clear();
    }
}

// A handle of an open part of the item, listed in the session's check-out list.
struct OpenPart {
    // The handle is registered by its address, so an OpenPart must stay where it was built. Its
    // free function does nothing because the handle is a member and not a heap block.
    OpenPart(QX3SESSION *s, const char *item, ULONG part) : s_(s)
    {
        h.ulCheckValue = FM_TAG_OBJACC;
        h.Obj.ulPart = part;
        std::snprintf(h.Obj.szItemID, sizeof h.Obj.szItemID, "%s", item);
        EXPECT_EQ(FmRegisterInternal(FM_HANDLE_OBJACC, &h, [](void *) {}), 0);
        ITEMCHECKOUTLIST *e = nullptr;
        BOOL32 fOrder = 0;
        RCSTRUCT rc{};
        EXPECT_EQ(FmCheckOut(s, item, FM_HOLD_PART, reinterpret_cast<uintptr_t>(&h), &e, &fOrder, &rc), 0);
        // No request is sent for this check-out: the list entry is completed by hand as if the
        // library had agreed, and the abort after it drops the pending request so that its orders
        // do not join the test's next one.
        EXPECT_EQ(FmCheckOutFixUp(s, 1, fOrder, item, FM_HOLD_PART, reinterpret_cast<uintptr_t>(&h), e, &rc), 0);
        (void)LibAbortRequest(static_cast<PLIBSESSION>(s->pSession));
    }
    ~OpenPart()
    {
        kqz::fm::HandleUse use(FM_HANDLE_OBJACC, &h);
        (void)FmCloseInternal(FM_HANDLE_OBJACC, &h);
    }
    QX3SESSION *s_;
    OBJACC h{};
};

// The refusal comes from the session's own check-out list, before the source is read or anything
// is discarded. It goes by the part and not the item, which is why part 3 can still be deleted.
TEST_F(Parts, APartOpenInThisSessionIsNeitherCopiedOverNorDeleted)
{
    OpenPart open(&s, kItem, 2);
    const size_t cBefore = ElementState().stores.size();
    OBJ src = Obj(kOther, 1), dest = Obj(kItem, 2);
    auto c = Make<COPYOBJECTDATA>();
    c.pDestObj = &dest;
    c.pSrcObj = &src;
    c.pRC = &rc;
    EXPECT_EQ(CopyObject(&c), FM_RC_OBJ_OPEN_IN_SESSION);
    auto d = Make<DELETEOBJECTDATA>();
    d.pObj = &dest;
    d.pRC = &rc;
    EXPECT_EQ(DeleteObject(&d), FM_RC_OBJ_OPEN_IN_SESSION);
    EXPECT_EQ(ElementState().stores.size(), cBefore);
    EXPECT_TRUE(Sent(kDiscard).empty());
    EXPECT_TRUE(Sent(kRetrieve).empty());
    // Another part of the same item is no hindrance.
    ElementState().delivered[{kItem, "KQZ$NULL", 3}] = Content(10, 1);
    OBJ other = Obj(kItem, 3);
    auto d3 = Make<DELETEOBJECTDATA>();
    d3.pObj = &other;
    d3.pRC = &rc;
    EXPECT_EQ(DeleteObject(&d3), 0);
}

// ---- delete -------------------------------------------------------------------

Bytes ThreePieceMap()
{
    // 2500000 bytes in pieces of 1000000 give a map of three entries, 140 bytes long, naming
    // PCE00001 to PCE00003.
    kqz::fo::PieceMap plan = kqz::fo::SplitPieces(2500000, 1000000);
    return kqz::fo::EncodePieceMap(plan);
}

TEST_F(Parts, DeletingAPiecedPartDiscardsItsMapFirstThenThePiecesAndAMissingPieceCountsAsDone)
{
    ElementState().delivered[{kItem, "KQZ$NULL", 5}] = ThreePieceMap();
    // The replies are for the map, the first piece and the second. Code 7671 means the second
    // piece is not there, and the delete goes on to the third and still succeeds.
    byCode[kDiscard] = {{}, {}, Failing(kDiscard, 7671)};
    OBJ obj = Obj(kItem, 5);
    auto d = Make<DELETEOBJECTDATA>();
    d.pObj = &obj;
    d.pRC = &rc;
    ASSERT_EQ(DeleteObject(&d), 0);
    EXPECT_EQ(DiscardedReps(), (std::vector<std::string>{"KQZ$NULL", "PCE00001", "PCE00002", "PCE00003"}));
    for (const Order &o : Sent(kDiscard))
        EXPECT_EQ(o.fields.at(kDiscardPart), "5");
}

TEST_F(Parts, AFailedPieceDiscardStopsAfterTheMapIsGone)
{
    ElementState().delivered[{kItem, "KQZ$NULL", 5}] = ThreePieceMap();
    // Unlike 7671, code 7670 is a true failure. The map has been discarded by then, the first
    // piece is refused, and the other two are not tried.
    byCode[kDiscard] = {{}, Failing(kDiscard, 7670)};
    OBJ obj = Obj(kItem, 5);
    auto d = Make<DELETEOBJECTDATA>();
    d.pObj = &obj;
    d.pRC = &rc;
    EXPECT_EQ(DeleteObject(&d), Translated(kDiscard, 7670));
    EXPECT_EQ(DiscardedReps(), (std::vector<std::string>{"KQZ$NULL", "PCE00001"}));
}

TEST_F(Parts, TheDeleteOptionSetsTheDiscardsSecondFlagAndOtherOptionsAreRefused)
{
    struct Case {
        ULONG option;
        USHORT rc;
        const char *flag2;
    } cases[] = {{3, 0, "0"}, {0, 0, "1"}, {1, FM_RC_OBJ_BAD_DELETE, nullptr}, {2, FM_RC_OBJ_BAD_DELETE, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        const size_t cBefore = Sent(kDiscard).size();
        ElementState().delivered[{kItem, "KQZ$NULL", 1}] = Content(10, 1);
        OBJ obj = Obj(kItem, 1);
        auto d = Make<DELETEOBJECTDATA>();
        d.pObj = &obj;
        d.ulDeleteOption = c.option;
        d.pRC = &rc;
        EXPECT_EQ(DeleteObject(&d), c.rc);
        const std::vector<Order> discards = Sent(kDiscard);
        if (!c.flag2) {
            EXPECT_EQ(discards.size(), cBefore);
            continue;
        }
        ASSERT_EQ(discards.size(), cBefore + 1);
        EXPECT_EQ(discards.back().fields.at(kDiscardFlag1), "0");
        EXPECT_EQ(discards.back().fields.at(kDiscardFlag2), c.flag2);
    }
}

TEST_F(Parts, APartWithoutContentIsDeletedAndABrokenMapIsNotFollowed)
{
    // A part that has no content cannot hold a map, so 7736 on the retrieve leads straight to the
    // discard of the part itself.
    byCode[kRetrieve] = {Failing(kRetrieve, 7736)};
    OBJ obj = Obj(kItem, 1);
    auto d = Make<DELETEOBJECTDATA>();
    d.pObj = &obj;
    d.pRC = &rc;
    EXPECT_EQ(DeleteObject(&d), 0);
    EXPECT_EQ(DiscardedReps(), (std::vector<std::string>{"KQZ$NULL"}));

    Bytes broken = ThreePieceMap();
    // A thousand entries would need 56 + 28 * 1000 = 28056 bytes, but the map has 140. The count
    // is checked against the length before any discard, so the part and its pieces stay.
    kqz::bytes::PutLe32(broken.data() + 4, 1000); // entries beyond the map
    ElementState().delivered[{kItem, "KQZ$NULL", 2}] = broken;
    OBJ obj2 = Obj(kItem, 2);
    auto d2 = Make<DELETEOBJECTDATA>();
    d2.pObj = &obj2;
    d2.pRC = &rc;
    EXPECT_EQ(DeleteObject(&d2), FM_RC_OBJ_BAD_PIECE_MAP);
    EXPECT_EQ(DiscardedReps().size(), 1u) << "nothing more discarded";
}

// ---- delete with a local copy --------------------------------------------------

TEST_F(Parts, DeleteReferenceWritesTheFileBeforeThePartGoes)
{
    const std::string path = root + "/saved.bin";
    struct Case {
        bool fNoContent;
        // A part without content is saved as a file of one zero byte. That case runs second on the
        // same path, so it also shows that the 1000 bytes of the first are replaced and not
        // overwritten in part.
        Bytes expected;
    } cases[] = {{false, Content(1000, 2)}, {true, Bytes{0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fNoContent);
        if (c.fNoContent)
            byCode[kRetrieve] = {Failing(kRetrieve, 7736)};
        else
            ElementState().delivered[{kItem, "KQZ$NULL", 1}] = c.expected;
        OBJ obj = Obj(kItem, 1);
        auto d = Make<DELETEOBJECTREFERENCEDATA>();
        d.pObj = &obj;
        d.pszFullFileName = path.c_str();
        ASSERT_EQ(DeleteObjectReference(&d), 0);
        EXPECT_EQ(rc.usParam, 1u);
        ASSERT_NE(rc.ulParam1, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(rc.ulParam1)), path);
        FreeResult(rc.ulParam1);
        std::ifstream in(path, std::ios::binary);
        const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, c.expected);
        // The lists grow over both cases, so their last entries belong to the current one. A later
        // request for the discard means the content had arrived before the delete was sent.
        const std::vector<size_t> retrieves = RequestsOf(kRetrieve), discards = RequestsOf(kDiscard);
        ASSERT_FALSE(discards.empty());
        EXPECT_GT(discards.back(), retrieves.back()) << "the part goes in a request after the content is saved";
    }
}

TEST_F(Parts, AFileThatCannotBeWrittenLeavesThePartStored)
{
    ElementState().delivered[{kItem, "KQZ$NULL", 1}] = Content(1000, 2);
    OBJ obj = Obj(kItem, 1);
    auto d = Make<DELETEOBJECTREFERENCEDATA>();
    d.pObj = &obj;
    // On Linux this device opens normally but refuses written data as if the disk were full. With
    // buffered output the error may come as late as the flush or the close, so those have to be
    // checked before the part is discarded.
    d.pszFullFileName = "/dev/full";
    EXPECT_EQ(DeleteObjectReference(&d), FM_RC_OBJ_FILE_WRITE);
    EXPECT_EQ(rc.usParam, 0u);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_TRUE(Sent(kDiscard).empty());
    // The directories do not exist, so the file cannot even be opened. The caller gets a different
    // code from a failed write, and again the part is left alone.
    const std::string missing = root + "/no/such/dir/file";
    auto m = Make<DELETEOBJECTREFERENCEDATA>();
    m.pObj = &obj;
    m.pszFullFileName = missing.c_str();
    EXPECT_EQ(DeleteObjectReference(&m), FM_RC_OBJ_FILE_OPEN);
    EXPECT_TRUE(Sent(kDiscard).empty());
}

// ---- stage, query, change -------------------------------------------------------

TEST_F(Parts, StageAsksForStagingOnlyAndRefusesOtherControls)
{
    OBJ obj = Obj(kItem, 1);
    auto d = Make<STAGEOBJECTDATA>();
    d.pObj = &obj;
    d.fStageControl = 2;
    d.pRC = &rc;
    EXPECT_EQ(StageObject(&d), FM_RC_OBJ_BAD_STAGE);
    EXPECT_EQ(RequestCount(), 0u);
    // Code 7227 answers the first of the two stagings and the generic good reply the second. Both
    // count as success.
    byCode[kRetrieve] = {Failing(kRetrieve, 7227)};
    for (ULONG control : {0ul, 1ul}) {
        d.fStageControl = control;
        EXPECT_EQ(StageObject(&d), 0);
    }
    const std::vector<Order> r = Sent(kRetrieve);
    ASSERT_EQ(r.size(), 2u);
}

Bytes InfoRow()
{
    // A row as the library returns it, as raw bytes. Bytes not set here stay zero, which the test
    // reads back as empty texts, as with tsEnterSG.
    Bytes row(300, 0);
    kqz::bytes::PutLe32(row.data() + 28, 123456);
    std::memcpy(row.data() + 34, "2026-12-19-10.00.00.000000", 26);
    std::memcpy(row.data() + 60, "2026-12-19-11.00.00.000000", 26);
    kqz::bytes::PutLe16(row.data() + 86, static_cast<uint16_t>(-3));
    std::memcpy(row.data() + 88, "MGMT1   ", 8);
    kqz::bytes::PutLe32(row.data() + 112, 30);
    kqz::bytes::PutLe16(row.data() + 124, 7);
    std::memcpy(row.data() + 248, "OBJSYS", 6);
    // A length of 14 has to yield the 12 characters WXN.CLLCT001, so it takes in the two bytes of
    // the length word itself. The five letters A after the name must not appear in the result.
    kqz::bytes::PutLe16(row.data() + 274, 14);
    std::memcpy(row.data() + 276, "WXN.CLLCT001AAAAA", 17); // the length word says 12
    return row;
}

TEST_F(Parts, QueryFillsThePartsInformationFromTheRowAndAnswers6267WithoutOne)
{
    // Static query 10 asks for a part's information. Its first answer holds one row and its second
    // none, so the two calls below use them in turn.
    byQuery[10] = {QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {{"INFO", 300, 0}}, {InfoRow()}),
                   QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {{"INFO", 300, 0}}, {})};
    OBJ obj = Obj(kItem, 1);
    auto d = Make<QUERYOBJECTDATA>();
    d.pObj = &obj;
    ASSERT_EQ(QueryObject(&d), 0);
    ASSERT_EQ(rc.usParam, 1u);
    const auto *info = reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ulStruct, OBJINFOSTRUCT_STRUCT);
    EXPECT_EQ(info->ulObjSize, 123456u);
    EXPECT_EQ(info->lSMSRetention, 30);
    // The class is a signed 16-bit number in the row, so -3 has to be widened with its sign; read
    // as unsigned it would come out as 65533.
    EXPECT_EQ(info->ulObjConCls, static_cast<ULONG>(-3));
    EXPECT_EQ(info->usPageNum, 7u);
    EXPECT_STREQ(info->tsCreate, "2026-12-19-10.00.00.000000");
    EXPECT_STREQ(info->tsModify, "2026-12-19-11.00.00.000000");
    EXPECT_STREQ(info->tsEnterSG, "");
    // The fixed-width class name is handed back with its trailing blanks, unlike the collection
    // name, which is cut by its length.
    EXPECT_STREQ(info->szMgtCls, "MGMT1   ");
    EXPECT_STREQ(info->szStoreSite, "OBJSYS");
    EXPECT_STREQ(info->szCollectionName, "WXN.CLLCT001");
    FreeResult(rc.ulParam1);

    EXPECT_EQ(QueryObject(&d), FM_RC_OBJ_NO_PART_INFO);
    // The failed call clears the results of the one before, so the caller does not find the freed
    // block of the first query again.
    EXPECT_EQ(rc.usParam, 0u);
    EXPECT_EQ(rc.ulParam1, 0u);
}

TEST_F(Parts, AChangeOfNothingSendsNothingAndNamesGoUpperCased)
{
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    OBJ obj = Obj(kItem, 1);
    auto d = Make<CHANGEOBJECTSMSDATA>();
    d.pObj = &obj;
    d.pSMS = &sms;
    // With the names empty and the numbers zero there is nothing to change, which counts as
    // success without a request. A null record is treated the same way.
    EXPECT_EQ(ChangeObjectSMS(&d), 0);
    EXPECT_EQ(RequestCount(), 0u);
    d.pSMS = nullptr;
    EXPECT_EQ(ChangeObjectSMS(&d), 0);
    EXPECT_EQ(RequestCount(), 0u);

    std::snprintf(sms.szCollectionName, sizeof sms.szCollectionName, "wxn.cllct001");
    sms.lSMSRetention = 12;
    d.pSMS = &sms;
    EXPECT_EQ(ChangeObjectSMS(&d), 0);
    const std::vector<Order> u = Sent(kUpdateSms);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_NE(u[0].raw.find("WXN.CLLCT001"), std::string::npos);
    EXPECT_EQ(u[0].raw.find("wxn.cllct001"), std::string::npos);

    OBJ none = Obj("", 1);
    d.pObj = &none;
    // The empty item id is refused although the record holds real changes.
    EXPECT_EQ(ChangeObjectSMS(&d), FM_RC_OBJ_NO_ITEM);
}

// ---- result blocks ----------------------------------------------------------

TEST(ResultBlocks, ABlockNotHandedOutIsFreedAndAHandedOutOneIsTheCallersToFree)
{
    // Kept as a bare address and used after the block is gone just to ask whether it is still
    // registered; it is not read through.
    const void *dropped = nullptr;
    {
        kqz::fo::ResultBlock<OBJINFOSTRUCT> block(OBJINFOSTRUCT_SIZE);
        ASSERT_NE(block.get(), nullptr);
        EXPECT_TRUE(FmIsResultBlock(block.get()));
        dropped = block.get();
    }
    EXPECT_FALSE(FmIsResultBlock(dropped)) << "freed at the end of its call";

    RCSTRUCT rc{};
    {
        kqz::fo::ResultBlock<OBJINFOSTRUCT> block(OBJINFOSTRUCT_SIZE);
        ASSERT_NE(block.get(), nullptr);
        block.HandOut(&rc);
        // HandOut passes ownership to rc.ulParam1 and leaves the holder empty, so the end of its
        // scope frees nothing and the block stays registered for the caller.
        EXPECT_EQ(block.get(), nullptr);
    }
    void *kept = reinterpret_cast<void *>(rc.ulParam1);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(FmTakeResultBlock(kept)) << "still registered for the caller's free";
    std::free(kept);
}

} // namespace
