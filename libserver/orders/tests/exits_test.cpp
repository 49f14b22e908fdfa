// The replaceable exits as the library server calls them: the access-control
// exits inside the access check of an order, and the user-query exit behind
// the static queries from 257. Each test runs with the default module, a
// replacement put into its root's DLL folder, or a module the server cannot
// use, against a freshly created library database.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzllux.h"
#include "kqzlluq.h"
#include "kqzmem.h"
#include "luxtest.h"
#include "orderstest.h"

#include "kqz/dos.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace kqz::sql;
using namespace kqz::orderstest;
using kqz::ls::OrderCode;
using kqz::ls::Wire;

namespace {

// The shared tables are loaded under the server name; the database name goes both to the fixture
// and into each session.
constexpr const char *kServer = "LSEXITS";
constexpr const char *kDb = "KQZLIB";

// Puts a module file into the root's DLL folder under the exit's name.
void Install(const std::string &root, const char *from, const char *as)
{
    // Overwriting matters when a module of that name is already in the folder. A copy that fails
    // throws and so ends the test. The tests install their module before their first check or
    // lookup.
    std::filesystem::copy_file(from, root + "/DLL/" + as + ".so", std::filesystem::copy_options::overwrite_existing);
}

// A file of the exit's name that is no module at all.
void InstallBroken(const std::string &root, const char *as)
{
    // Opening the stream empties a file that is already there, and the temporary closes it at the
    // end of the statement, so the text is complete before anything tries to load it.
    std::ofstream(root + "/DLL/" + as + ".so") << "not a module\n";
}

// A library database with the server's tables in shared memory, and three
// logged-on sessions: the administrator (privilege 8), a clerk (63, 37, 66,
// 110) and the public patron. List 50 gives the clerk 63 and 110; it governs
// the item DOC1 and the view 9. List 60 (item DOC2, view 8) gives the clerk
// nothing.
class ExitTest : public LibraryTest {
protected:
    ExitTest() : LibraryTest(kDb, kServer) {}
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A failed or skipped base SetUp does not stop this one by itself, and without its
        // database the inserts below would only add misleading failures.
        if (IsSkipped() || HasFatalFailure())
            return;
        // One session is prepared completely and then copied for each patron, so all three see the
        // same tables and settings.
        LS_SESSION_DATA base{};
        ASSERT_NO_FATAL_FAILURE(LoadTables(&base, kServer));
        // Has to be set before the copies are made below; a later change to base would not reach
        // them.
        base.control.fPublicAccess = 1;
        base.control.fOwnerEnabled = 0;
        base.control.sAccessListChoice = 0;
        std::strcpy(base.szDatabase, kDb);

        // The clerk's patron row names set 13 and its entry in list 50 names set 17. They differ
        // in 37 and 66, so a test can tell whether an exit was handed the patron's privileges or
        // the list's.
        ASSERT_EQ(InsertPrivDef(&base, 10, {63}, "DESCRIBE", "d"), 0);
        ASSERT_EQ(InsertPrivDef(&base, 13, {63, 37, 66, 110}, "CLERKPRIVS", "c"), 0);
        ASSERT_EQ(InsertPrivDef(&base, 17, {63, 110}, "CLERKLIST", "c"), 0);
        // The clerk is patron 7, the number the list entry and the owner of both views refer to.
        // The 6 is the value kept for the exits, which a test looks for later.
        ASSERT_EQ(
            LdbInsertPatrons(&base, 7, "CLERK", Enciphered("clerk").c_str(), 0, 13, 0, 0, 6, 0, 1, 1, 0, "9999-12-31"),
            0);
        ASSERT_EQ(LdbInsertNewACLCode(&base, 50, "ACL50"), 0);
        ASSERT_EQ(LdbInsertNewACLCode(&base, 60, "ACL60"), 0);
        ASSERT_EQ(LdbInsertNewACLRecord(&base, 50, 7, 3, 17), 0);
        // DOC1: owned by the administrator, security 3, user flags 5.
        ASSERT_EQ(LdbInsertItems(&base, "DOC1", "Top Folder", 1, 1, 0, 50, 3, 0, nullptr, nullptr,
                                 "2026-01-01-00.00.00.000000", 5, 0x12, "doc one"),
                  0);
        ASSERT_EQ(LdbInsertItems(&base, "DOC2", "Top Folder", 1, 1, 0, 60, 0, 0, nullptr, nullptr,
                                 "2026-01-01-00.00.00.000000", 0, 0x12, "doc two"),
                  0);
        // View 9: owned by the clerk, security 4.
        ASSERT_EQ(LdbInsertViewDefs(&base, 9, 0, "VIEW9", 50, 0x12, 7, 4), 0);
        ASSERT_EQ(LdbInsertViewDefs(&base, 8, 0, "VIEW8", 60, 0x12, 7, 4), 0);
        ASSERT_EQ(LdbCommit(), 0);

        // Each session is a copy of its own, so that a logon fills in its patron without touching
        // the other two.
        for (auto *session : {&admin_, &clerk_, &public_})
            *session = std::make_unique<LS_SESSION_DATA>(base);
        ASSERT_EQ(Logon(admin_.get(), "KQZADMIN", kAdminPw, "W1"), 0u);
        ASSERT_EQ(Logon(clerk_.get(), "CLERK", "clerk", "W5"), 0u);
        ASSERT_EQ(Logon(public_.get(), LS_PUBLIC_PATRON, kPublicPw, "W6"), 0u);
    }
    static APIRET Logon(LS_SESSION_DATA *s, const char *patron, const char *pw, const char *ws)
    {
        uint8_t out[LS_CONNECT_REPLY_LENGTH];
        void *end = nullptr;
        // The connect order is a temporary that lives until the end of this statement, long enough
        // for the call that reads it.
        return LLsProcessConnectOrder(s, Connect(patron, pw, ws).data(), out, &end);
    }
    // A null item or a cls of 0 means that the check has no such object. The tests judge by the
    // return code alone; nothing reads privs_ or secondary afterwards.
    APIRET Check(LS_SESSION_DATA *s, uint16_t code, char action, const char *item, int16_t cls)
    {
        int32_t secondary = 0;
        return LLsCheckAccess(s, item, 0, cls, 0, code, action, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, privs_, &secondary);
    }
    std::unique_ptr<LS_SESSION_DATA> admin_, clerk_, public_;
    uint8_t privs_[50];
};

// Where the access check asks an exit, and what it decides when the exit
// keeps its decision ("0") or allows ("1").
enum Who { kAdmin, kClerk, kPublic };
// One call of the access check with what must come of it. The fields up to cls are the input, the
// others the expectation.
struct Situation {
    const char *what;
    Who who;
    uint16_t code; // an order's, or a static query's number
    char action;
    const char *item;
    int16_t cls;
    int exit;        // 1 or 2; 0: none is asked
    // The server's own decision, made before the exit is asked; it goes with serverCode, which is
    // 0 wherever this is 1.
    int32_t granted; // as the exit is told
    int32_t serverCode;
    // Which objects the check concerned. It is compared only where exit 2 is asked.
    int16_t kind;
    // The check's result when the exit answers '0' and when it answers '1'. Where no exit is
    // asked, keep is the only possible result and allow is not read.
    APIRET keep, allow;
};
// Exit 1 is asked where the patron's privileges settle the matter, exit 2 where an access list
// does. When view and item are both given, a refusing view is reported alone: view 8 with DOC1
// gives LUX_KIND_CLASS, while view 9 grants, DOC2 refuses and the kind is LUX_KIND_BOTH. The
// public patron's checks reach neither exit, and neither does a query that needs no privilege.
const Situation kSituations[] = {
    {"lacks the privilege", kClerk, Wire(OrderCode::kDefPatron), '0', nullptr, 0, 1, 0, LS_RC_PRIV_MISSING, 0,
     LS_RC_PRIV_MISSING, 0},
    {"holds it, no object", kClerk, Wire(OrderCode::kDescribe), '1', nullptr, 0, 1, 1, 0, 0, 0, 0},
    {"privilege 8 on an item", kAdmin, Wire(OrderCode::kDescribe), '1', "DOC1", 0, 1, 1, 0, 0, 0, 0},
    {"store item without it", kClerk, Wire(OrderCode::kStoreItem), '0', nullptr, 0, 1, 0, LS_RC_PRIV_MISSING, 0,
     LS_RC_PRIV_MISSING, 0},
    {"item list refuses", kClerk, Wire(OrderCode::kDescribe), '1', "DOC2", 0, 2, 0, LS_RC_ACL_MISSING, LUX_KIND_ITEM,
     LS_RC_ACL_MISSING, 0},
    {"item list grants", kClerk, Wire(OrderCode::kDescribe), '1', "DOC1", 0, 2, 1, 0, LUX_KIND_ITEM, 0, 0},
    {"view list grants", kClerk, Wire(OrderCode::kDescribe), '1', nullptr, 9, 2, 1, 0, LUX_KIND_CLASS, 0, 0},
    {"view and item grant", kClerk, Wire(OrderCode::kSetAttrValues), '0', "DOC1", 9, 2, 1, 0, LUX_KIND_BOTH, 0, 0},
    {"view refuses values", kClerk, Wire(OrderCode::kSetAttrValues), '0', "DOC1", 8, 2, 0, LS_RC_ACL_MISSING,
     LUX_KIND_CLASS, LS_RC_ACL_MISSING, 0},
    {"view grants, item refuses", kClerk, Wire(OrderCode::kSetAttrValues), '0', "DOC2", 9, 2, 0, LS_RC_ACL_MISSING,
     LUX_KIND_BOTH, LS_RC_ACL_MISSING, 0},
    {"the public patron", kPublic, Wire(OrderCode::kDefPatron), '0', nullptr, 0, 0, 0, 0, 0, LS_RC_PRIV_MISSING,
     LS_RC_PRIV_MISSING},
    {"the public patron on an item", kPublic, Wire(OrderCode::kUpdatePartLoc), '0', "DOC1", 0, 0, 0, 0, 0,
     LS_RC_ACL_MISSING, LS_RC_ACL_MISSING},
    {"no privilege needed", kClerk, 18, 0, nullptr, 0, 0, 0, 0, 0, 0, 0},
};

class AccessExits : public ExitTest {
protected:
    LS_SESSION_DATA *Session(Who w) { return w == kAdmin ? admin_.get() : w == kClerk ? clerk_.get() : public_.get(); }
    using ExitTest::Check;
    // Declaring this overload would hide the inherited Check, which is why the line above brings
    // that one in again.
    APIRET Check(const Situation &c) { return Check(Session(c.who), c.code, c.action, c.item, c.cls); }
    // The test replacement's state, reached through the module the server loaded.
    LUX_TEST_STATE *Replace(const char *file)
    {
        // The file has to be in place before the load below, which finds the module by its name.
        Install(root, file, LUX_MODULE);
        char fail[256] = {};
        HMODULE h = 0;
        PFN fn = nullptr;
        // Loaded by the same name the server uses, so that the state reached here is the one its
        // calls write to. The handle is not freed, which keeps the returned pointer valid for the
        // test.
        EXPECT_EQ(DosLoadModule(fail, sizeof fail, LUX_MODULE, &h), NO_ERROR) << fail;
        EXPECT_EQ(DosQueryProcAddr(h, 0, LUX_TEST_STATE_ENTRY, &fn), NO_ERROR);
        // Null when the entry was not found, so callers assert on the result before using it. The
        // cast goes by way of a plain function pointer because the two function types are
        // unrelated.
        return fn ? reinterpret_cast<LUXTESTSTATE *>(reinterpret_cast<void (*)()>(fn))() : nullptr;
    }
};

TEST_P(AccessExits, TheDefaultModuleKeepsTheServersDecisions)
{
    // Nothing is installed here, so the module already in place answers, and each result must be
    // the one the server reached itself.
    for (const Situation &c : kSituations)
        EXPECT_EQ(Check(c), c.keep) << c.what;
}

TEST_P(AccessExits, AReplacementIsAskedAndDecides)
{
    LUX_TEST_STATE *st = Replace(LUX_TEST_EXITS);
    ASSERT_NE(st, nullptr);
    // An answer the server does not know, no answer, or a failed call refuses.
    const struct {
        char answer;
        APIRET result;
    } answers[] = {{'0', 0}, {'1', 0}, {'2', 0}, {'X', 0}, {'\0', 0}, {'1', 5}, {'0', LS_RC_PRIV_MISSING}};
    for (const Situation &c : kSituations) {
        for (const auto &a : answers) {
            // Both exits get the same answer, so it is the call counts below that show whether the
            // right one was asked.
            st->chAnswerOne = st->chAnswerTwo = a.answer;
            st->ulResultOne = st->ulResultTwo = a.result;
            // The module's counters run on through both loops, so each check is measured by the
            // difference.
            const int32_t ones = st->one.lCalls, twos = st->two.lCalls;
            APIRET want = c.keep;
            if (c.exit != 0) {
                const APIRET refused = c.exit == 1 ? LS_RC_EXIT1_REFUSED : LS_RC_EXIT2_REFUSED,
                             unknown = c.exit == 1 ? LS_RC_EXIT1_ANSWER : LS_RC_EXIT2_ANSWER;
                // The return code is looked at before the answer. For "lacks the privilege", '0'
                // with 0 gives LS_RC_PRIV_MISSING, '1' with 0 gives 0, '2' gives
                // LS_RC_EXIT1_REFUSED, and '1' with 5 gives LS_RC_EXIT1_ANSWER.
                want = a.result != 0     ? unknown
                       : a.answer == '0' ? c.keep
                       : a.answer == '1' ? c.allow
                       : a.answer == '2' ? refused
                                         : unknown;
            }
            // The plus prints the answer as a number, which keeps the zero character readable in a
            // failure message.
            EXPECT_EQ(Check(c), want) << c.what << " answer " << +a.answer << " result " << a.result;
            // The exit concerned is asked exactly once and the other not at all.
            EXPECT_EQ(st->one.lCalls - ones, c.exit == 1 ? 1 : 0) << c.what;
            EXPECT_EQ(st->two.lCalls - twos, c.exit == 2 ? 1 : 0) << c.what;
            // No call was recorded for this situation, so the record would still hold an earlier
            // one's data.
            if (c.exit == 0)
                continue;
            const LUX_TEST_CALL &call = c.exit == 1 ? st->one : st->two;
            // What the exit is told does not depend on what it answers, so these hold for each of
            // the pairs.
            EXPECT_EQ(call.usOrder, c.code) << c.what;
            EXPECT_EQ(call.chAction, c.action) << c.what;
            EXPECT_EQ(call.fGranted, c.granted) << c.what;
            EXPECT_EQ(call.lServerCode, c.serverCode) << c.what;
            if (c.exit == 2) {
                EXPECT_EQ(call.sKind, c.kind) << c.what;
            }
        }
    }
}

TEST_P(AccessExits, TheExitsAreToldThePatronAndTheObjects)
{
    LUX_TEST_STATE *st = Replace(LUX_TEST_EXITS);
    ASSERT_NE(st, nullptr);
    // With the server's decision kept, the codes asserted below are the server's own.
    st->chAnswerOne = st->chAnswerTwo = LUX_KEEP;
    LS_SESSION_DATA *c = clerk_.get();
    // Taken before any exit is called, for the comparison at the end.
    const LS_PATRON_DATA before = c->patron;

    ASSERT_EQ(Check(c, Wire(OrderCode::kDefPatron), '0', nullptr, 0), LS_RC_PRIV_MISSING);
    EXPECT_STREQ(st->one.szPatron, "CLERK");
    EXPECT_STREQ(st->one.szWorkstation, "W5");
    EXPECT_EQ(std::memcmp(st->one.abPrivileges, c->patron.abPrivileges, 50), 0);
    // The plus makes a plain value of the field, since EXPECT_EQ takes its arguments by reference.
    EXPECT_EQ(st->one.sPatronValue, +c->patron.sExitValue);
    EXPECT_EQ(st->one.sPatronValue, 6); // the patron row's value for the exits

    // The text handed to an exit is padded with blanks and has no terminating byte, so it is
    // compared by its full width: "DOC1" is followed by 12 blanks.
    const std::string blanks26(26, ' ');
    uint8_t listGrant[50];
    // The set of the list entry, 63 and 110. The clerk's own set has 37 and 66 as well, so handing
    // over the wrong one would fail the comparison.
    Grant(listGrant, {63, 110});
    // The view and the item: both objects' facts.
    ASSERT_EQ(Check(c, Wire(OrderCode::kSetAttrValues), '0', "DOC1", 9), 0u);
    EXPECT_EQ(std::string(st->two.achItemId, 16), "DOC1            ");
    EXPECT_EQ(st->two.sClass, 9);
    EXPECT_EQ(std::string(st->two.achItemName, 8), "KQZADMIN"); // the item's owner
    EXPECT_EQ(std::string(st->two.achClassName, 5), "CLERK");   // the view's
    // The item's security, user flags and flag word, then the view's security and flag word, as
    // SetUp inserted them.
    const int16_t both[5] = {3, 5, 0x12, 4, 0x12};
    EXPECT_EQ(std::memcmp(st->two.asValues, both, sizeof both), 0);
    // List 50 governs both objects, so both sets are the same here.
    EXPECT_EQ(std::memcmp(st->two.abItemPrivileges, listGrant, 50), 0);
    EXPECT_EQ(std::memcmp(st->two.abClassPrivileges, listGrant, 50), 0);

    // The item alone: nothing of a class.
    ASSERT_EQ(Check(c, Wire(OrderCode::kDescribe), '1', "DOC1", 0), 0u);
    EXPECT_EQ(std::string(st->two.achItemId, 16), "DOC1            ");
    EXPECT_EQ(st->two.sClass, 0);
    EXPECT_EQ(std::string(st->two.achClassName, 26), blanks26);
    // The item's three values stay in their places; the view's two are zero, not left over from
    // the call before.
    const int16_t item[5] = {3, 5, 0x12, 0, 0};
    EXPECT_EQ(std::memcmp(st->two.asValues, item, sizeof item), 0);
    // Absent privileges are zero bytes, whereas absent names are blanks.
    EXPECT_EQ(std::memcmp(st->two.abClassPrivileges, std::string(50, '\0').data(), 50), 0);

    // The view alone: nothing of an item.
    ASSERT_EQ(Check(c, Wire(OrderCode::kDescribe), '1', nullptr, 9), 0u);
    EXPECT_EQ(std::string(st->two.achItemId, 16), std::string(16, ' '));
    EXPECT_EQ(std::string(st->two.achItemName, 26), blanks26);
    EXPECT_EQ(st->two.sClass, 9);
    // The reverse case: the item's three places are zero and the view's values keep theirs.
    const int16_t view[5] = {0, 0, 0, 4, 0x12};
    EXPECT_EQ(std::memcmp(st->two.asValues, view, sizeof view), 0);

    // An exit that writes over what it is handed changes nothing of the session.
    st->fScribble = 1;
    // One check for each exit: the missing privilege leads to the first, the item's list to the
    // second.
    EXPECT_EQ(Check(c, Wire(OrderCode::kDefPatron), '0', nullptr, 0), LS_RC_PRIV_MISSING);
    EXPECT_EQ(Check(c, Wire(OrderCode::kDescribe), '1', "DOC1", 0), 0u);
    // Compares the whole patron data with the copy from the start, so a change made by any of the
    // earlier calls would show as well.
    EXPECT_EQ(std::memcmp(&c->patron, &before, sizeof before), 0);
}

TEST_P(AccessExits, AModuleTheServerCannotLoadRefusesWhereAnExitIsAsked)
{
    // A module that fails to load counts as no answer, so even a check the server would grant is
    // refused. "holds it, no object" gives LS_RC_EXIT1_ANSWER instead of 0. Checks that ask no
    // exit go on as before.
    InstallBroken(root, LUX_MODULE);
    for (const Situation &c : kSituations)
        EXPECT_EQ(Check(c), c.exit == 0 ? c.keep : c.exit == 1 ? LS_RC_EXIT1_ANSWER : LS_RC_EXIT2_ANSWER) << c.what;
}

TEST_P(AccessExits, AMissingEntryRefusesOnlyWhereItIsAsked)
{
    // This module has the first entry but not the second. It loads, so exit 1 can still allow, and
    // only the checks that need exit 2 are refused.
    LUX_TEST_STATE *st = Replace(LUX_TEST_EXIT_ONE);
    ASSERT_NE(st, nullptr);
    st->chAnswerOne = LUX_ALLOW;
    for (const Situation &c : kSituations)
        EXPECT_EQ(Check(c), c.exit == 2 ? LS_RC_EXIT2_ANSWER : c.exit == 1 ? c.allow : c.keep) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Backends, AccessExits, KQZ_DB_BACKENDS, BackendName);

// --- User queries -------------------------------------------------------------------

class UserQueries : public ExitTest {
protected:
    // What a lookup hands back: describers for the parameters and for the columns, and the
    // function that opens, fetches and closes. All start as null, so a lookup that sets nothing
    // can be told from one that does.
    struct Functions {
        QUERY_DESCRIBER *in = nullptr, *out = nullptr;
        QUERY_CURSOR *cursor = nullptr;
    };
    APIRET Lookup(uint16_t query, Functions &f)
    {
        return LLsGetUserQuery(clerk_.get(), query, &f.in, &f.out, &f.cursor);
    }
};

// The sample's row, in the host variables its descriptor area points at.
struct ItemRow {
    // The members follow the order of the query's columns. Character fields have their full width
    // and no terminating byte.
    char itemId[16], container[16];
    int16_t semType;
    int32_t acl, owner;
    int16_t cls, security;
    char created[26], changed[26];
    int16_t wip;
    char userTs[26];
    int16_t userFlags, itemFlags;
    // Two bytes of length followed by up to 50 characters.
    uint8_t name[52];
};

TEST_P(UserQueries, TheSampleRunsOnTheCallersUnitOfWork)
{
    Functions f;
    // A query with parameters has all three functions, which the assertions below make sure of
    // before any is called.
    ASSERT_EQ(Lookup(LUQ_SAMPLE_QUERY, f), 0u);
    ASSERT_NE(f.in, nullptr);
    ASSERT_NE(f.out, nullptr);
    ASSERT_NE(f.cursor, nullptr);

    // Q1 carries values unlike the zeros and ones of the other two rows, since its columns are the
    // ones compared one by one below.
    ASSERT_EQ(LdbInsertItems(nullptr, "Q1", "Top Folder", 7, 7, 2, 50, 3, 0, nullptr, nullptr,
                             "2026-02-03-04.05.06.000007", 9, 0x12, "report alpha"),
              0);
    ASSERT_EQ(LdbInsertItems(nullptr, "Q2", "DOC1", 1, 1, 0, 60, 0, 0, nullptr, nullptr, "2026-01-01-00.00.00.000000",
                             0, 0x12, "report beta"),
              0);
    ASSERT_EQ(LdbCommit(), 0);
    // Not committed: seen by the query all the same, as it runs on the caller's connection.
    ASSERT_EQ(LdbInsertItems(nullptr, "Q3", "Top Folder", 1, 1, 0, 60, 0, 0, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0x12, "report gamma"),
              0);

    // The descriptor area as the query order's handler builds it from the output describer.
    uint16_t n = 0;
    const STATICQUERY_FIELDINFO *info = nullptr;
    f.out(&n, &info);
    ASSERT_EQ(n, 14);
    // Raw bytes with room for 14 column entries behind the fixed part, aligned for the structure
    // that is laid over them.
    alignas(LDB_SQLDA) uint8_t area[LDB_SQLDA_SIZE(14)] = {};
    auto *da = reinterpret_cast<LDB_SQLDA *>(area);
    // Both the room for entries and the entries in use are 14.
    da->sqln = da->sqld = 14;
    ItemRow row{};
    // In the order of the describer's columns; a swapped pair would have the fetch write one
    // column into another's variable.
    void *addresses[14] = {row.itemId, row.container,  &row.semType,   &row.acl,    &row.owner,
                           &row.cls,   &row.security,  row.created,    row.changed, &row.wip,
                           row.userTs, &row.userFlags, &row.itemFlags, row.name};
    // Type and length come from the describer, the address from the row. Each fetch writes to the
    // same variables, so a row has to be read before the next fetch.
    for (int i = 0; i < 14; ++i) {
        da->sqlvar[i].sqltype = info[i].sSQLType;
        da->sqlvar[i].sqllen = info[i].sSQLLen;
        da->sqlvar[i].sqldata = addresses[i];
    }

    const std::string pattern = "report%";
    // The value starts with a two-byte length that counts itself: "report%" has 7 characters, so
    // both the length word and the width passed along are 9.
    std::string value(2 + pattern.size(), '\0');
    const uint16_t length = static_cast<uint16_t>(value.size());
    std::memcpy(value.data(), &length, 2);
    std::memcpy(value.data() + 2, pattern.data(), pattern.size());
    uint8_t *fields[] = {reinterpret_cast<uint8_t *>(value.data())};
    const uint16_t widths[] = {length};

    // Parameters are passed only on opening, the descriptor area only on fetching.
    ASSERT_EQ(f.cursor(clerk_.get(), CURSOR_OPCODE_OPENCURSOR, 1, widths, fields, nullptr), 0);
    ASSERT_EQ(f.cursor(clerk_.get(), CURSOR_OPCODE_FETCH, 0, nullptr, nullptr, da), 0);
    EXPECT_EQ(std::string(row.itemId, 16), "Q1              ");
    EXPECT_EQ(std::string(row.container, 16), "Top Folder      ");
    EXPECT_EQ(row.semType, 7);
    EXPECT_EQ(row.acl, 50);
    EXPECT_EQ(row.owner, 7);
    EXPECT_EQ(row.security, 3);
    EXPECT_EQ(row.wip, 2);
    EXPECT_EQ(std::string(row.userTs, 26), "2026-02-03-04.05.06.000007");
    EXPECT_EQ(row.userFlags, 9);
    EXPECT_EQ(row.itemFlags, 0x12);
    // Unlike the parameter's, this length counts the text alone, 12 for "report alpha". It is
    // copied out because the bytes of the name need not be aligned for a number.
    int16_t nameLength;
    std::memcpy(&nameLength, row.name, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(row.name) + 2, static_cast<std::size_t>(nameLength)),
              "report alpha");
    // The first row was fetched above, so its id is added before the loop goes on with the second.
    std::string ids;
    ids += std::string(row.itemId, 2);
    int32_t rc;
    while ((rc = f.cursor(clerk_.get(), CURSOR_OPCODE_FETCH, 0, nullptr, nullptr, da)) == 0)
        ids += std::string(row.itemId, 2);
    // 100 is SQL's code for no more rows, so the loop ended at the end of the result and not on an
    // error.
    EXPECT_EQ(rc, 100);
    // Q3 is there although not committed, while DOC1 and DOC2 do not match the pattern.
    EXPECT_EQ(ids, "Q1Q2Q3");
    EXPECT_EQ(f.cursor(clerk_.get(), CURSOR_OPCODE_CLOSECURSOR, 0, nullptr, nullptr, nullptr), 0);
    // Closed: a fetch finds no cursor.
    EXPECT_LT(f.cursor(clerk_.get(), CURSOR_OPCODE_FETCH, 0, nullptr, nullptr, da), 0);
    // Takes back Q3, which was inserted only for this test.
    ASSERT_EQ(LdbRollback(), 0);
}

TEST_P(UserQueries, NumbersOutsideTheRangeHaveNoQuery)
{
    // Covers numbers below the user queries, some within their range that the default module does
    // not serve, and numbers beyond it.
    for (uint16_t q : {0, 1, 83, 256, 258, LUQ_LAST_QUERY, LUQ_LAST_QUERY + 1, 65535}) {
        Functions f;
        // Any non-null address will do, as it is never called. That it is null after the lookup
        // shows that a failed lookup clears what it was given.
        f.out = reinterpret_cast<QUERY_DESCRIBER *>(reinterpret_cast<void (*)()>(&LLsGetUserQuery));
        EXPECT_EQ(Lookup(q, f), LUQ_NO_QUERY) << q;
        EXPECT_EQ(f.in, nullptr);
        EXPECT_EQ(f.out, nullptr);
        EXPECT_EQ(f.cursor, nullptr);
    }
}

TEST_P(UserQueries, AReplacementServesItsOwnQueriesOnly)
{
    // Installed before the load below, which would otherwise find the default module.
    Install(root, LUQ_TEST_EXIT, LUQ_MODULE);
    char fail[256] = {};
    HMODULE h = 0;
    PFN fn = nullptr;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, LUQ_MODULE, &h), NO_ERROR) << fail;
    ASSERT_EQ(DosQueryProcAddr(h, 0, "LuqTestCalls", &fn), NO_ERROR);
    // The module counts its own calls, which tells a refusal by the exit from one the server made
    // without asking.
    auto *calls = reinterpret_cast<int32_t (*)()>(reinterpret_cast<void (*)()>(fn));

    constexpr APIRET kReplacementsOwnCode = 7777; // the test replacement's refusal of query 302
    const struct {
        uint16_t query;
        APIRET rc;
        int32_t asked; // whether the exit was asked
    } cases[] = {
        {300, 0, 1},                           // its own, without parameters
        {LUQ_SAMPLE_QUERY, LUQ_NO_QUERY, 1},   // the default's sample is gone with the default
        {301, LUQ_NO_QUERY, 1},                // claimed, but with nothing to run
        {302, kReplacementsOwnCode, 1},        // refused with a code of its own
        {LUQ_LAST_QUERY + 1, LUQ_NO_QUERY, 0}, // beyond the user queries: never asked
    };
    for (const auto &c : cases) {
        Functions f;
        // The count runs on over the cases, so each is measured by the difference.
        const int32_t before = calls();
        EXPECT_EQ(Lookup(c.query, f), c.rc) << c.query;
        EXPECT_EQ(calls() - before, c.asked) << c.query;
        // The column describer and the cursor come only with success, and then both.
        EXPECT_EQ(f.out == nullptr, c.rc != 0) << c.query;
        EXPECT_EQ(f.cursor == nullptr, c.rc != 0) << c.query;
        // Not tested on success, because query 300 has no parameters and so no input describer
        // either.
        if (c.rc != 0) {
            EXPECT_EQ(f.in, nullptr) << c.query;
        }
    }
    // Query 300's rows come from the replacement.
    Functions f;
    ASSERT_EQ(Lookup(300, f), 0u);
    EXPECT_EQ(f.in, nullptr);
    alignas(LDB_SQLDA) uint8_t area[LDB_SQLDA_SIZE(1)] = {};
    auto *da = reinterpret_cast<LDB_SQLDA *>(area);
    int32_t value = 0;
    da->sqln = da->sqld = 1;
    // The replacement's single column is a number, so an address is all that is filled in; type
    // and length stay zero.
    da->sqlvar[0].sqldata = &value;
    ASSERT_EQ(f.cursor(clerk_.get(), CURSOR_OPCODE_OPENCURSOR, 0, nullptr, nullptr, nullptr), 0);
    int32_t sum = 0;
    // Folds the rows into one number, digit by digit: 1, then 12, then 123. A row missing,
    // repeated or out of order would change the sum.
    while (f.cursor(clerk_.get(), CURSOR_OPCODE_FETCH, 0, nullptr, nullptr, da) == 0)
        sum = sum * 10 + value;
    EXPECT_EQ(sum, 123);
}

TEST_P(UserQueries, WithoutAUsableModuleNoUserQueryExists)
{
    // Unlike the access checks, which get a code for a missing answer, a lookup with a broken
    // module ends like one for a number that has no query.
    InstallBroken(root, LUQ_MODULE);
    Functions f;
    EXPECT_EQ(Lookup(LUQ_SAMPLE_QUERY, f), LUQ_NO_QUERY);
    EXPECT_EQ(f.out, nullptr);
    EXPECT_EQ(f.cursor, nullptr);
}

// Runs these tests on each backend, separately from the access checks, as each fixture needs its
// own instantiation.
INSTANTIATE_TEST_SUITE_P(Backends, UserQueries, KQZ_DB_BACKENDS, BackendName);

} // namespace
