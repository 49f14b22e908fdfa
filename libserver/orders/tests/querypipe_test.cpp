// The query order through the pipeline over the populated query library: what a
// client reads with a query it writes, and that an item its patron may not see
// never shows, whoever asks.
#include "kqzllqx.h"
#include "queryfixture.h"
#include "queryrun.h"

#include <string>
#include <vector>

namespace {

using namespace kqz::querytest;

// Runs query orders from the administrator's session s and the limited session reader_, and
// compares the code, return code, text, columns and rows read back. SetUp turns the dynamic query
// on in both sessions, so the reader starts out lacking just the privilege, which ReaderMayQuery
// then adds. The first two tests go through Query. The last one also builds request blocks itself,
// because it has to check conversion and processing as separate steps. A refusal is expected as a
// well-formed reply with a return code and no rows, not as a failed call.
constexpr int kDynamicQueryPriv = 126;

class DynamicQueryPipeline : public QueryLibrary {
protected:
    void SetUp() override
    {
        QueryLibrary::SetUp();
        // A skip or fatal failure in the base SetUp merely returns from that function, so it is
        // tested here before s and reader_ are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Each session has its own control data, so the switch is set in both;
        // RefusalsAnswerThroughThePipeline later clears it in s alone.
        s->control.fAllowDynQuery = reader_->control.fAllowDynQuery = 1;
    }
    // The reader's set and own privileges with the dynamic query's privilege too.
    void ReaderMayQuery()
    {
        // The set is replaced as a whole: its old row goes first, then the same code is inserted
        // with the longer list.
        Exec("DELETE FROM QDTPRIVILEGES WHERE PRIVCODE = " + std::to_string(kReaderSet));
        ASSERT_EQ(InsertPrivDef(s, kReaderSet,
                                {135, 143, 145, 146, 147, 149, 142, 141, 152, 153, 127, kDynamicQueryPriv}, "READER",
                                "r"),
                  0);
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
        // The stored set and the privileges held in the open session are separate copies, so the
        // new privilege is added to both.
        Grant(reader_->patron.abPrivileges, {kDynamicQueryPriv});
    }
    static std::vector<std::string> Ids(const Result &r)
    {
        std::vector<std::string> ids;
        for (const std::string &row : r.row) {
            // The query must select ITEMID first, because the id is taken from the row's first 16
            // bytes. DOC1 followed by twelve blanks becomes DOC1; a field of blanks becomes empty,
            // since npos + 1 is 0.
            std::string v = row.substr(0, 16);
            v.erase(v.find_last_not_of(' ') + 1);
            ids.push_back(v);
        }
        return ids;
    }
};

// The ORDER BY matters: the tests compare the ids as vectors, in sequence.
const std::string kItemsText = "SELECT ITEMID, ITEMNAME FROM QDTITEMS WHERE ITEMID LIKE 'DOC%' OR ITEMID = 'HIDDEN' "
                               "ORDER BY ITEMID";

TEST_P(DynamicQueryPipeline, ItemsThePatronMayNotSeeNeverShow)
{
    Result r = Query(QueryOrder(kItemsText));
    EXPECT_EQ(r.code, kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery));
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.consistent);
    EXPECT_EQ(r.text, kItemsText);
    EXPECT_EQ(Ids(r), (std::vector<std::string>{kDoc1, kDoc2, kHidden})) << "the administrator sees every item";

    // Without the privilege the order is refused, with an empty result.
    r = Query(QueryOrder(kItemsText), reader_.get());
    EXPECT_NE(r.rc, 0);
    EXPECT_TRUE(r.row.empty());
    EXPECT_TRUE(r.columns.empty());

    ASSERT_NO_FATAL_FAILURE(ReaderMayQuery());
    r = Query(QueryOrder(kItemsText), reader_.get());
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.consistent);
    EXPECT_EQ(Ids(r), (std::vector<std::string>{kDoc1, kDoc2}));
    // Three items match the text, yet the count says 2, so the number of rows does not give the
    // hidden item away either.
    EXPECT_EQ(r.rows, 2u);
    // Rows without an item id are not items: they all come.
    r = Query(QueryOrder("SELECT ACCESSLISTCODE FROM QDTACCESSCODES ORDER BY ACCESSLISTCODE"), reader_.get());
    EXPECT_EQ(r.rc, 0);
    EXPECT_GE(r.rows, 2u);
}

TEST_P(DynamicQueryPipeline, RefusalsAnswerThroughThePipeline)
{
    Result r = Query(QueryOrder("DELETE FROM QDTITEMS WHERE ITEMID = 'DOC1'"));
    EXPECT_EQ(r.rc, LS_RC_QRY_DYN_NOT_SQL);
    EXPECT_TRUE(r.consistent);
    // The item named in the refused DELETE is still there.
    EXPECT_EQ(Query(QueryOrder("SELECT ITEMID FROM QDTITEMS WHERE ITEMID = 'DOC1'")).rows, 1u);
    s->control.fAllowDynQuery = 0;
    r = Query(QueryOrder(kItemsText));
    EXPECT_EQ(r.rc, LS_RC_QRY_DYN_OFF);
    EXPECT_TRUE(r.row.empty());
}

// A malformed query order, as the child converts and runs a request block:
// the conversion keeps it framed, it is answered with the code of a malformed
// order, and the session serves the next request.
TEST_P(DynamicQueryPipeline, MalformedQueryOrdersAreAnsweredAndTheSessionServesOn)
{
    // Rewrites the header with the string's real size and the order code already at byte 6. A
    // shortened or lengthened order thus has a correct outer length, and what is wrong lies inside
    // it.
    const auto reframed = [](std::string o) {
        LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 1, kqz::field::Get16(o.data() + 6));
        return o;
    };
    // Overwrites one 16-bit word and leaves the size alone, so these orders need no new header.
    const auto word = [](std::string o, std::size_t at, uint16_t v) {
        kqz::field::Put16(reinterpret_cast<uint8_t *>(o.data()) + at, v);
        return o;
    };
    const auto cut = [&](std::string o, std::size_t n) { return reframed(o.substr(0, o.size() - n)); };
    const std::string query = QueryOrder(kItemsText);
    // Three values travel with this order, so a parameter count of 4 claims just one too many.
    const std::string statq = StaticQueryOrder(13, {Chr("ENU"), Sml(1), Sml(2)});
    const std::string search = SearchOrder({{LS_EXPR_EQ, 1, 452, "abc"}});
    // Offsets from the start of the order; the two 22s belong to different kinds of order. The
    // query text has 99 characters, so a length word of 400 runs past the end, 20 stops inside the
    // text, and 1 is less than the word itself takes.
    constexpr std::size_t kTextWord = 22, kParamCount = 27, kNodeCount = 22;
    const struct Case {
        const char *name;
        std::string order;
    } cases[] = {
        {"query text without its terminating byte", cut(query, 1)},
        {"query text with a second terminating byte", reframed(query + std::string(1, '\0'))},
        {"query text length word past the order", word(query, kTextWord, 400)},
        {"query text length word short of the text", word(query, kTextWord, 20)},
        {"query text length word below its own length", word(query, kTextWord, 1)},
        {"query order cut inside its text", cut(query, 30)},
        {"query order of its header only", cut(query, query.size() - 10)},
        {"static query parameters past the order", word(statq, kParamCount, 20000)},
        {"static query parameters beyond the values", word(statq, kParamCount, 4)},
        {"static query value cut short", cut(statq, 1)},
        {"static query with a byte too many", reframed(statq + "x")},
        {"search nodes past the order", word(search, kNodeCount, 9000)},
        {"search with more nodes than a tree may have", word(search, kNodeCount, LS_EXPR_MAX_NODES + 1)},
        {"search value cut short", cut(search, 1)},
        {"search with a byte too many", reframed(search + "x")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LS_ORDER_HEADER h;
        LsReadOrderHeader(c.order.data(), &h);
        // Each kind of order is answered with its own reply code, even when refused; whatever is
        // neither a static query nor a view search here is a dynamic query.
        const uint16_t replyCode = h.usCode == kqz::ls::Wire(kqz::ls::OrderCode::kStaticQuery)
                                       ? kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery)
                                   : h.usCode == kqz::ls::Wire(kqz::ls::OrderCode::kViewSearch)
                                       ? kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch)
                                       : kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery);
        // list_ is used again in each turn, so what it holds is released before the next order
        // fills it.
        FreeReplies(conn_, list_);
        body_ = Block({c.order});
        // The conversion of the block must not fail: that would end the session.
        ASSERT_EQ(LLsUnpackSingleMsg(s, nullptr, static_cast<uint32_t>(body_.size()), body_.data(), body_.data()), 0u);
        // Processing returns 0 although the order is refused: the refusal travels in the reply, as
        // LS_RC_BAD_LENGTHS.
        ASSERT_EQ(LLsProcessOrder(s, body_.data(), static_cast<uint32_t>(body_.size()), list_), 0u);
        const Result refused = ReadResult(list_);
        EXPECT_EQ(refused.code, replyCode);
        EXPECT_EQ(refused.rc, LS_RC_BAD_LENGTHS);
        EXPECT_TRUE(refused.consistent);
        EXPECT_TRUE(refused.row.empty());
        // The session serves the next request.
        const Result next = Query(query);
        EXPECT_EQ(next.rc, 0);
        EXPECT_EQ(Ids(next), (std::vector<std::string>{kDoc1, kDoc2, kHidden}));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DynamicQueryPipeline, KQZ_DB_BACKENDS, BackendName);

} // namespace
