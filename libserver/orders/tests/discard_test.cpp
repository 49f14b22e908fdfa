// The discard order through the pipeline, with the object server and the
// request daemon's object endpoint as stand-in processes: what each type
// removes and what it leaves, which parts the object server is told to
// delete and how often, tombstones, the attribute row of a classified item,
// the refusals, and who may discard (partsfixture.h says why the stand-ins,
// not the real programs, serve here).
#include "fakeavt.h"
#include "kqzllavt.h"
#include "partsfixture.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kqz::partstest;
namespace fs = std::filesystem;

constexpr const char *kTop = "Top Folder";

// An item id of the shape blob names need, told apart by its first two characters.
std::string Id(char a, char b)
{
    return std::string(1, a) + b + "234567B7654321";
}

class Discards : public Documents {
protected:
    void Item(const std::string &id, const std::string &container, int16_t cls = 0, int32_t acl = 1)
    {
        ASSERT_EQ(LdbInsertItems(s, id.c_str(), container.c_str(), 1, 0, 0, acl, 0, cls, nullptr, nullptr,
                                 "2026-01-01-00.00.00.000000", 0, 0x12, "doc"),
                  0);
    }
    bool Exists(const std::string &id) { return ContainerOf(id) != "missing"; }
    std::string ContainerOf(const std::string &id)
    {
        int16_t cls = 0;
        char container[17] = {};
        if (LdbSelectItemClassAndContainer(s, id.c_str(), &cls, container) != 0)
            return "missing";
        std::string c(container, 16);
        return c.substr(0, c.find_last_not_of(' ') + 1);
    }
    int16_t PartsOf(const std::string &id)
    {
        int16_t n = -1;
        EXPECT_EQ(LdbSelectItemPartsCount(s, id.c_str(), &n), 0);
        return n;
    }
    int32_t Count(const char *statement, const std::string &id)
    {
        Query q{StatementText(statement)};
        q.BindChar(1, id, 16);
        int32_t n = -1;
        EXPECT_EQ(q.SelectOne(), 0);
        EXPECT_EQ(q.GetInt(0, n), 0);
        return n;
    }
    int32_t Graves(const std::string &id) { return Count("SELECT COUNT(*) FROM QDTGRAVEYARD WHERE ITEMID = ?", id); }
    int32_t Descriptions(const std::string &id)
    {
        return Count("SELECT COUNT(*) FROM QDTDESCRIPTIONS WHERE ITEMID = ?", id);
    }
    // A part of content at the object server, committed.
    void Stored(const std::string &id, const char *rep, int32_t n, std::size_t bytes)
    {
        ASSERT_EQ(One(part::EncodeStore(Part(id.c_str(), Bytes(bytes, 'p'), rep, n))).rc, 0);
    }
    void Foreign(const std::string &id, const char *rep)
    {
        part::Store f;
        f.item = id;
        f.rep = rep;
        f.foreign = '1';
        f.foreignName = "ELSEWHERE." + id;
        ASSERT_EQ(One(part::EncodeStore(f)).rc, 0);
    }
    static part::Discard Order(char type, const std::string &id, const char *rep = "", int32_t n = 0)
    {
        part::Discard v;
        v.type = type;
        v.item = id;
        v.rep = rep;
        v.part = n;
        return v;
    }
    Reply Discard(const part::Discard &v) { return One(part::EncodeDiscard(v)); }

    // Three patrons whose access list on items grants them the discard
    // privileges of their own set: discarding (TRIMMER), for good too
    // (REMOVER), and a whole tree at once besides (CLEARER); and a list that
    // grants nothing.
    static constexpr int32_t kDiscardersList = 50, kClosedList = 77;
    void Discarders()
    {
        const struct {
            int32_t id;
            const char *name;
            int16_t set;
            std::initializer_list<int> privs;
        } patrons[] = {{7, "TRIMMER", 14, {56}}, {8, "REMOVER", 15, {56, 57}}, {9, "CLEARER", 16, {56, 57, 58}}};
        ASSERT_EQ(LdbInsertNewACLCode(s, kDiscardersList, "DISCARDERS"), 0);
        ASSERT_EQ(LdbInsertNewACLCode(s, kClosedList, "CLOSED"), 0);
        for (const auto &p : patrons) {
            ASSERT_EQ(InsertPrivDef(s, p.set, p.privs, p.name, "discards"), 0);
            ASSERT_EQ(LdbInsertPatrons(s, p.id, p.name, Enciphered("secret").c_str(), 0, p.set, 0, 0, 0, 0, 1, 1, 0,
                                       "9999-12-31"),
                      0);
            ASSERT_EQ(LdbInsertNewACLRecord(s, kDiscardersList, p.id, 3, p.set), 0);
        }
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
        Commit();
    }
    // The reply to one order of another patron in a session of its own, with
    // the control row's tombstone rule as given; the unit is committed.
    Reply As(const char *patron, const std::string &order, int32_t tombstoneRow = 0)
    {
        LS_SESSION_DATA *const admin = s;
        auto own = BlankSession();
        own->control = admin->control;
        own->control.fTombstone = tombstoneRow;
        std::memcpy(own->achTablePrefix, admin->achTablePrefix, sizeof own->achTablePrefix);
        own->hIsoConnection = admin->hIsoConnection;
        std::strcpy(own->szDatabase, kDb);
        s = own.get();
        Reply r;
        if (One(Connect(patron, "secret", "W7")).rc == 0) {
            r = One(order);
            Commit();
        } else {
            ADD_FAILURE() << patron << " is not logged on";
        }
        LLsEndObjServSessions(s);
        s = admin;
        return r;
    }
};

// Each type removes what its table says: a folder F holding M holding G; F
// has two parts at the object server, one stored without content and a
// foreign one, M one part at the server. Only parts with content reach the
// server; every part removed is counted.
TEST_P(Discards, EachTypeRemovesWhatItsTableSays)
{
    const struct {
        char type;
        const char *rep;
        int32_t part;
        bool folderGone, memberGone, grandchildGone;
        const char *memberContainer; // "F": still the discarded folder
        int16_t folderParts;         // left (with the folder there)
        int32_t counted;
        std::size_t serverDeletes;
        bool descriptionKept; // the folder's own rows other than its links
    } cases[] = {
        {'6', "", 0, true, false, false, kTop, 0, 4, 2, false},
        {'7', "TIFF", 1, false, false, false, "F", 3, 1, 1, true},
        {'8', "", 0, true, true, true, nullptr, 0, 5, 3, false},
        {'9', "tiff", 0, false, false, false, "F", 2, 2, 2, true},
        {'A', "", 0, true, false, false, "F", 0, 4, 2, true},
        {'B', "TEXT", 1, false, false, false, "F", 3, 1, 0, true},
        {'C', "", 0, true, true, true, nullptr, 0, 5, 3, true},
        {'D', "", 0, true, false, false, kTop, 0, 4, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.type));
        const std::string f = Id('F', c.type), m = Id('M', c.type), g = Id('G', c.type);
        ASSERT_NO_FATAL_FAILURE(Item(f, kTop));
        ASSERT_NO_FATAL_FAILURE(Item(m, f));
        ASSERT_NO_FATAL_FAILURE(Item(g, m));
        ASSERT_EQ(LdbInsertDescriptions(s, f.c_str(), 1, "the folder"), 0);
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_NO_FATAL_FAILURE(Stored(f, "TIFF", 1, 100));
        ASSERT_NO_FATAL_FAILURE(Stored(f, "TIFF", 2, 50));
        ASSERT_NO_FATAL_FAILURE(Stored(f, "TEXT", 1, 0));
        ASSERT_NO_FATAL_FAILURE(Foreign(f, "FRGN"));
        ASSERT_NO_FATAL_FAILURE(Stored(m, "TIFF", 1, 30));
        ASSERT_EQ(Commit(), 0);
        standIns_.ForgetOrders();

        const Reply r = Discard(Order(c.type, f, c.rep, c.part));
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.code, 1121);
        EXPECT_EQ(kqz::ls::reply::RowCount(r.bytes.data()), c.counted);
        EXPECT_EQ(OsOrders("1123").size(), c.serverDeletes);
        EXPECT_EQ(Exists(f), !c.folderGone);
        EXPECT_EQ(Exists(m), !c.memberGone);
        EXPECT_EQ(Exists(g), !c.grandchildGone);
        if (c.memberContainer) {
            EXPECT_EQ(ContainerOf(m), std::string(c.memberContainer) == "F" ? f : c.memberContainer);
        }
        if (!c.grandchildGone) {
            EXPECT_EQ(ContainerOf(g), m) << "only the discarded item's own members move";
        }
        if (!c.folderGone) {
            EXPECT_EQ(PartsOf(f), c.folderParts);
        }
        EXPECT_EQ(Descriptions(f), c.descriptionKept ? 1 : 0);
        EXPECT_EQ(PartsOf(m), c.memberGone ? 0 : 1);
        ASSERT_EQ(Commit(), 0);
        EXPECT_EQ(standIns_.HasObject(Blob(f.c_str(), "TIFF", 1)), c.type == 'B') << "gone at the server too";
        EXPECT_EQ(standIns_.HasObject(Blob(m.c_str(), "TIFF")), !c.memberGone);
    }
}

// Type "7" with the item option takes the item with its last part, and only then.
TEST_P(Discards, ThePartTypeTakesTheItemWithItsLastPartWhenAsked)
{
    const std::string d = Id('P', '7');
    ASSERT_NO_FATAL_FAILURE(Item(d, kTop));
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_NO_FATAL_FAILURE(Stored(d, "TIFF", 1, 10));
    ASSERT_NO_FATAL_FAILURE(Stored(d, "TIFF", 2, 10));
    ASSERT_EQ(Commit(), 0);
    part::Discard v = Order('7', d, "TIFF", 1);
    v.itemOption = '1';
    v.tombstone = '1';
    ASSERT_EQ(Discard(v).rc, 0);
    EXPECT_TRUE(Exists(d)) << "a part is left";
    v.part = 2;
    ASSERT_EQ(Discard(v).rc, 0);
    EXPECT_FALSE(Exists(d));
    EXPECT_EQ(Graves(d), 1);
    ASSERT_EQ(Commit(), 0);
}

// Tombstones are kept when the order or the control row asks, one for each
// item discarded: none for a part.
TEST_P(Discards, TombstonesWhenTheOrderOrTheControlRowAsks)
{
    const struct {
        char type, option;
        int32_t controlRow;
        int32_t graves; // of the folder and of its member each
    } cases[] = {
        {'6', '0', 0, 0}, {'6', '1', 0, 1}, {'6', '0', 1, 1}, {'8', '1', 0, 1}, {'C', '0', 1, 1}, {'B', '1', 0, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.type) + c.option + std::to_string(c.controlRow));
        const char tag = static_cast<char>('0' + n++);
        const std::string f = Id('T', tag), m = Id('U', tag);
        ASSERT_NO_FATAL_FAILURE(Item(f, kTop));
        ASSERT_NO_FATAL_FAILURE(Item(m, f));
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_NO_FATAL_FAILURE(Stored(f, "TIFF", 1, 10));
        ASSERT_EQ(Commit(), 0);
        s->control.fTombstone = c.controlRow;
        part::Discard v = Order(c.type, f, "TIFF", 1);
        v.tombstone = c.option;
        ASSERT_EQ(Discard(v).rc, 0);
        s->control.fTombstone = 0;
        EXPECT_EQ(Graves(f), c.graves);
        EXPECT_EQ(Graves(m), c.type == '8' || c.type == 'C' ? c.graves : 0);
        ASSERT_EQ(Commit(), 0);
    }
    // The tombstone keeps the item's row as it was.
    Query q{StatementText("SELECT CONTAINER, ITEMNAME FROM QDTGRAVEYARD WHERE ITEMID = ?")};
    q.BindChar(1, Id('U', '3'), 16);
    ASSERT_EQ(q.SelectOne(), 0);
    char container[17] = {}, name[51] = {};
    ASSERT_EQ(q.GetChar(0, container, 16), 0);
    ASSERT_EQ(q.GetVarchar(1, name, sizeof name), 0);
    EXPECT_EQ(std::string(container, 16), Id('T', '3'));
    EXPECT_STREQ(name, "doc");
}

// The delete-part exchange asks a busy server three times at most; the
// order's delete option reaches the server as mode 3, and the server's code
// goes to the reply at 56. The stand-in answers busy, another reply code or
// order number, or ends, as planned.
TEST_P(Discards, ADeleteRetriesABusyServerAndCarriesTheDeleteOption)
{
    const struct {
        std::vector<std::string> plan;
        char deleteOption;
        APIRET rc;
        std::size_t asked;
    } cases[] = {
        {{}, '1', 0, 1},
        {{"1123 rc=9916", "1123 rc=9916"}, '0', 0, 3},
        {{"1123 rc=9916", "1123 rc=9916", "1123 rc=9916"}, '0', LS_RC_OS_RESULT, 3},
        {{"1123 code"}, '0', LS_RC_OS_REPLY_CODE, 1},
        {{"1123 number"}, '0', LS_RC_OS_ORDER_NUMBER, 1},
        {{"1123 die"}, '0', LS_RC_OS_RECEIVE, 1}, // the last: the server is gone after it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plan.size());
        ASSERT_NO_FATAL_FAILURE(Stored(kDoc, "TIFF", 1, 20));
        ASSERT_EQ(Commit(), 0);
        standIns_.ForgetOrders();
        Plan(c.plan);
        part::Discard v = Order('B', kDoc, "TIFF", 1);
        v.deleteOption = c.deleteOption;
        const Reply r = Discard(v);
        EXPECT_EQ(r.rc, c.rc);
        const auto asked = OsOrders("1123");
        ASSERT_EQ(asked.size(), c.asked);
        EXPECT_NE(asked[0].find(std::string(" 00") + c.deleteOption + "0 " + Blob(kDoc, "TIFF")), std::string::npos)
            << asked[0];
        Row row;
        EXPECT_EQ(ReadRow(kDoc, "TIFF", row), c.rc != 0) << "the row goes only after the server's answer";
        EXPECT_EQ(kqz::ls::reply::RowCount(r.bytes.data()), c.rc == 0 ? 1 : 0);
        if (c.rc == LS_RC_OS_RESULT) {
            EXPECT_EQ(r.osResult, 9916);
        }
        Commit(c.rc == 0 ? '1' : '0');
        (void)LdbDeleteParts(s, kDoc, "TIFF    ", 1);
        ASSERT_EQ(LdbCommit(), 0);
    }
}

// A part the object server knows by a name of its own is deleted under that name.
TEST_P(Discards, APartKnownByAForeignObjectNameIsDeletedByIt)
{
    ASSERT_NO_FATAL_FAILURE(Stored(kDoc, "TIFF", 1, 20));
    ASSERT_EQ(Commit(), 0);
    ASSERT_NO_FATAL_FAILURE(KnownByForeignName(kDoc, "THEIR.OWN.NAME"));
    Row row;
    EXPECT_EQ(Discard(Order('7', kDoc, "TIFF", 1)).rc, LS_RC_OS_RESULT) << "the server holds nothing of that name";
    const auto asked = OsOrders("1123");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(" THEIR.OWN.NAME "), std::string::npos) << asked[0];
    EXPECT_TRUE(ReadRow(kDoc, "TIFF", row)) << "the row stays while its content does";
    Commit('0');
}

// What is refused before anything goes, and with which code.
TEST_P(Discards, RefusalsLeaveEverythingInPlace)
{
    ASSERT_NO_FATAL_FAILURE(Stored(kDoc, "TIFF", 1, 20));
    ASSERT_EQ(Commit(), 0);
    ASSERT_EQ(LdbInsertCheckedout(s, '0', kDoc2, "SOMEONEELSE", "GROUP1", "2999-01-01-00.00.00.000000"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    auto with = [](part::Discard v, char tombstone, char itemOption) {
        v.tombstone = tombstone;
        v.itemOption = itemOption;
        return v;
    };
    const struct {
        const char *what;
        part::Discard order;
        APIRET rc;
    } cases[] = {
        {"an unknown type", Order('E', kDoc), LS_RC_DC_TYPE},
        {"a type of another order", Order('3', kDoc), LS_RC_DC_TYPE},
        {"the top folder", Order('6', kTop), LS_RC_DC_TOP_FOLDER},
        {"held by another patron", Order('6', kDoc2), LS_RC_DC_HELD},
        {"type 9 with tombstones", with(Order('9', kDoc, "TIFF"), '1', '0'), LS_RC_DC_OPTIONS},
        {"type 9 with the item option", with(Order('9', kDoc, "TIFF"), '0', '1'), LS_RC_DC_OPTIONS},
        {"a part that is not there", Order('B', kDoc, "TIFF", 2), LS_RC_ROW_MISSING},
        {"an item that is not there", Order('6', Id('N', 'X')), LS_RC_ROW_MISSING},
    };
    for (const auto &c : cases) {
        const Reply r = Discard(c.order);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        EXPECT_EQ(r.code, 1121) << c.what;
        EXPECT_EQ(kqz::ls::reply::RowCount(r.bytes.data()), 0) << c.what;
        Commit('0');
    }
    EXPECT_TRUE(OsOrders("1123").empty());
    EXPECT_TRUE(Exists(kDoc) && Exists(kDoc2));
    EXPECT_EQ(PartsOf(kDoc), 1);

    // A replace under way in an open unit of work holds the part.
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    ASSERT_EQ(LdbUpdatePartsFlagsAndChanged(s, kDoc, "TIFF    ", 1, row.changed.c_str(),
                                            part::kFlagManaged | part::kFlagPending),
              0);
    EXPECT_EQ(Discard(Order('6', kDoc)).rc, LS_RC_ST_PENDING);
    Commit('0');
    // An expired check-out of another patron goes, and the discard with it.
    ASSERT_EQ(LdbDeleteCheckedoutItem(s, '0', kDoc2), 0);
    ASSERT_EQ(LdbInsertCheckedout(s, '0', kDoc2, "SOMEONEELSE", "GROUP1", "2001-01-01-00.00.00.000000"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Discard(Order('6', kDoc2)).rc, 0);
    EXPECT_FALSE(Exists(kDoc2));
    ASSERT_EQ(Commit(), 0);
}

// Discarding for good needs its own privilege whether or not a tombstone is
// kept: a tombstone keeps the item's row, not the right to remove the item.
TEST_P(Discards, DiscardingForGoodIsAskedEvenWithATombstone)
{
    ASSERT_NO_FATAL_FAILURE(Discarders());
    const struct {
        const char *patron;
        char tombstone;
        int32_t controlRow;
        bool allowed;
    } cases[] = {
        {"TRIMMER", '0', 0, false}, {"TRIMMER", '1', 0, false}, {"TRIMMER", '0', 1, false},
        {"REMOVER", '1', 0, true},  {"REMOVER", '0', 1, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_NO_FATAL_FAILURE(Item(Id('S', static_cast<char>('0' + i)), kTop, 0, kDiscardersList));
    ASSERT_EQ(LdbCommit(), 0);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.patron) + c.tombstone + std::to_string(c.controlRow));
        const std::string item = Id('S', static_cast<char>('0' + n++));
        part::Discard v = Order('6', item);
        v.tombstone = c.tombstone;
        EXPECT_EQ(As(c.patron, part::EncodeDiscard(v), c.controlRow).rc, c.allowed ? 0 : LS_RC_PRIV_MISSING);
        EXPECT_EQ(Exists(item), !c.allowed);
        EXPECT_EQ(Graves(item), c.allowed && (c.tombstone == '1' || c.controlRow) ? 1 : 0);
    }
}

// A patron who may not discard a whole tree at once has each member of it
// checked; one member his list does not let him discard fails the order
// before anything of the tree goes, even when the client commits.
TEST_P(Discards, ATreeIsCheckedMemberByMemberWithoutTheTreePrivilege)
{
    ASSERT_NO_FATAL_FAILURE(Discarders());
    const struct {
        const char *patron;
        bool closedMember; // a member under a list that grants nothing
        APIRET rc;
    } cases[] = {
        {"REMOVER", false, 0},
        {"REMOVER", true, LS_RC_ACL_MISSING},
        {"CLEARER", true, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.patron) + (c.closedMember ? " closed" : " open"));
        const char tag = static_cast<char>('0' + n++);
        const std::string f = Id('W', tag), m = Id('X', tag), g = Id('Y', tag);
        ASSERT_NO_FATAL_FAILURE(Item(f, kTop, 0, kDiscardersList));
        ASSERT_NO_FATAL_FAILURE(Item(m, f, 0, kDiscardersList));
        ASSERT_NO_FATAL_FAILURE(Item(g, m, 0, c.closedMember ? kClosedList : kDiscardersList));
        ASSERT_EQ(LdbCommit(), 0);
        EXPECT_EQ(As(c.patron, part::EncodeDiscard(Order('8', f))).rc, c.rc);
        EXPECT_EQ(Exists(g), c.rc != 0);
        EXPECT_EQ(Exists(f) && Exists(m), c.rc != 0) << "a refused member leaves the tree whole";
    }
}

// A tree larger than a discard takes is refused before anything of it goes.
TEST_P(Discards, ATreeOfMoreThan203MembersIsRefusedWhole)
{
    const std::string f = Id('Z', 'Z');
    ASSERT_NO_FATAL_FAILURE(Item(f, kTop));
    std::vector<std::string> members;
    for (int i = 0; i < 204; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "Z%03d4567B7654321", i);
        members.push_back(id);
        ASSERT_NO_FATAL_FAILURE(Item(id, f));
    }
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Discard(Order('8', f)).rc, LS_RC_TREE_FULL);
    EXPECT_TRUE(Exists(f));
    EXPECT_TRUE(Exists(members.front()) && Exists(members.back()));
    Commit('0');
    ASSERT_EQ(LdbDeleteItem(s, members.back().c_str()), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Discard(Order('8', f)).rc, 0) << "203 members and the folder";
    EXPECT_FALSE(Exists(f) || Exists(members.front()) || Exists(members[202]));
    ASSERT_EQ(Commit(), 0);
}

// The part cursors the discard reads open themselves, close at their end
// and are each their own.
TEST_P(Discards, PartCursorsOpenThemselvesAndCloseAtTheirEnd)
{
    const char *stamp = "2026-02-03-04.05.06.000007";
    for (const auto &[rep, n] : {std::pair{"TIFF    ", 1}, std::pair{"TIFF    ", 2}, std::pair{"TEXT    ", 1}})
        ASSERT_EQ(LdbInsertParts(s, kDoc, rep, n, 10 * n, 1, stamp, stamp, 1, 1, 2, 0, 0, 0, "DOCSSMANAGED", ""), 0);
    char rep[9] = {}, loc[100] = {};
    int32_t n = 0, length = 0;
    int16_t version = 0, os = 0, coll = 0, flags = 0;
    auto all = [&](int16_t action, const char *item = kDoc) {
        return LdbFetchPartsByItemID(s, action, item, rep, &n, &length, &version, &os, &coll, &flags, loc);
    };
    auto ofTiff = [&](int16_t action) {
        return LdbFetchPartsByItemIDAndRep(s, action, kDoc, "TIFF    ", &n, &length, &version, &os, &coll, &flags, loc);
    };
    EXPECT_EQ(all(2, kDoc2), kNotFound) << "an item without parts ends at once";
    // A fetch on a closed cursor opens it: parts in key order.
    std::vector<std::string> seen;
    for (int32_t rc = all(2); rc == 0; rc = all(2))
        seen.push_back(std::string(rep, 8) + std::to_string(n) + "/" + std::to_string(length));
    EXPECT_EQ(seen, (std::vector<std::string>{"TEXT    1/10", "TIFF    1/10", "TIFF    2/20"}));
    EXPECT_EQ(all(2), 0) << "closed at its end, so the next fetch starts again";
    EXPECT_EQ(std::string(rep, 8) + std::to_string(n), "TEXT    1");
    // The other cursor is its own: opening it leaves the first where it was.
    ASSERT_EQ(ofTiff(1), 0);
    ASSERT_EQ(ofTiff(2), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(all(2), 0);
    EXPECT_EQ(std::string(rep, 8) + std::to_string(n), "TIFF    1");
    ASSERT_EQ(ofTiff(2), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ofTiff(2), kNotFound);
    EXPECT_EQ(all(3), 0);
    (void)LdbRollback();
}

// An access-list item goes with its code, unless the list still guards an item.
TEST_P(Discards, AnAccessListGoesOnlyWhenNothingUsesIt)
{
    const std::string list = Id('L', '1'), guarded = Id('L', '2');
    ASSERT_NO_FATAL_FAILURE(Item(list, kTop));
    ASSERT_EQ(LdbInsertNewACLCode(s, 60, list.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(Item(guarded, kTop, 0, 60));
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Discard(Order('6', list)).rc, LS_RC_DC_ACL_IN_USE);
    Commit('0');
    ASSERT_EQ(Discard(Order('6', guarded)).rc, 0);
    ASSERT_EQ(Discard(Order('6', list)).rc, 0);
    int32_t code = 0;
    EXPECT_EQ(LdbSelectACLCode(s, list.c_str(), &code), kNotFound);
    ASSERT_EQ(Commit(), 0);
}

// An access list created by the client interface is its own item's list and
// has entries: those are part of the list and go with it, while another item
// it guards still keeps it, entries and all.
TEST_P(Discards, AnAccessListThatGuardsOnlyItselfGoesWithItsEntries)
{
    constexpr int32_t kCode = 61;
    constexpr int16_t kPublic = 0, kUser = 3, kPrivs = 1;
    const struct {
        const char *what;
        bool guardsAnother;
        int32_t rc;
    } cases[] = {
        {"guarding only itself", false, 0},
        {"guarding another item too", true, LS_RC_DC_ACL_IN_USE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = Id('L', c.guardsAnother ? '4' : '3'), other = Id('L', '5');
        ASSERT_EQ(LdbInsertNewACLCode(s, kCode, list.c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(Item(list, kTop, 0, kCode));
        ASSERT_EQ(LdbInsertNewACLRecord(s, kCode, 0, kPublic, kPrivs), 0);
        ASSERT_EQ(LdbInsertNewACLRecord(s, kCode, 1, kUser, kPrivs), 0);
        if (c.guardsAnother) {
            ASSERT_NO_FATAL_FAILURE(Item(other, kTop, 0, kCode));
        }
        ASSERT_EQ(LdbCommit(), 0);

        EXPECT_EQ(Discard(Order('6', list)).rc, c.rc);
        (void)Commit(c.rc == 0 ? '1' : '0');
        int32_t code = 0, entries = -1;
        EXPECT_EQ(Exists(list), c.rc != 0);
        EXPECT_EQ(LdbSelectACLCode(s, list.c_str(), &code), c.rc == 0 ? kNotFound : 0) << "the code goes with the list";
        ASSERT_EQ(LdbSelectCountACLRecords(s, kCode, &entries), 0);
        EXPECT_EQ(entries, c.rc == 0 ? 0 : 2);

        // Clean up for the next case.
        if (c.guardsAnother) {
            ASSERT_EQ(Discard(Order('6', other)).rc, 0);
            ASSERT_EQ(Discard(Order('6', list)).rc, 0);
            ASSERT_EQ(Commit(), 0);
        }
    }
}

// A classified item's attribute row lives in its root class's table: the
// root class's module deletes it, whatever subclass the item has; a module
// that fails keeps the item, one that finds no row does not.
class DiscardClassified : public Discards {
protected:
    void SetUp() override
    {
        Discards::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::strcpy(s->szServerName, kServer);
        const struct {
            int16_t id, parent;
            const char *module;
        } classes[] = {{1, 0, "KQZA0010"}, {2, 1, "KQZA0020"}};
        for (const auto &c : classes) {
            char table[19], view[19];
            std::snprintf(table, sizeof table, "AVT%05d", c.id);
            std::snprintf(view, sizeof view, "ICV%05d", c.id);
            ASSERT_EQ(LdbInsertClassDefs(s, c.id, c.parent, table, view, c.module, 0, 0, 0, 1, 0, 0, 1, 0, 1), 0);
        }
        ASSERT_NO_FATAL_FAILURE(Item(classified_, kTop, 2));
        ASSERT_EQ(LdbCommit(), 0);
        const fs::path dir = fs::path(root) / kServer / "DLL";
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        for (const char *m : {"KQZA0010", "KQZA0020"})
            fs::copy_file(FAKE_AVT_MODULE, dir / (std::string(m) + ".so"), fs::copy_options::overwrite_existing);
        root_ = dlopen((dir / "KQZA0010.so").c_str(), RTLD_NOW);
        sub_ = dlopen((dir / "KQZA0020.so").c_str(), RTLD_NOW);
        ASSERT_TRUE(root_ && sub_) << dlerror();
        answer_ = reinterpret_cast<FakeAvtAnswerFn>(dlsym(root_, "FakeAvtAnswer"));
        ASSERT_TRUE(answer_);
        answer_(DB_OK, 0);
    }
    void TearDown() override
    {
        for (void *h : {root_, sub_})
            if (h)
                dlclose(h);
        Discards::TearDown();
    }
    const FakeAvtCall *Last(void *module)
    {
        return reinterpret_cast<FakeAvtLastCallFn>(dlsym(module, "FakeAvtLastCall"))();
    }
    const std::string classified_ = Id('K', '2'); // of the subclass
    void *root_ = nullptr, *sub_ = nullptr;
    FakeAvtAnswerFn answer_ = nullptr;
};

TEST_P(DiscardClassified, TheRootClassModuleDeletesTheAttributeRow)
{
    answer_(DB_ERROR, -911);
    const Reply refused = Discard(Order('6', classified_));
    EXPECT_EQ(refused.rc, LS_RC_DC_MODULE);
    EXPECT_EQ(kqz::ls::reply::Secondary(refused.bytes.data()), -911);
    EXPECT_TRUE(Exists(classified_));
    Commit('0');

    // An item never given attribute values has no row: nothing to delete is no failure.
    answer_(DB_ERROR, kNotFound);
    ASSERT_EQ(Discard(Order('6', classified_)).rc, 0);
    EXPECT_FALSE(Exists(classified_));
    const FakeAvtCall *root = Last(root_);
    EXPECT_EQ(root->calls, 2);
    EXPECT_EQ(root->action, ACTION_DELETE);
    EXPECT_EQ(root->item, classified_);
    EXPECT_TRUE(root->values.empty());
    EXPECT_EQ(Last(sub_)->calls, 0) << "the subclass's module is not asked";
    ASSERT_EQ(Commit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Discards, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, DiscardClassified, KQZ_DB_BACKENDS, BackendName);

} // namespace
