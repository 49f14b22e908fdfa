// The fixture of the query tests: a library with the system classes and
// views, items, parts, descriptions, links, check-outs, work slips,
// suspensions and events, a reader patron whose access lists let it see some
// items and not others, the static-query order as a client sends it, and the
// reading of a query result that may go on across reply buffers.
#ifndef KQZ_QUERYFIXTURE_H
#define KQZ_QUERYFIXTURE_H

#include "kqzllqry.h"
#include "kqzllquery.h"
#include "kqzllreply.h"
#include "pipefixture.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kqz::querytest {

using namespace kqz::pipetest;

// A parameter value as the static-query order carries it.
struct Param {
    uint16_t type;
    std::string bytes;
};
inline Param Chr(const std::string &v)
{
    return {452, v};
}
inline Param Vch(const std::string &v)
{
    std::string b(2, '\0');
    const uint16_t n = static_cast<uint16_t>(v.size() + 2);
    std::memcpy(b.data(), &n, 2);
    return {448, b + v};
}
inline Param Sml(int16_t v)
{
    return {500, std::string(reinterpret_cast<const char *>(&v), 2)};
}
inline Param Int(int32_t v)
{
    return {496, std::string(reinterpret_cast<const char *>(&v), 4)};
}

// The static-query order (own form): the maximum rows, the result form, the
// privilege choice, the number and the parameters.
inline std::string StaticQueryOrder(int32_t number, const std::vector<Param> &params, int32_t maxRows = 100,
                                    char form = '0', char choice = '0')
{
    kqz::ls::query::StaticQuery q;
    q.orderNum = 0;
    q.number = number;
    q.maxRows = maxRows;
    q.form = form;
    q.privChoice = choice;
    for (const Param &p : params)
        q.params.push_back({p.type, p.bytes});
    return kqz::ls::query::EncodeStaticQuery(q);
}

struct Column {
    std::string name;
    uint16_t width = 0, type = 0;
};
// A query result as a client reads it.
struct Result {
    uint16_t code = 0;
    int32_t rc = -1, secondary = 0;
    uint32_t rows = 0; // the head's row count
    std::string text;
    std::vector<Column> columns;
    uint32_t rowWidth = 0;
    std::vector<std::string> row; // each row's bytes
    bool consistent = false;      // the lengths add up
    std::string bytes;            // the reply, own form
};

inline uint32_t U32(const std::string &b, std::size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline uint16_t U16(const std::string &b, std::size_t at)
{
    uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Reads the query reply at the start of `bytes` (a reply whose rows went on
// into further buffers joined to it).
inline Result ParseResult(const std::string &bytes)
{
    Result r;
    if (bytes.size() < sizeof(LS_QUERY_REPLY_HEAD))
        return r;
    const uint32_t length = U32(bytes, 0);
    r.bytes = bytes.substr(0, std::min<std::size_t>(length, bytes.size()));
    r.code = U16(bytes, 6);
    r.rc = static_cast<int32_t>(U32(bytes, 92));
    r.secondary = static_cast<int32_t>(U32(bytes, 96));
    r.rows = U32(bytes, 44);
    const uint32_t t = U16(bytes, 154);
    const kqz::ls::reply::QueryPlaces at0 = kqz::ls::reply::QueryPlacesOf(t, 0);
    if (t < 2 || at0.columnsAt > bytes.size())
        return r;
    r.text = bytes.substr(156, t - 2);
    const uint32_t n = U16(bytes, at0.countAt);
    const kqz::ls::reply::QueryPlaces at = kqz::ls::reply::QueryPlacesOf(t, n);
    if (at.rowsAt > bytes.size())
        return r;
    const bool text = bytes[153] == '1';
    for (uint32_t i = 0; i < n; ++i) {
        const std::size_t c = at.columnsAt + 24 * i;
        Column col{bytes.substr(c + 4, 18), U16(bytes, c + 2), U16(bytes, c + 22)};
        col.name.erase(col.name.find_last_not_of(' ') + 1);
        r.rowWidth += LLsColumnRowWidth(col.type, col.width, text);
        r.columns.push_back(col);
    }
    const uint32_t block = U32(bytes, at.rowBlockAt);
    if (block < 4 || at.rowsAt + (block - 4) + 2 > bytes.size())
        return r;
    const uint32_t count = r.rowWidth ? (block - 4) / r.rowWidth : 0;
    for (uint32_t i = 0; i < count; ++i)
        r.row.push_back(bytes.substr(at.rowsAt + i * r.rowWidth, r.rowWidth));
    r.consistent = at.rowsAt + (block - 4) + 2 == length && U16(bytes, at.rowsAt + block - 4) == 2 && count == r.rows &&
                   (r.rowWidth == 0 || (block - 4) % r.rowWidth == 0);
    return r;
}

// The first reply of a pipeline's reply buffers, its rows joined across buffers.
inline Result ReadResult(const LS_REPLY_BUFFER *list)
{
    std::string joined;
    for (uint32_t i = 1; i <= list[0].cbSize && i < LS_REPLY_BUFFER_ENTRIES; ++i) {
        const auto *b = static_cast<const char *>(list[i].pBuffer);
        const uint32_t from = i == 1 ? sizeof(ISOMSGHDR) : 0;
        if (list[i].cbSize > from)
            joined.append(b + from, list[i].cbSize - from);
    }
    return ParseResult(joined);
}

inline std::string Padded(const std::string &v, std::size_t w)
{
    return (v + std::string(w, ' ')).substr(0, w);
}

// Items of the library: id, name, access list.
constexpr const char *kDoc1 = "DOC1", *kDoc2 = "DOC2", *kHidden = "HIDDEN", *kBasket = "WB1";
constexpr int32_t kOpenAcl = 50, kClosedAcl = 77;
constexpr int16_t kReaderSet = 20;

class QueryLibrary : public ThroughPipeline<ConnectOrder> {
protected:
    void SetUp() override
    {
        ThroughPipeline<ConnectOrder>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AsFirstPatron();
        int32_t which = -1;
        ASSERT_EQ(LLsDefineSystemClasses(s, "ENU", 1, &which), 0u) << which;
        ASSERT_NO_FATAL_FAILURE(Populate());
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1")})[0].rc, 0);
        reader_ = std::make_unique<LS_SESSION_DATA>();
        *reader_ = *two;
        reader_->hIsoConnection = conn_;
        ASSERT_EQ(Order(reader_.get(), Connect("READER", "reader", "W7")), 0u);
    }
    void Exec(const std::string &sql) { ASSERT_EQ(LdbExecuteImmediate(sql.c_str()), 0) << sql; }
    void Item(const char *id, const char *name, int32_t acl, const char *container = "Top Folder")
    {
        ASSERT_EQ(LdbInsertItems(s, id, container, 1, 1, 0, acl, 0, 0, nullptr, nullptr, "2026-01-01-00.00.00.000000",
                                 0, 0x12, name),
                  0)
            << id;
    }
    void Populate()
    {
        // The reader may run the item queries; its access lists decide which items it sees.
        ASSERT_EQ(InsertPrivDef(s, kReaderSet, {135, 143, 145, 146, 147, 149, 142, 141, 152, 153, 127}, "READER", "r"),
                  0);
        ASSERT_EQ(LdbInsertPatrons(s, 7, "READER", Enciphered("reader").c_str(), 0, kReaderSet, 0, 0, 0, 0, 1, 1, 0,
                                   "9999-12-31"),
                  0);
        ASSERT_EQ(LdbInsertNewACLCode(s, kOpenAcl, "OPENACL"), 0);
        ASSERT_EQ(LdbInsertNewACLRecord(s, kOpenAcl, 7, 3, kReaderSet), 0);
        ASSERT_EQ(LdbInsertNewACLCode(s, kClosedAcl, "CLOSEDACL"), 0);
        ASSERT_NO_FATAL_FAILURE(Item(kDoc1, "doc1", kOpenAcl));
        ASSERT_NO_FATAL_FAILURE(Item(kDoc2, "doc2", kOpenAcl));
        ASSERT_NO_FATAL_FAILURE(Item(kHidden, "hidden", kClosedAcl));
        ASSERT_NO_FATAL_FAILURE(Item(kBasket, "basket", kOpenAcl));
        for (const char *id : {"WI1", "WI2", "WI3", "WI4"})
            ASSERT_NO_FATAL_FAILURE(Item(id, id, kOpenAcl));
        ASSERT_EQ(LdbInsertDescriptions(s, kDoc1, 1, "the first description"), 0);
        ASSERT_NO_FATAL_FAILURE(
            Exec("INSERT INTO QDTPARTS (ITEMID, REPTYPE, PARTNUM, PARTLEN, VERSIONNUM, CREATED, CHANGED, OBJSERVCODE, "
                 "SMSCOLLCODE, PARTFLAGS, CONTENTCLASS, PARTLOC, AFFILIATIONS, PARTSEQNUMBER, PARTDESCR) VALUES "
                 "('DOC1', 'TIFF', 1, -5, 3, '2026-01-01-00.00.00.000000', '2026-01-02-00.00.00.000000', 0, 0, 0, "
                 "7, 'here', 0, 1, 'a part')"));
        ASSERT_NO_FATAL_FAILURE(
            Exec("INSERT INTO QDTLINKS (PARENTITEMID, CHILDITEMID, LINKITEMID, LINKKIND, CHANGED, PARENTLOC, CHILDLOC) "
                 "VALUES ('DOC1', 'DOC2', 'L1', 1, '2026-01-01-00.00.00.000000', 'p', 'c'), "
                 "('DOC1', 'HIDDEN', 'L2', 1, '2026-01-01-00.00.00.000000', 'p', 'c')"));
        // Check-outs of three days.
        for (const auto &[id, who, day] :
             {std::tuple{kDoc1, "KQZADMIN", "2026-02-01"}, std::tuple{kDoc2, "READER", "2026-02-02"},
              std::tuple{kHidden, "READER", "2026-02-05"}})
            ASSERT_NO_FATAL_FAILURE(
                Exec(std::string("INSERT INTO QDTCHECKEDOUT (ITEMID, USERNAME, GROUPID, CREATED, EXPIRES) VALUES ('") +
                     id + "', '" + who + "', 'G1', '" + day + "-00.00.00.000000', '2099-01-01-00.00.00.000000')"));
        // Events of two items and two codes.
        for (const auto &[id, code, day] : {std::tuple{kDoc1, 10, "2026-03-01"}, std::tuple{kDoc2, 10, "2026-03-02"},
                                            std::tuple{kDoc2, 20, "2026-03-03"}})
            ASSERT_NO_FATAL_FAILURE(Exec(
                std::string("INSERT INTO QDTEVENTS (SESSIONTS, EVENTCODE, CREATED, USERID, ITEMID, REPTYPE, PARTNUM, "
                            "VERSIONNUM, UNITOFMEASR, MEASURE, LOCATION, EVENTDATA) VALUES "
                            "('2026-03-01-00.00.00.000000', ") +
                std::to_string(code) + ", '" + day + "-00.00.00.000000', 1, '" + id +
                "', 'TIFF', 1, 0, 0, 0, 'l', 'd')"));
        // The work basket's items.
        for (int i = 1; i <= 4; ++i)
            ASSERT_NO_FATAL_FAILURE(
                Exec("INSERT INTO QDTWIPITEMS (WORKFLOWID, WORKBASKETID, WORKBASKETORDER, WIPSTATUS, WIPFLAG, ITEMID, "
                     "INDEXCLASSCODE, BASEPRIORITY, CURRENTPRIORITY, ITEMSTATUS, ENTEREDWB, ENTEREDWF) VALUES "
                     "('WF1', 'WB1', " +
                     std::to_string(i) + ", 0, 0, 'WI" + std::to_string(i) +
                     "', 0, 1, 1, 0, '2026-01-01-00.00.00.000000', '2026-01-01-00.00.00.000000')"));
        ASSERT_NO_FATAL_FAILURE(
            Exec("INSERT INTO QDTWIPSUSPITEMS (ITEMID, INDEXCLASSCODE, SUSPENSIONTYPE, RELEASETYPE, AWAITINGCLASSCODE, "
                 "NEXTWBID, ENTEREDSUSPEND, EXPIRES) VALUES ('DOC2', 1, 1, 1, 2, 'WB1', "
                 "'2026-01-01-00.00.00.000000', '2099-01-01-00.00.00.000000')"));
    }
    // One static query through the pipeline as the session (the administrator by default).
    Result Query(const std::string &order, LS_SESSION_DATA *as = nullptr)
    {
        FreeReplies(conn_, list_);
        body_ = Block({order});
        EXPECT_EQ(LLsProcessOrder(as ? as : s, body_.data(), static_cast<uint32_t>(body_.size()), list_), 0u);
        return ReadResult(list_);
    }
    std::unique_ptr<LS_SESSION_DATA> reader_;
};

} // namespace kqz::querytest

#endif
