// Check-out and check-in over a fresh library database: the order's bounds,
// items already held by the patron or by another, folder trees up to the
// list's size, every check-in mode, and the doomed unit of work through the
// pipeline.
#include "itemfixture.h"
#include "kqzlldoc.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::pipetest;
namespace doc = kqz::ls::doc;

constexpr const char *kLater = "2099-01-01-00.00.00.000000";
constexpr const char *kPast = "2001-01-01-00.00.00.000000";

int32_t AddItem(const std::string &id, const std::string &container = "Top Folder")
{
    return LdbInsertItems(nullptr, id.c_str(), container.c_str(), 1, 1, 0, 1, 0, 0, nullptr, nullptr, kPast, 0, 0,
                          id.c_str());
}

std::string Padded(const std::string &v, std::size_t w)
{
    return (v + std::string(w, ' ')).substr(0, w);
}

// A blank-padded field without its trailing blanks.
std::string Trimmed(const char *p, std::size_t w)
{
    std::string v(p, strnlen(p, w));
    v.erase(v.find_last_not_of(' ') + 1);
    return v;
}

std::string Holder(const char *id)
{
    char user[26], expires[26];
    const int32_t rc = LdbSelectCheckedout2(nullptr, id, user, expires);
    return rc == 0 ? Trimmed(user, 26) : rc == kNotFound ? "none" : "error";
}

std::string Expiry(const char *id)
{
    char user[26], expires[26];
    return LdbSelectCheckedout2(nullptr, id, user, expires) == 0 ? std::string(expires, 26) : "none";
}

class CheckOrders : public ItemOrders {
protected:
    void SetUp() override
    {
        ItemOrders::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        s->control.lCheckoutMin = 2;
        s->control.lCheckoutMax = 48;
        for (const char *id : {"DOC1", "DOC2", "DOC3"})
            ASSERT_EQ(AddItem(id), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    // Runs a check order and reads its list; the reply's length, code and
    // fields must agree with each other whatever the outcome.
    APIRET Order(const doc::Check &v)
    {
        std::memset(out_, 0xEE, sizeof out_);
        void *end = nullptr;
        const auto entry = v.checkin ? LLsProcessCheckinOrder : LLsProcessCheckoutOrder;
        const APIRET rc = entry(s, doc::EncodeCheck(v).data(), out_, &end);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(out_), rc);
        LS_ORDER_HEADER h;
        LsReadOrderHeader(out_, &h);
        EXPECT_EQ(end, out_ + h.ulLength);
        EXPECT_EQ(h.usCode, kqz::ls::Wire(v.checkin ? kqz::ls::ReplyCode::kCheckin : kqz::ls::ReplyCode::kCheckout));
        EXPECT_TRUE(doc::DecodeCheckList(out_, h.ulLength, held_));
        length_ = h.ulLength;
        return rc;
    }
    static doc::Check Out(const std::string &item, int32_t hours = 8, char contents = '0')
    {
        doc::Check v;
        v.item = item;
        v.second = "GROUP1";
        v.hours = hours;
        v.contents = contents;
        return v;
    }
    static doc::Check In(char mode, const std::string &second = "")
    {
        doc::Check v;
        v.checkin = true;
        v.mode = mode;
        v.second = second;
        return v;
    }
    int32_t Rows() const { return kqz::ls::reply::RowCount(out_); }
    // A folder with n items of its own, committed.
    void Folder(const std::string &id, int n, const std::string &prefix)
    {
        ASSERT_EQ(AddItem(id), 0);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(AddItem(prefix + std::to_string(i), id), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    uint8_t out_[doc::CheckReplyLength(doc::kCkMaxEntries) + 64];
    std::vector<doc::Held> held_;
    uint32_t length_ = 0;
};

TEST_P(CheckOrders, HoursAndGroupAreCheckedBeforeAnyRow)
{
    struct Case {
        int32_t hours;
        const char *group;
        APIRET rc;
    } cases[] = {
        {2, "G", 0},                            // the control row's minimum
        {48, "G", 0},                           // and maximum are accepted
        {1, "G", LS_RC_CO_HOURS_LOW},           //
        {49, "G", LS_RC_CO_HOURS_HIGH},         //
        {8, "Top Folder", LS_RC_CO_TOP_GROUP},  //
        {-5, "Top Folder", LS_RC_CO_HOURS_LOW}, // hours first
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.hours) + " " + c.group);
        doc::Check v = Out("DOC1", c.hours);
        v.second = c.group;
        ASSERT_EQ(Order(v), c.rc);
        EXPECT_EQ(Holder("DOC1"), c.rc == 0 ? "KQZADMIN" : "none");
        EXPECT_EQ(Rows(), c.rc == 0 ? 1 : 0);
        EXPECT_EQ(length_, doc::CheckReplyLength(0));
        ASSERT_EQ(LdbRollback(), 0);
    }
    // The expiry is whole seconds from now.
    ASSERT_EQ(Order(Out("DOC1", 2)), 0u);
    EXPECT_EQ(Expiry("DOC1").substr(19), ".000000");
    EXPECT_GT(Expiry("DOC1"), kPast);
}

TEST_P(CheckOrders, ItemsAlreadyHeld)
{
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC1", "KQZADMIN", "OLD", kLater), 0);
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC2", "BERT", "OLD", kLater), 0);
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC3", "BERT", "OLD", kPast), 0);
    ASSERT_EQ(LdbCommit(), 0);

    // Held by the patron itself: listed under its own name, no row counted.
    ASSERT_EQ(Order(Out("DOC1")), 0u);
    EXPECT_EQ(Rows(), 0);
    ASSERT_EQ(held_.size(), 1u);
    EXPECT_EQ(held_[0].item, Padded("DOC1", 16));
    EXPECT_EQ(held_[0].patron, Padded("KQZADMIN", 26));
    EXPECT_EQ(Expiry("DOC1"), kLater);
    EXPECT_EQ(+s->fRollbackPending, 0);

    // Another patron's expired check-out gives way.
    ASSERT_EQ(Order(Out("DOC3")), 0u);
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(held_.empty());
    EXPECT_EQ(Holder("DOC3"), "KQZADMIN");

    // Another patron's live one refuses the order and dooms the unit of work.
    ASSERT_EQ(Order(Out("DOC2")), LS_RC_CO_HELD);
    EXPECT_EQ(Rows(), 0);
    ASSERT_EQ(held_.size(), 1u);
    EXPECT_EQ(held_[0].patron, Padded("BERT", 26));
    EXPECT_EQ(Holder("DOC2"), "BERT");
    EXPECT_EQ(+s->fRollbackPending, 1);

    // An item that does not exist, whether or not its stamp is to be refreshed.
    for (char ref : {'0', '1'}) {
        doc::Check v = Out("NOSUCH");
        v.itemRef = ref;
        EXPECT_EQ(Order(v), LS_RC_CO_NO_ITEM) << ref;
        EXPECT_EQ(Rows(), 0);
        ASSERT_EQ(LdbRollback(), 0);
    }
}

// A check-out lasts through the second it expires in.
TEST(CheckoutExpiry, HoldsUpToAndIncludingItsLastSecond)
{
    struct Case {
        int64_t expires, now;
        bool holds;
    } cases[] = {{100, 100, true}, {101, 100, true}, {99, 100, false}};
    for (const Case &c : cases)
        EXPECT_EQ(doc::CheckoutHolds(c.expires, c.now), c.holds) << c.expires << " " << c.now;
}

TEST_P(CheckOrders, AFolderTreeUpToTheListsSize)
{
    // 203 members: 100 in the folder, 103 in a subfolder of it (which is one of the 100).
    ASSERT_NO_FATAL_FAILURE(Folder("BIG", 99, "M"));
    ASSERT_EQ(AddItem("SUB", "BIG"), 0);
    for (int i = 0; i < 103; ++i)
        ASSERT_EQ(AddItem("S" + std::to_string(i), "SUB"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Order(Out("BIG", 8, '1')), 0u);
    EXPECT_EQ(Rows(), 204);
    EXPECT_EQ(Holder("S102"), "KQZADMIN");
    ASSERT_EQ(LdbRollback(), 0);

    // One more member: refused before any row is written.
    ASSERT_EQ(AddItem("S103", "SUB"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Order(Out("BIG", 8, '1')), LS_RC_TREE_FULL);
    EXPECT_EQ(Rows(), 0);
    for (const char *id : {"BIG", "M0", "SUB", "S0"})
        EXPECT_EQ(Holder(id), "none") << id;
    // Without the contents flag the folder alone is checked out.
    ASSERT_EQ(Order(Out("BIG")), 0u);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Holder("M0"), "none");
}

TEST_P(CheckOrders, TheListingGoesLevelByLevelWithinAFolder)
{
    ASSERT_NO_FATAL_FAILURE(Folder("F", 0, ""));
    for (auto [id, in] : {std::pair{"A", "F"}, std::pair{"B", "F"}, std::pair{"A1", "A"}, std::pair{"A2", "A"},
                          std::pair{"A11", "A1"}, std::pair{"B1", "B"}})
        ASSERT_EQ(AddItem(id, in), 0);
    ASSERT_EQ(LdbCommit(), 0);
    std::vector<char> list(16 * 10);
    uint32_t n = 99;
    int32_t sql = -1;
    ASSERT_EQ(LLsListFolderTree(s, Padded("F", 16).c_str(), list.data(), 10, 0, &n, &sql), 0u);
    std::string got;
    for (uint32_t i = 0; i < n; ++i)
        got += Trimmed(list.data() + 16 * i, 16) + " ";
    EXPECT_EQ(got, "A B A1 A2 A11 B1 ");
    EXPECT_EQ(LLsListFolderTree(s, Padded("F", 16).c_str(), list.data(), 5, 0, &n, &sql), LS_RC_TREE_FULL);
    EXPECT_EQ(LLsListFolderTree(s, Padded("F", 16).c_str(), list.data(), 10, 1, &n, &sql), LS_RC_TREE_FLAG);
    // A full listing leaves no cursor behind: the next one starts afresh.
    ASSERT_EQ(LLsListFolderTree(s, Padded("A", 16).c_str(), list.data(), 10, 0, &n, &sql), 0u);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(Trimmed(list.data(), 16), "A1");
}

TEST_P(CheckOrders, TheListOfHeldItemsHasRoomForFortySeven)
{
    // The folder and 46 members held already: 47 entries, 2128 bytes.
    ASSERT_NO_FATAL_FAILURE(Folder("F47", 46, "H"));
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "F47", "KQZADMIN", "G", kLater), 0);
    for (int i = 0; i < 46; ++i)
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', ("H" + std::to_string(i)).c_str(), "KQZADMIN", "G", kLater), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Order(Out("F47", 8, '1')), 0u);
    EXPECT_EQ(held_.size(), 47u);
    EXPECT_EQ(length_, 2128u);
    EXPECT_EQ(Rows(), 0);

    // One more held member and one not yet held: refused rather than cut,
    // and the free one is not checked out.
    ASSERT_EQ(AddItem("H46", "F47"), 0);
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "H46", "KQZADMIN", "G", kLater), 0);
    ASSERT_EQ(AddItem("H47", "F47"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Order(Out("F47", 8, '1')), LS_RC_TREE_FULL);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(held_.size(), 47u);
    EXPECT_EQ(Holder("H47"), "none");
}

TEST_P(CheckOrders, CheckInByMode)
{
    struct Case {
        const char *name;
        char mode;
        const char *second;
        APIRET rc;
        int32_t rows;
        const char *listed; // "item/patron" of the one list entry, or none
        const char *left[3];
    } cases[] = {
        {"all of mine", '0', "", 0, 2, nullptr, {"none", "none", "BERT"}},
        {"my group", '1', "G1", 0, 1, nullptr, {"none", "KQZADMIN", "BERT"}},
        {"a group of none", '1', "G9", LS_RC_CI_NONE_IN_GROUP, 0, nullptr, {"KQZADMIN", "KQZADMIN", "BERT"}},
        {"my item", '2', "DOC2", 0, 1, nullptr, {"KQZADMIN", "none", "BERT"}},
        {"another's item", '2', "DOC3", LS_RC_CO_HELD, 0, "DOC3/BERT", {"KQZADMIN", "KQZADMIN", "BERT"}},
        {"an item of none", '2', "DOC9", LS_RC_CI_NONE_FOR_ITEM, 0, "DOC9/", {"KQZADMIN", "KQZADMIN", "BERT"}},
        {"any holder's", '3', "DOC3", 0, 1, nullptr, {"KQZADMIN", "KQZADMIN", "none"}},
        {"any holder's, none", '3', "DOC9", LS_RC_CI_NONE_FOR_ITEM, 0, nullptr, {"KQZADMIN", "KQZADMIN", "BERT"}},
        {"unknown mode", '7', "DOC1", LS_RC_DEF_ACTION, 0, nullptr, {"KQZADMIN", "KQZADMIN", "BERT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC1", "KQZADMIN", "G1", kLater), 0);
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC2", "KQZADMIN", "G2", kLater), 0);
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC3", "BERT", "G1", kLater), 0);
        s->fRollbackPending = 0;
        ASSERT_EQ(Order(In(c.mode, c.second)), c.rc);
        EXPECT_EQ(Rows(), c.rows);
        if (c.listed) {
            ASSERT_EQ(held_.size(), 1u);
            const std::string l = c.listed;
            const std::size_t slash = l.find('/');
            EXPECT_EQ(held_[0].item, Padded(l.substr(0, slash), 16));
            EXPECT_EQ(held_[0].patron, Padded(l.substr(slash + 1), 26));
        } else {
            EXPECT_TRUE(held_.empty());
        }
        const bool dooms = c.rc != 0 && c.rc != LS_RC_DEF_ACTION;
        EXPECT_EQ(+s->fRollbackPending, dooms ? 1 : 0);
        const char *ids[] = {"DOC1", "DOC2", "DOC3"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Holder(ids[i]), c.left[i]) << ids[i];
        ASSERT_EQ(LdbRollback(), 0);
    }
    // A patron without check-outs has nothing to check in.
    ASSERT_EQ(Order(In('0')), LS_RC_CI_NONE);
}

// --- Through the pipeline ----------------------------------------------------------

class CheckPipeline : public ThroughPipeline<CheckOrders> {};

TEST_P(CheckPipeline, AnotherPatronsHoldRollsTheUnitOfWorkBack)
{
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC3", "BERT", "G1", kLater), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // A check-out and a check-in of another's item in one unit of work.
    auto r = Run({doc::EncodeCheck(Out("DOC1")), doc::EncodeCheck(In('2', "DOC3")), EndTransaction()});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kCheckout));
    EXPECT_EQ(r[1].code, kqz::ls::Wire(kqz::ls::ReplyCode::kCheckin));
    EXPECT_EQ(r[1].rc, static_cast<int32_t>(LS_RC_CO_HELD));
    EXPECT_EQ(r[2].code, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans));
    EXPECT_EQ(r[2].rc, static_cast<int32_t>(LS_RC_DOOMED));
    EXPECT_EQ(Holder("DOC1"), "none");
    EXPECT_EQ(Holder("DOC3"), "BERT");

    // A clean unit of work commits both ways.
    r = Run({doc::EncodeCheck(Out("DOC1")), doc::EncodeCheck(Out("DOC2")), EndTransaction()});
    ASSERT_EQ(r.size(), 3u);
    for (const Reply &x : r)
        EXPECT_EQ(x.rc, 0);
    EXPECT_EQ(Holder("DOC2"), "KQZADMIN");
    r = Run({doc::EncodeCheck(In('0')), EndTransaction()});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(Holder("DOC1"), "none");
    EXPECT_EQ(Holder("DOC2"), "none");
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckOrders, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, CheckPipeline, KQZ_DB_BACKENDS, BackendName);

} // namespace
