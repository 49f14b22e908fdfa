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

constexpr int kDynamicQueryPriv = 126;

class DynamicQueryPipeline : public QueryLibrary {
protected:
    void SetUp() override
    {
        QueryLibrary::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        s->control.fAllowDynQuery = reader_->control.fAllowDynQuery = 1;
    }
    // The reader's set and own privileges with the dynamic query's privilege too.
    void ReaderMayQuery()
    {
        Exec("DELETE FROM QDTPRIVILEGES WHERE PRIVCODE = " + std::to_string(kReaderSet));
        ASSERT_EQ(InsertPrivDef(s, kReaderSet,
                                {135, 143, 145, 146, 147, 149, 142, 141, 152, 153, 127, kDynamicQueryPriv}, "READER",
                                "r"),
                  0);
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
        Grant(reader_->patron.abPrivileges, {kDynamicQueryPriv});
    }
    static std::vector<std::string> Ids(const Result &r)
    {
        std::vector<std::string> ids;
        for (const std::string &row : r.row) {
            std::string v = row.substr(0, 16);
            v.erase(v.find_last_not_of(' ') + 1);
            ids.push_back(v);
        }
        return ids;
    }
};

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
    EXPECT_EQ(Query(QueryOrder("SELECT ITEMID FROM QDTITEMS WHERE ITEMID = 'DOC1'")).rows, 1u);
    s->control.fAllowDynQuery = 0;
    r = Query(QueryOrder(kItemsText));
    EXPECT_EQ(r.rc, LS_RC_QRY_DYN_OFF);
    EXPECT_TRUE(r.row.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, DynamicQueryPipeline, KQZ_DB_BACKENDS, BackendName);

} // namespace
