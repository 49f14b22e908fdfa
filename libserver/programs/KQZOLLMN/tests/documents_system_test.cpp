// A client's document parts through the whole system of the test kit: the
// library client and the request daemon of the workstation, the library
// server's main program with its children, and the object server with its
// processors, staging area and volume, on SQLite and PostgreSQL. The part's
// bytes go from the daemon to the object server and back without passing
// through the library server; what the library's part rows say agrees with
// what the object server keeps (its object rows and staged files) after each
// commit, rollback, replace and discard; a processor killed in the middle of
// a store keeps nothing of it; and the storage values a client sets reach the
// part's object server, whose answer static query 10 reads back.
#include "syskit.h"
#include "syslibclient.h"

#include "kqzllcm.h"
#include "kqzllls.h"
#include "kqzllpart.h"
#include "kqzllsec.h"

#include "kqz/bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;
namespace part = kqz::ls::part;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

constexpr uint32_t kDocument = 1;
constexpr const char *kRep = "TIFF";
// LibStoreItemPart's kinds: a part the item does not have yet, and a replace.
constexpr uint16_t kNewPart = 0, kReplace = 2;
// LibRetrieveItemPart's kind that sends the part to the daemon.
constexpr uint16_t kToDaemon = 1;
// LibDiscardBlobs' kind that discards the item with every part.
constexpr uint16_t kDiscardItem = 6;
// The object server's processors kill themselves at a step of a store when
// the setting names it: once they have the order, before they fetch the part;
// or once they answered it, before the end of the transaction settles it.
constexpr const char *kStopSetting = "KQZLBSSTOPAT";
constexpr char kStoreUnpacked[] = "store-unpacked", kStoreReplied[] = "store-replied";

std::string Bytes(size_t n, int seed)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) % 251);
    return b;
}

std::string ReadWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DocumentsSystem : public SystemTest {
protected:
    // A session of the administrator.
    void Open(LibrarySession &c) { ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs(); }
    // Adds a new document item with part 1 holding the bytes, and the end of
    // the transaction; *id gets the item's id. Replies 1 to 3 answer them.
    static uint16_t AddNewDocument(LibrarySession &c, const std::string &bytes, std::string *id,
                                   uint16_t end = LC_END_COMMIT)
    {
        char newId[LIB_ITEMID_BUFFER] = {};
        if (const uint16_t rc = LibStoreItemOnly(c.s, nullptr, kDocument, newId); rc != 0)
            return rc;
        *id = newId;
        return AddPart(c, *id, bytes, end);
    }
    // Adds the store of part 1 of an item that has none, holding the bytes,
    // and the end of the transaction.
    static uint16_t AddPart(LibrarySession &c, const std::string &id, const std::string &bytes,
                            uint16_t end = LC_END_COMMIT)
    {
        char rep[9] = {};
        std::strcpy(rep, kRep);
        LSTELEMHANDLE *element = nullptr;
        APIRET got = 0;
        if (!bytes.empty() && !(element = c.Element(bytes, &got)))
            return static_cast<uint16_t>(got);
        if (const uint16_t rc =
                LibStoreItemPart(c.s, kNewPart, id.c_str(), rep, 1, static_cast<ULONG>(bytes.size()), element, nullptr);
            rc != 0)
            return rc;
        return LibEndTransaction(c.s, end);
    }
    // A committed new document: its id, empty when a step failed.
    std::string NewDocument(LibrarySession &c, const std::string &bytes)
    {
        std::string id;
        EXPECT_EQ(AddNewDocument(c, bytes, &id), 0);
        EXPECT_EQ(c.Send(), 0);
        const std::string problem =
            c.Answered(0, {ReplyCode::kConnect, ReplyCode::kStoreItem, ReplyCode::kStore, ReplyCode::kEndTrans});
        EXPECT_EQ(problem, "") << system_.Logs();
        return problem.empty() ? id : std::string();
    }
    // Adds a replace of the item's part 1 by the bytes (a client of the
    // library client holds no stamp to compare), and the end of the transaction.
    static uint16_t AddReplace(LibrarySession &c, const std::string &id, const std::string &bytes)
    {
        char rep[9] = {};
        std::strcpy(rep, kRep);
        APIRET got = 0;
        LSTELEMHANDLE *element = c.Element(bytes, &got);
        if (!element)
            return static_cast<uint16_t>(got);
        if (const uint16_t rc =
                LibStoreItemPart(c.s, kReplace, id.c_str(), rep, 1, static_cast<ULONG>(bytes.size()), element, nullptr);
            rc != 0)
            return rc;
        return LibEndTransaction(c.s, LC_END_COMMIT);
    }
    // The part retrieved to the daemon in a committed request: reply 1 of
    // the response, its bytes taken from the store into *bytes.
    ReplyCodes Retrieve(LibrarySession &c, const std::string &id, std::string *bytes, std::string *reply = nullptr)
    {
        char rep[9] = {};
        std::strcpy(rep, kRep);
        EXPECT_EQ(LibRetrieveItemPart(c.s, kToDaemon, id.c_str(), rep, 1, 0), 0);
        EXPECT_EQ(LibEndTransaction(c.s, LC_END_COMMIT), 0);
        EXPECT_EQ(c.Send(), 0);
        const ReplyCodes r = c.Reply(1);
        if (reply)
            *reply = c.ReplyBytes(1);
        bytes->clear();
        if (r.library == 0) {
            EXPECT_EQ(c.TakePart(id, kRep, 1, bytes), 0u);
        }
        (void)c.Free();
        return r;
    }
    static std::string Blob(const std::string &id)
    {
        char blob[45] = {};
        EXPECT_EQ(LLsGenerateBlobName(id.c_str(), kRep, 1, 0, blob), 0u);
        return blob;
    }
    // The item's part 1 rows in the library that also meet the condition.
    int64_t PartRows(const std::string &id, const std::string &condition = "1 = 1") const
    {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + id + "' AND REPTYPE = '" +
                                     kRep + "' AND PARTNUM = 1 AND " + condition);
    }
    int64_t ItemRows(const std::string &id) const
    {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS WHERE ITEMID = '" + id + "'");
    }
    // The object server's rows of the part (by its blob name) that meet the condition.
    int64_t ObjectRows(const std::string &id, const std::string &condition = "1 = 1") const
    {
        return system_.ObjectNumber("SELECT COUNT(*) FROM BASE_OBJECTS WHERE RTRIM(OBJ_OBJECTNAME) = '" + Blob(id) +
                                    "' AND " + condition);
    }
    // The object server's rows of every object whose name begins as the item's parts do.
    int64_t ObjectsOfItem(const std::string &id) const
    {
        return system_.ObjectNumber("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME LIKE '" +
                                    Blob(id).substr(0, part::kIdWidth) + "%'");
    }
    // How many files of the staging area hold exactly these bytes.
    size_t StagedCopies(const std::string &bytes) const
    {
        size_t n = 0;
        for (const std::string &f : system_.StagedFiles()) {
            std::error_code ec;
            if (fs::file_size(f, ec) == bytes.size() && ReadWhole(f) == bytes)
                ++n;
        }
        return n;
    }
    static std::string Stamp(const std::string &retrieveReply)
    {
        return retrieveReply.size() >= part::kRrChanged + part::kStampWidth
                   ? retrieveReply.substr(part::kRrChanged, part::kStampWidth)
                   : std::string();
    }
};

// A part stored in one session is kept by the object server as its row and
// a staged file of the same bytes, the library's row says the object server
// manages it, and a session of another client reads the same bytes back
// through its own daemon delivery.
TEST_P(DocumentsSystem, APartStoredInOneSessionIsReadBackInAnother)
{
    const std::string bytes = Bytes(50 * 1024, 1);
    std::string id;
    {
        LibrarySession a;
        ASSERT_NO_FATAL_FAILURE(Open(a));
        id = NewDocument(a, bytes);
        ASSERT_FALSE(id.empty());
    }
    EXPECT_EQ(PartRows(id, "PARTLEN = 51200 AND OBJSERVCODE = 1 AND SMSCOLLCODE = 1 AND PARTFLAGS = " +
                               std::to_string(part::kFlagManaged) + " AND PARTLOC = '" + part::kManaged + "'"),
              1);
    EXPECT_EQ(ObjectRows(id, "OBJ_SIZE = 51200 AND OBJ_COLLECTIONID = 1"), 1);
    EXPECT_EQ(StagedCopies(bytes), 1u);

    LibrarySession b;
    ASSERT_NO_FATAL_FAILURE(Open(b));
    std::string back, reply;
    const ReplyCodes r = Retrieve(b, id, &back, &reply);
    EXPECT_EQ(r.code, Wire(ReplyCode::kRetrieve));
    ASSERT_EQ(r.library, 0) << system_.Logs();
    EXPECT_TRUE(back == bytes) << "the part came back different: " << back.size() << " bytes";
    ASSERT_GE(reply.size(), part::kRrReplyLength);
    EXPECT_EQ(kqz::bytes::GetLe32(reinterpret_cast<const uint8_t *>(reply.data()) + part::kRrLength), 51200u);
}

// A unit of work that ends in a rollback takes its item and part with it:
// the object server is told, and keeps neither row nor staged file.
TEST_P(DocumentsSystem, ARolledBackStoreLeavesNeitherRowNorObject)
{
    LibrarySession c;
    ASSERT_NO_FATAL_FAILURE(Open(c));
    const std::string bytes = Bytes(1024, 2);
    std::string id;
    ASSERT_EQ(AddNewDocument(c, bytes, &id, LC_END_BACKOUT), 0);
    ASSERT_EQ(c.Send(), 0);
    EXPECT_EQ(c.Reply(1).library, LS_RC_BATCH_FAILED) << "undone with its unit";
    EXPECT_EQ(c.Reply(2).library, LS_RC_BATCH_FAILED);
    EXPECT_EQ(c.Reply(3).library, LS_RC_ROLLED_BACK);
    EXPECT_EQ(ItemRows(id), 0);
    EXPECT_EQ(PartRows(id), 0);
    EXPECT_EQ(ObjectsOfItem(id), 0);
    EXPECT_EQ(StagedCopies(bytes), 0u);
}

// A part stored without content is only catalogued: nothing goes to the
// object server and a retrieve is refused. Its first replace stores the
// content under the part's own name and clears the mark.
TEST_P(DocumentsSystem, APartWithoutContentIsFilledByItsFirstReplace)
{
    LibrarySession c;
    ASSERT_NO_FATAL_FAILURE(Open(c));
    const std::string id = NewDocument(c, "");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(PartRows(id, "PARTFLAGS = " + std::to_string(part::kFlagManaged | part::kFlagNoContent) +
                               " AND PARTLOC = '" + part::kManagedNoContent + "' AND OBJSERVCODE = 1"),
              1);
    EXPECT_EQ(ObjectsOfItem(id), 0);
    std::string back;
    EXPECT_EQ(Retrieve(c, id, &back).library, LS_RC_RT_NO_CONTENT);

    const std::string bytes = Bytes(1000, 3);
    ASSERT_EQ(AddReplace(c, id, bytes), 0);
    ASSERT_EQ(c.Send(), 0);
    EXPECT_EQ(c.Answered(1, {ReplyCode::kStore, ReplyCode::kEndTrans}), "") << system_.Logs();
    EXPECT_EQ(PartRows(id, "PARTLEN = 1000 AND PARTFLAGS = " + std::to_string(part::kFlagManaged) + " AND PARTLOC = '" +
                               part::kManaged + "'"),
              1);
    EXPECT_EQ(ObjectRows(id, "OBJ_SIZE = 1000"), 1);
    EXPECT_EQ(ObjectsOfItem(id), 1);
    ASSERT_EQ(Retrieve(c, id, &back).library, 0);
    EXPECT_TRUE(back == bytes);
}

// A replace puts the new content in place of the part's under its own name
// and leaves nothing else at the object server. Each change gets a stamp of
// its own from the one clock of the server, whichever child serves the
// session: a later change, by either client, always a later stamp.
TEST_P(DocumentsSystem, AReplaceTakesThePartsPlaceWithAStampFreshForTheWholeServer)
{
    LibrarySession a, b;
    ASSERT_NO_FATAL_FAILURE(Open(a));
    ASSERT_NO_FATAL_FAILURE(Open(b));
    const std::string id = NewDocument(a, Bytes(100, 4));
    ASSERT_FALSE(id.empty());
    std::string back, reply;
    ASSERT_EQ(Retrieve(b, id, &back, &reply).library, 0);
    std::string stamp = Stamp(reply);
    ASSERT_EQ(stamp.size(), part::kStampWidth);
    const struct {
        LibrarySession *replacer, *reader;
        size_t size;
    } rounds[] = {{&a, &b, 200}, {&a, &a, 300}, {&b, &a, 400}};
    int seed = 5;
    for (const auto &r : rounds) {
        SCOPED_TRACE(r.size);
        const std::string bytes = Bytes(r.size, seed++);
        ASSERT_EQ(AddReplace(*r.replacer, id, bytes), 0);
        ASSERT_EQ(r.replacer->Send(), 0);
        ASSERT_EQ(r.replacer->Answered(1, {ReplyCode::kStore, ReplyCode::kEndTrans}), "") << system_.Logs();
        EXPECT_EQ(PartRows(id, "PARTLEN = " + std::to_string(r.size) +
                                   " AND PARTFLAGS = " + std::to_string(part::kFlagManaged)),
                  1);
        EXPECT_EQ(ObjectRows(id, "OBJ_SIZE = " + std::to_string(r.size)), 1);
        EXPECT_EQ(ObjectsOfItem(id), 1) << "the temporary object is gone";
        EXPECT_EQ(StagedCopies(bytes), 1u);
        ASSERT_EQ(Retrieve(*r.reader, id, &back, &reply).library, 0);
        EXPECT_TRUE(back == bytes);
        EXPECT_LT(stamp, Stamp(reply));
        stamp = Stamp(reply);
    }
}

// Clients on as many processors as the library server has store and
// retrieve at once, each with its own sessions to the object server: every
// part is kept under its own name and each client gets its own bytes back.
class DocumentsAtOnce : public DocumentsSystem {
protected:
    static constexpr int kClients = 4;
    void SetUp() override
    {
        options_.processors = kClients;
        options_.objectProcessors = kClients;
        DocumentsSystem::SetUp();
    }
};

TEST_P(DocumentsAtOnce, ClientsOnEveryProcessorStoreAndRetrieveAtOnce)
{
    // Sessions are started one after another; they work side by side.
    std::vector<std::unique_ptr<LibrarySession>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<LibrarySession>());
        ASSERT_NO_FATAL_FAILURE(Open(*clients.back()));
    }
    std::vector<std::string> ids(kClients), problems(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            LibrarySession &c = *clients[static_cast<size_t>(i)];
            const std::string bytes = Bytes(20000 + 1000 * static_cast<size_t>(i), 10 + i);
            std::string id;
            if (AddNewDocument(c, bytes, &id) != 0 || c.Send() != 0) {
                problems[i] = "store not sent";
                return;
            }
            problems[i] =
                c.Answered(0, {ReplyCode::kConnect, ReplyCode::kStoreItem, ReplyCode::kStore, ReplyCode::kEndTrans});
            ids[i] = id;
            char rep[9] = {};
            std::strcpy(rep, kRep);
            std::string back;
            if (problems[i].empty() &&
                (LibRetrieveItemPart(c.s, kToDaemon, id.c_str(), rep, 1, 0) != 0 ||
                 LibEndTransaction(c.s, LC_END_COMMIT) != 0 || c.Send() != 0 ||
                 !(problems[i] = c.Answered(1, {ReplyCode::kRetrieve, ReplyCode::kEndTrans})).empty() ||
                 c.TakePart(id, kRep, 1, &back) != 0 || back != bytes))
                problems[i] += " not read back";
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(problems[i], "") << "client " << i;
        EXPECT_EQ(ObjectRows(ids[i], "OBJ_SIZE = " + std::to_string(20000 + 1000 * i)), 1) << "client " << i;
        EXPECT_EQ(PartRows(ids[i], "PARTFLAGS = " + std::to_string(part::kFlagManaged)), 1) << "client " << i;
    }
}

// A processor killed before it fetched the part fails the store at once with
// the partner's end; nothing of the part is kept anywhere. The item made
// before it in its request is told so; the end of the transaction behind them
// still runs and keeps that item, without the part. The same client session
// goes on: once the object server runs again, the store succeeds.
template <const char *Step>
class ProcessorKilledAt : public DocumentsSystem {
protected:
    void SetUp() override
    {
        options_.env.push_back({kStopSetting, Step});
        DocumentsSystem::SetUp();
    }
    // The item is kept without its part, of which neither catalogue nor
    // staging area keeps anything; once the object server runs again (its
    // processors no longer ending at the step), the same session stores the
    // part and reads it back.
    void NothingKeptAndStoredAgain(LibrarySession &c, const std::string &id, const std::string &bytes)
    {
        EXPECT_EQ(ItemRows(id), 1);
        EXPECT_EQ(PartRows(id), 0) << "the catalogue kept a part its server lost";
        EXPECT_EQ(ObjectsOfItem(id), 0);
        EXPECT_EQ(StagedCopies(bytes), 0u);
        std::string why;
        ASSERT_TRUE(system_.RestartObjectServer({}, &why)) << why;
        ASSERT_EQ(AddPart(c, id, bytes), 0);
        ASSERT_EQ(c.Send(), 0);
        EXPECT_EQ(c.Answered(1, {ReplyCode::kStore, ReplyCode::kEndTrans}), "") << system_.Logs();
        const std::string size = std::to_string(bytes.size());
        EXPECT_EQ(PartRows(id, "PARTLEN = " + size), 1);
        EXPECT_EQ(ObjectRows(id, "OBJ_SIZE = " + size), 1);
        std::string back;
        ASSERT_EQ(Retrieve(c, id, &back).library, 0);
        EXPECT_TRUE(back == bytes);
    }
};
using KilledBeforeTheFetch = ProcessorKilledAt<kStoreUnpacked>;
using KilledAfterTheAnswer = ProcessorKilledAt<kStoreReplied>;

TEST_P(KilledBeforeTheFetch, AProcessorKilledInTheMiddleOfAStoreKeepsNothingOfIt)
{
    LibrarySession c;
    ASSERT_NO_FATAL_FAILURE(Open(c));
    const std::string bytes = Bytes(8192, 8);
    std::string id;
    ASSERT_EQ(AddNewDocument(c, bytes, &id), 0);
    ASSERT_EQ(c.Send(), 0);
    EXPECT_EQ(c.Reply(1).library, LS_RC_BATCH_FAILED);
    EXPECT_EQ(c.Reply(2).code, Wire(ReplyCode::kStore));
    EXPECT_EQ(c.Reply(2).library, LS_RC_OS_RECEIVE);
    EXPECT_EQ(c.Reply(3).library, 0);
    ASSERT_NO_FATAL_FAILURE(NothingKeptAndStoredAgain(c, id, bytes));
}

// The object server hears of a commit only after the library committed: a
// processor that ends once it answered the store, before the end of the
// transaction reaches it, has lost the store with its session, so the
// library takes the new part's row back too and keeps the item; the end of
// the transaction says the server did not confirm (the orders of its batch
// are answered so), and the object server keeps nothing of the part. Once
// the object server runs again, the client stores the part anew.
TEST_P(KilledAfterTheAnswer, TheServerIsToldOfACommitAfterTheLibraryCommitted)
{
    LibrarySession c;
    ASSERT_NO_FATAL_FAILURE(Open(c));
    const std::string bytes = Bytes(512, 12);
    std::string id;
    ASSERT_EQ(AddNewDocument(c, bytes, &id), 0);
    ASSERT_EQ(c.Send(), 0);
    EXPECT_EQ(c.Reply(1).library, LS_RC_BATCH_FAILED);
    EXPECT_EQ(c.Reply(2).library, LS_RC_BATCH_FAILED);
    EXPECT_EQ(c.Reply(3).code, Wire(ReplyCode::kEndTrans));
    // Never answered as a clean end: the notice could not go to the ended
    // processor, or no answer came, as the end reached the library first.
    const int32_t end = c.Reply(3).library;
    EXPECT_TRUE(end == LS_RC_OS_SEND || end == LS_RC_OS_RECEIVE) << end;
    ASSERT_NO_FATAL_FAILURE(NothingKeptAndStoredAgain(c, id, bytes));
}

// A part's description is set and its item discarded with a tombstone in one
// unit of work: the object server deletes the part's object, and only the
// commit makes it final. After a rollback the item, its part row, the
// object's row and its staged file are all there; after the commit none of
// them is, and the library keeps the tombstone.
TEST_P(DocumentsSystem, ADiscardDeletesThePartAtItsServerOnlyWhenTheUnitCommits)
{
    LibrarySession c;
    ASSERT_NO_FATAL_FAILURE(Open(c));
    const std::string bytes = Bytes(2048, 9);
    const std::string id = NewDocument(c, bytes);
    ASSERT_FALSE(id.empty());
    char rep[9] = {};
    for (const uint16_t end : {LC_END_BACKOUT, LC_END_COMMIT}) {
        SCOPED_TRACE(end == LC_END_COMMIT ? "committed" : "rolled back");
        std::strcpy(rep, kRep);
        LibPartAttrRecord attrs{};
        attrs.fDescription = 1;
        std::strcpy(attrs.achDescription, "the only page");
        ASSERT_EQ(LibSetPartAttributes(c.s, 0, id.c_str(), rep, 1, 0, &attrs), 0);
        ASSERT_EQ(LibDiscardBlobs(c.s, kDiscardItem, 0, 1, id.c_str(), rep, 0, 0, 0), 0);
        ASSERT_EQ(LibEndTransaction(c.s, end), 0);
        ASSERT_EQ(c.Send(), 0);
        // The orders of a unit that ends in a rollback are answered as undone.
        const int32_t done = end == LC_END_COMMIT ? 0 : LS_RC_BATCH_FAILED;
        EXPECT_EQ(c.Reply(1).code, Wire(ReplyCode::kPartAttr));
        EXPECT_EQ(c.Reply(1).library, done);
        EXPECT_EQ(c.Reply(2).code, Wire(ReplyCode::kDiscard));
        EXPECT_EQ(c.Reply(2).library, done);
        const int64_t kept = end == LC_END_COMMIT ? 0 : 1;
        EXPECT_EQ(ItemRows(id), kept);
        EXPECT_EQ(PartRows(id), kept);
        EXPECT_EQ(ObjectsOfItem(id), kept) << "the server undoes the delete with the unit";
        EXPECT_EQ(StagedCopies(bytes), static_cast<size_t>(kept));
        EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTGRAVEYARD WHERE ITEMID = '" + id + "'"), 1 - kept);
    }
}

// Where a part lives: the storage values a client sets go to the part's
// object server, which keeps them with the object, and static query 10 reads
// the part's storage attributes back from that server's answer, in text and
// in binary rows. Repointing the part is the object servers' own patron's
// (the public patron may not) and tells no object server anything.
TEST_P(DocumentsSystem, StorageValuesReachThePartsServerAndQuery10ReadsThemBack)
{
    LibrarySession c;
    ASSERT_NO_FATAL_FAILURE(Open(c));
    const std::string id = NewDocument(c, Bytes(4000, 11));
    ASSERT_FALSE(id.empty());
    char rep[9] = {};
    std::strcpy(rep, kRep);
    LibSmsUpdateRecord values{};
    values.fManagementClass = 1;
    std::strcpy(values.achManagementClass, "MGCE");
    values.fStorageClass = 1;
    std::strcpy(values.achStorageClass, "ELSE");
    values.fRetention = 1;
    values.lRetention = 365;
    ASSERT_EQ(LibUpdateSMSInfo(c.s, id.c_str(), rep, 1, &values), 0);
    ASSERT_EQ(LibEndTransaction(c.s, LC_END_COMMIT), 0);
    ASSERT_EQ(c.Send(), 0);
    EXPECT_EQ(c.Answered(1, {ReplyCode::kUpdateSms, ReplyCode::kEndTrans}), "") << system_.Logs();
    EXPECT_EQ(ObjectRows(id, "OBJ_MGTCLASSID = 8 AND OBJ_STGCLASSID = 6 AND OBJ_RETENTION = 365"), 1);
    EXPECT_EQ(PartRows(id, "SMSCOLLCODE = 1"), 1) << "no new collection was asked for";

    // The rows' places of the static query's columns.
    struct Form {
        uint32_t fDec;
        size_t mgmt, storage, retention, objectName;
        std::string retentionText;
    };
    int32_t days = 365;
    const Form forms[] = {
        {1, 110, 118, 134, 251, "        365"},
        {0, 88, 96, 112, 204, std::string(reinterpret_cast<const char *>(&days), sizeof days)},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.fDec ? "text rows" : "binary rows");
        ASSERT_EQ(LibQueryPartObjectInfo(c.s, id.c_str(), rep, 1, f.fDec), 0);
        ASSERT_EQ(LibEndTransaction(c.s, LC_END_COMMIT), 0);
        ASSERT_EQ(c.Send(), 0);
        int32_t library = -1, sql = 0;
        uint16_t columns = 0, rowLength = 0, rows = 0;
        const void *cols = nullptr, *data = nullptr;
        ASSERT_EQ(
            LibGetQueryReplyInfo(c.response, 1, &library, &sql, 0, nullptr, &columns, &cols, &rowLength, &rows, &data),
            0);
        ASSERT_EQ(library, 0) << system_.Logs();
        ASSERT_EQ(rows, 1);
        ASSERT_GE(rowLength, f.objectName + 44);
        const std::string row(static_cast<const char *>(data), rowLength);
        EXPECT_EQ(row.substr(0, part::kIdWidth), id);
        EXPECT_EQ(row.substr(f.mgmt, 8), "MGCE    ");
        EXPECT_EQ(row.substr(f.storage, 8), "ELSE    ");
        EXPECT_EQ(row.substr(f.retention, f.retentionText.size()), f.retentionText);
        std::string name = Blob(id);
        name.resize(44, ' ');
        EXPECT_EQ(row.substr(f.objectName, 44), name);
    }

    // The object servers' own patron, as object servers log on.
    const std::string password = RandomText(8);
    kqz::ls::sec::PatronOrder patron =
        kqz::chkit::UserDefinition(kqz::chkit::kObjServerPatron, "LBOSPRIVS", password.c_str());
    patron.objServ = kObjEndpoint;
    patron.coll = kCollection;
    {
        BareClient admin;
        ASSERT_TRUE(admin.Open(kLibrary));
        std::vector<kqz::chkit::Reply> r;
        ASSERT_TRUE(admin.Exchange(
            kqz::chkit::Block({kqz::chkit::ConnectOrder(kAdmin, system_.adminPassword().c_str()),
                               kqz::ls::sec::EncodePatronOrder(patron), kqz::chkit::EndTransactionOrder('1')}),
            r));
        ASSERT_EQ(r.size(), 3u);
        ASSERT_EQ(r[1].rc, 0);
    }
    const struct {
        const char *patron;
        std::string password;
        int32_t rc;
    } repointers[] = {
        {LS_PUBLIC_PATRON, system_.publicPassword(), LS_RC_PRIV_MISSING},
        {kqz::chkit::kObjServerPatron, password, 0},
    };
    for (const auto &p : repointers) {
        SCOPED_TRACE(p.patron);
        LibrarySession as;
        ASSERT_EQ(as.Start(p.password.c_str(), p.patron), 0) << system_.Logs();
        ASSERT_EQ(LibUpdatePartLocation(as.s, Blob(id).c_str(), kObjEndpoint, kCollection), 0);
        ASSERT_EQ(LibEndTransaction(as.s, LC_END_COMMIT), 0);
        ASSERT_EQ(as.Send(), 0);
        EXPECT_EQ(as.Reply(1).code, Wire(ReplyCode::kUpdatePartLoc));
        EXPECT_EQ(as.Reply(1).library, p.rc);
        if (p.rc == 0) {
            // Not asked for the session's stamp, the reply names the server the part was on.
            const std::string reply = as.ReplyBytes(1);
            ASSERT_GE(reply.size(), 10u);
            EXPECT_EQ(kqz::bytes::GetLe16(reinterpret_cast<const uint8_t *>(reply.data()) + 8), 1);
        }
    }
    EXPECT_EQ(PartRows(id, "OBJSERVCODE = 1 AND SMSCOLLCODE = 1"), 1);
    EXPECT_EQ(ObjectRows(id, "OBJ_MGTCLASSID = 8"), 1) << "repointing asked the server nothing";
}

INSTANTIATE_TEST_SUITE_P(Backends, DocumentsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, DocumentsAtOnce, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, KilledBeforeTheFetch, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, KilledAfterTheAnswer, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
