// Users, groups, privilege sets and access lists through their public entries
// over the library client's stand-in for the request daemon: the session is
// logged on for real, the stand-in answers each order as the test shapes it,
// and the test reads back what each call handed over.
#include "kqzapi.h"
#include "kqzentry.h"
#include "kqzfmcore.h"
#include "kqzfmusers.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include "fipfakeorders.h"
#include "fipint.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Logon and Logoff are declared by hand so that kOperations below can take their addresses next to
// the other operations. The extern "C" linkage has to agree with the definitions, or the names do
// not meet at link time.
extern "C" USHORT Logon(void *);
extern "C" USHORT Logoff(void *);

namespace {

using kqz::fmtest::Bytes;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;

using kqz::fiptest::Code;
using kqz::fiptest::Order;

// The refusal code that tests put into a shaped reply to a definition or an access list order.
// They check only that the call then fails, and what state or entry number it leaves behind, so
// nothing rests on this particular value.
constexpr int32_t kLibRefused = 7300;
// The library server's answer to a password that does not match.
constexpr int32_t kWrongPassword = 7051;
// Expected in ulExtRC when a change of a privilege set is turned down before any request leaves.
constexpr uint16_t kLcBadAction = 8718;
// Exactly 16 characters, the full width of the item column in a user row. Padded therefore adds no
// blank to it, and the list test can compare it as it stands while the 26-wide names come back
// with their blanks.
constexpr const char *kAclItem = "ACL0000000000A01";

// The operations by name, handed to the base fixture's constructor. Logon and Logoff belong here
// because the session is logged on for real; the other eighteen are the operations whose Qx3
// entries are called below.
const std::vector<kqz::fiptest::Registered> kOperations = {
    {"Logon", Logon},
    {"Logoff", Logoff},
    {"AddUser", AddUser},
    {"ModifyUser", ModifyUser},
    {"DeleteUser", DeleteUser},
    {"ListUser", ListUser},
    {"AddGroup", AddGroup},
    {"ModifyGroup", ModifyGroup},
    {"DeleteGroup", DeleteGroup},
    {"ListGroups", ListGroups},
    {"AddUserToGroup", AddUserToGroup},
    {"RemoveUserFromGroup", RemoveUserFromGroup},
    {"ListUsersInGroup", ListUsersInGroup},
    {"ListGroupsOfUser", ListGroupsOfUser},
    {"CreatePrivSet", CreatePrivSet},
    {"ModifyPrivSet", ModifyPrivSet},
    {"DeletePrivSet", DeletePrivSet},
    {"ListPrivSet", ListPrivSet},
    {"UpdateAccessList", UpdateAccessList},
    {"ListAccessLists", ListAccessLists},
};

// Builds the text shown when a call fails unexpectedly. A nonzero ulExtReason is taken as the
// address of a response record, from which the client function's name and its code are read; with
// zero only ulExtRC is left to print. The record is only read here, not released.
std::string Why(const RCSTRUCT &rc)
{
    const auto *p = reinterpret_cast<const DOCSSRESPONSEINFO *>(rc.ulExtReason);
    return p ? std::string(p->szLibClientAPIName) + " " + std::to_string(p->sClientCode)
             : "ulExtRC " + std::to_string(rc.ulExtRC);
}

// The fields of a define-patron order (251 bytes), as the library server
// reads them.
struct PatronField {
    // Both in bytes, with at counted from zero at the start of Order::bytes.
    size_t at, width;
};
// The positions run on from one another where fields are neighbours: kUser covers 13 to 38, kGroup
// 39 to 64, and kReset is the single byte at 65. The membership cases also read kAction, kUser and
// kGroup out of kDefGroup orders, so these three offsets must hold for both kinds of order.
constexpr PatronField kAction{10, 1}, kType{11, 1}, kUser{13, 26}, kGroup{39, 26}, kReset{65, 1}, kRename{66, 1},
    kPasswordGiven{93, 1}, kPrivSetGiven{129, 1}, kPrivSet{130, 26}, kOwnerGiven{156, 1}, kOwner{157, 26},
    kCollGiven{206, 1};
std::string Field(const Order &o, PatronField f)
{
    // A truncated order yields a marker that equals none of the expected values, where substr
    // would throw if the field began past the end.
    if (o.bytes.size() < f.at + f.width)
        return "<short>";
    std::string v = o.bytes.substr(f.at, f.width);
    // Trailing blanks and zero bytes are dropped so that tests compare the bare value: BOB
    // followed by 23 blanks reads as "BOB", and a field that was left blank reads as the empty
    // string.
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0'))
        v.pop_back();
    return v;
}

// Numbers in a row are right-aligned text: Num(-2, 6) gives four blanks and "-2". The buffer holds
// 15 characters and the terminator, enough for the widths 6 and 11 used here.
std::string Num(long n, int width)
{
    char num[16];
    std::snprintf(num, sizeof num, "%*ld", width, n);
    return num;
}
// Fills with blanks up to the width, and also cuts a longer text to it, so a column keeps its size
// and the columns after it stay in place.
std::string Padded(std::string s, size_t width)
{
    s.resize(width, ' ');
    return s;
}
// A varying-length column: two length bytes, low byte first, then the text in a slot of fixed
// size. The length counts its own two bytes, so "COLL.MAIN" with nine characters gets 11, sent as
// 0x0B 0x00. The column takes slot + 2 bytes whatever the text, which is where the 46 in
// kUserRowSize comes from.
std::string Varchar(const std::string &text, size_t slot)
{
    const auto len = static_cast<uint16_t>(text.size() + 2);
    std::string v;
    v += static_cast<char>(len & 0xFF);
    v += static_cast<char>(len >> 8);
    return v + Padded(text, slot);
}

// A row of queries 72 and 73.
std::string UserRow(const std::string &name, const std::string &password)
{
    return Padded(name, 26) + Padded(password, 8) + Padded("CLERKS", 26) + Padded(kAclItem, 16) +
           Padded("MANAGERS", 26) + Num(3, 6) + Num(-2, 6) + Padded("OBJSRV1", 26) + Varchar("COLL.MAIN", 44);
}
// Must equal the length of what UserRow builds, column by column, 186 bytes in all. Whoever
// changes a column there has to change the sum here, since the reply states this width for its
// rows.
constexpr uint16_t kUserRowSize = 26 + 8 + 26 + 16 + 26 + 6 + 6 + 26 + 46;

std::string SummaryRow(const std::string &name, const std::string &desc, long code)
{
    return Varchar(name, 50) + Varchar(desc, 3900) + Num(code, 11);
}
// The two varying columns count with their length bytes, 50 + 2 and 3900 + 2, which with the
// number makes 3965 bytes a row.
constexpr uint16_t kSummaryRowSize = 52 + 3902 + 11;
// An entry names its list only by the code in the first column, the same number that ends a
// SummaryRow. The listing tests rely on that link to see each entry reach its own list.
std::string EntryRow(long code, int kind, const std::string &patron, const std::string &priv)
{
    return Num(code, 11) + Num(kind, 6) + Padded(patron, 26) + Padded(priv, 26);
}
constexpr uint16_t kEntryRowSize = 11 + 6 + 26 + 26;

// The fixture of all tests here. A test sets queryRows or answer, makes the call on the session
// handle h, and then looks at the returned RCSTRUCT and at the requests recorded after a mark.
// Queries are served from queryRows in sequence; other orders go to answer if it is set.
class UsersOverFake : public kqz::fiptest::LoggedOnOverFake {
protected:
    UsersOverFake() : LoggedOnOverFake(kOperations) {}

    Bytes Answer(uint16_t code, uint16_t index) override
    {
        if (code == Code(OrderCode::kStaticQuery)) {
            // The counter moves on with each query, also when no prepared rows are left. A test
            // that sets queryRows after earlier queries must therefore set queriesAnswered back to
            // 0, or its first answers are passed over.
            const size_t n = queriesAnswered++;
            if (n < queryRows.size())
                return kqz::fmtest::QueryReply(queryRows[n].rows, queryRows[n].width);
            // A query beyond the prepared answers gets a reply without rows, not a failure. The
            // tests of unknown names and empty lists rest on this and prepare nothing.
            return kqz::fmtest::QueryReply({});
        }
        if (answer)
            return answer(code, index);
        // An empty result shapes nothing; the tests of accepted definitions run this way and
        // expect the calls to return 0.
        return {};
    }
    // Collects the orders of all requests from index mark onwards into one list, in sending order,
    // without those that OrdersButEnd leaves out. The result can be empty although a request was
    // sent, as with a connect that only changes a password.
    std::vector<Order> OrdersSince(size_t mark) const
    {
        std::vector<Order> all;
        for (size_t i = mark; i < fake->requests.size(); ++i)
            for (Order &o : kqz::fiptest::OrdersButEnd(fake->requests[i]))
                all.push_back(std::move(o));
        return all;
    }
    // Reads the user id from the library client's session behind the handle. The pointer leads
    // into that session and is fetched anew for each check, because a rename changes what it
    // shows.
    const char *SessionUser() const
    {
        return static_cast<QX3SESSION *>(kqz::api::PlatformSession(h))->pszUserIDSession;
    }

    // A record complete enough for Qx3AddUser to accept; tests then blank or overfill one field to
    // provoke one answer. The owner is in lower case on purpose, so that the definition test can
    // see it sent as MANAGERS. The copies are unchecked, so name and password must fit their
    // fields with the terminator.
    static USERINFOSTRUCT User(const char *name, const char *password)
    {
        USERINFOSTRUCT u{};
        u.ulStruct = USERINFOSTRUCT_STRUCT;
        std::strcpy(u.szUserName, name);
        std::strcpy(u.szUserPassword, password);
        std::strcpy(u.szPrivSetName, "CLERKS");
        std::strcpy(u.szDfltACLItemID, kAclItem);
        std::strcpy(u.szDfltItemOwner, "managers");
        std::strcpy(u.szDfltObjServName, "OBJSRV1");
        std::strcpy(u.szDfltCollName, "COLL.MAIN");
        return u;
    }

    // One query's answer. The width is the byte length of each row and must match the strings in
    // rows.
    struct Rows {
        std::vector<std::string> rows;
        uint16_t width;
    };
    std::vector<Rows> queryRows; // the answers of the statistics queries, in order
    size_t queriesAnswered = 0;
    // Shapes the replies to orders other than static queries, from the order's code and its index.
    // Assigning nullptr returns to unshaped replies.
    std::function<Bytes(uint16_t, uint16_t)> answer;
};

// ---- checks made before anything is sent -----------------------------------------

TEST_F(UsersOverFake, ArgumentsAreCheckedInTheirOrderBeforeAnyOrder)
{
    // Each case pairs a faulty call with the one code it must return. Some cases carry two faults
    // to fix the order of the checks: an empty list name together with action 9 gives the name's
    // code, and a removal with both names null gives the group's code, not the user's.
    RCSTRUCT rc{};
    char empty[] = "", bob[] = "bob", staff[] = "staff", nine[] = "ninechars", acl[] = "ACL", desc[] = "d";
    char tooLong[] = "x23456789012345678901234567890123456789012345678901";
    char long27[] = "B23456789012345678901234567", blank[] = "b b";
    USERINFOSTRUCT noName = User("", "pw"), noPriv = User("bob", "pw"), noServ = User("bob", "pw"),
                   noColl = User("bob", "pw"), longPw = User("bob", "ninechar"), full = User("bob", "pw");
    noPriv.szPrivSetName[0] = '\0';
    noServ.szDfltObjServName[0] = '\0';
    noColl.szDfltCollName[0] = '\0';
    std::strcpy(longPw.szUserPassword, "ninechar");
    longPw.szUserPassword[8] = 'S'; // nine characters, no terminator in the field
    // The name fills its field with no terminator inside, so the call must bound its reading by
    // the field's size and refuse the length.
    std::memset(full.szUserName, 'B', sizeof full.szUserName);
    PRIVILEGESTRUCT noSet{};
    // The first entry is valid and only the second has the unknown command, so the case fails if
    // the check stops after one entry.
    ACCESSDATA badCommand[2] = {{ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "BOB", "CLERKS"},
                                {ACCESSDATA_STRUCT, 4, FM_ACL_PATRON_USER, "BOB", "CLERKS"}};
    ACCESSDATA badType[1] = {{ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, 5, "BOB", "CLERKS"}};
    // The calls are held as functions so that each runs inside the loop, after its own mark is
    // taken and rc is cleared. They all share the one rc by reference.
    struct Case {
        const char *what;
        std::function<LONG()> call;
        USHORT expected;
    } cases[] = {
        {"user without name", [&] { return Qx3AddUser(h, &noName, nullptr, &rc); }, FM_RC_USER_NAME_REQUIRED},
        {"user without set", [&] { return Qx3AddUser(h, &noPriv, nullptr, &rc); }, FM_RC_PRIVSET_NAME},
        {"user without server", [&] { return Qx3AddUser(h, &noServ, nullptr, &rc); }, FM_RC_DFLT_OBJSERV_NEEDED},
        {"user without collection", [&] { return Qx3AddUser(h, &noColl, nullptr, &rc); }, FM_RC_DFLT_COLL_NEEDED},
        {"password of nine", [&] { return Qx3AddUser(h, &longPw, nullptr, &rc); }, FM_RC_PASSWORD_LENGTH},
        {"name filling its field", [&] { return Qx3AddUser(h, &full, nullptr, &rc); }, FM_RC_USERID_LENGTH},
        {"new password of nine", [&] { return Qx3ModifyUser(h, &longPw, FM_MODUSER_PASSWORD, nullptr, &rc); },
         FM_RC_PASSWORD_LENGTH},
        {"list of an empty name", [&] { return Qx3ListUser(h, empty, nullptr, &rc); }, FM_RC_USERID_LENGTH},
        {"member and group empty", [&] { return Qx3AddUserToGroup(h, empty, empty, nullptr, &rc); },
         FM_RC_USER_NOT_FOUND},
        {"removal without group", [&] { return Qx3RemoveUserFromGroup(h, empty, bob, nullptr, &rc); },
         FM_RC_GROUP_NAME},
        {"removal without user", [&] { return Qx3RemoveUserFromGroup(h, staff, empty, nullptr, &rc); },
         FM_RC_USER_NOT_FOUND},
        {"removal of a user id of 27", [&] { return Qx3RemoveUserFromGroup(h, staff, long27, nullptr, &rc); },
         FM_RC_USERID_LENGTH},
        {"removal of a user id with a blank", [&] { return Qx3RemoveUserFromGroup(h, staff, blank, nullptr, &rc); },
         FM_RC_USERID_CHARS},
        {"removal from a group name of 27", [&] { return Qx3RemoveUserFromGroup(h, long27, bob, nullptr, &rc); },
         FM_RC_GROUP_NAME},
        {"group without name", [&] { return Qx3AddGroup(h, empty, nullptr, &rc); }, FM_RC_GROUP_NAME},
        {"rename to nothing", [&] { return Qx3ModifyGroup(h, staff, empty, nullptr, &rc); }, FM_RC_GROUP_NAME},
        {"members of no group", [&] { return Qx3ListUsersInGroup(h, empty, nullptr, &rc); }, FM_RC_GROUP_NAME},
        {"groups of no user", [&] { return Qx3ListGroupsOfUser(h, empty, nullptr, &rc); }, FM_RC_USER_NAME_REQUIRED},
        {"set without name", [&] { return Qx3CreatePrivSet(h, &noSet, nullptr, &rc); }, FM_RC_PRIVSET_NAME},
        {"list of an empty set name", [&] { return Qx3ListPrivSet(h, empty, nullptr, &rc); }, FM_RC_PRIVSET_NAME},
        {"empty list name and action 9",
         [&] { return Qx3UpdateAccessList(h, empty, desc, 9, nullptr, 0, nullptr, &rc); }, FM_RC_ACL_NAME},
        {"count without entries", [&] { return Qx3UpdateAccessList(h, acl, desc, 1, nullptr, 2, nullptr, &rc); },
         FM_RC_ACL_ENTRIES_MISSING},
        {"action 9", [&] { return Qx3UpdateAccessList(h, acl, desc, 9, nullptr, 0, nullptr, &rc); }, FM_RC_ACL_ACTION},
        {"entry command 4", [&] { return Qx3UpdateAccessList(h, acl, desc, 1, badCommand, 2, nullptr, &rc); },
         FM_RC_ACL_ROW_COMMAND},
        {"entry patron type 5", [&] { return Qx3UpdateAccessList(h, acl, desc, 2, badType, 1, nullptr, &rc); },
         FM_RC_ACL_PATRON_TYPE},
        {"list name longer than an item name",
         [&] { return Qx3UpdateAccessList(h, tooLong, desc, 1, nullptr, 0, nullptr, &rc); }, FM_RC_ACL_NAME},
        {"required user name", [&] { return Qx3DeleteUser(h, nullptr, nullptr, &rc); }, FM_RC_USER_ARG},
        {"required user record", [&] { return Qx3AddUser(h, nullptr, nullptr, &rc); }, FM_RC_USERINFO_ARG},
        {"group before user", [&] { return Qx3RemoveUserFromGroup(h, nullptr, nullptr, nullptr, &rc); },
         FM_RC_GROUP_ARG},
        {"required new group name", [&] { return Qx3ModifyGroup(h, staff, nullptr, nullptr, &rc); },
         FM_RC_NEW_GROUP_ARG},
        {"required set record", [&] { return Qx3ModifyPrivSet(h, nullptr, 1, nullptr, &rc); }, FM_RC_PRIVSET_ARG},
        {"required set name", [&] { return Qx3DeletePrivSet(h, nullptr, nullptr, &rc); }, FM_RC_PRIVNAME_ARG},
        {"required list name", [&] { return Qx3UpdateAccessList(h, nullptr, desc, 1, nullptr, 0, nullptr, &rc); },
         FM_RC_ACL_NAME},
    };
    (void)nine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = Mark();
        // Cleared for each case, so that a code left by the case before cannot pass for this
        // one's.
        rc = RCSTRUCT{};
        EXPECT_EQ(c.call(), static_cast<LONG>(c.expected));
        EXPECT_EQ(rc.ulRC, c.expected);
        EXPECT_EQ(Mark(), mark) << "nothing is sent";
    }
}

TEST_F(UsersOverFake, EveryEntryRefusesAHandleThatIsNoSessionAndClearsOnlyTheResults)
{
    // A zeroed handle that was never logged on. The other arguments are filled in, so that a
    // refusal can be put down to the handle, and both this handle and a null one must give the
    // same answer.
    SIMSESSION bogus{};
    char name[] = "bob";
    USERINFOSTRUCT u = User("bob", "pw");
    PRIVILEGESTRUCT p{};
    std::strcpy(p.szPrivName, "CLERKS");
    RCSTRUCT rc{};
    const std::function<LONG(SIMSESSION *)> entries[] = {
        [&](SIMSESSION *s) { return Qx3AddUser(s, &u, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ModifyUser(s, &u, 0, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3DeleteUser(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ListUser(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ListGroupsOfUser(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3AddGroup(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ModifyGroup(s, name, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3DeleteGroup(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ListGroups(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ListUsersInGroup(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3AddUserToGroup(s, name, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3RemoveUserFromGroup(s, name, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3CreatePrivSet(s, &p, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ModifyPrivSet(s, &p, 0, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3DeletePrivSet(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ListPrivSet(s, name, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3UpdateAccessList(s, name, name, 1, nullptr, 0, nullptr, &rc); },
        [&](SIMSESSION *s) { return Qx3ListAccessLists(s, name, nullptr, &rc); },
    };
    for (size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE(i);
        for (SIMSESSION *s : {static_cast<SIMSESSION *>(nullptr), &bogus}) {
            // The result fields start with values other than zero so that clearing them can be
            // seen. A caller takes ulParam1 for the address of a list, so a value left from an
            // earlier call must not survive a refusal; ulApplData is the caller's own and must
            // keep its 77.
            rc = RCSTRUCT{};
            rc.usParam = 1;
            rc.ulParam1 = rc.ulParam2 = 9;
            rc.ulApplData = 77;
            const size_t mark = Mark();
            EXPECT_EQ(entries[i](s), FM_RC_BAD_SESSION);
            EXPECT_EQ(rc.usParam, 0);
            EXPECT_EQ(rc.ulParam1, 0u);
            EXPECT_EQ(rc.ulParam2, 0u);
            EXPECT_EQ(rc.ulApplData, 77u) << "the rest untouched";
            EXPECT_EQ(Mark(), mark);
        }
    }
}

// ---- definitions -------------------------------------------------------------------

TEST_F(UsersOverFake, DefinitionsSendOneOrderEachWithTheNamesAsTheCallTreatsThem)
{
    RCSTRUCT rc{};
    // The names go in as lower case and are expected in upper case in the orders. Since bob is not
    // the session's user, ALICE, his password change travels in the definition itself; the session
    // user's own takes another way, tested further down.
    USERINFOSTRUCT u = User("bob", "newpw");
    char staff[] = "staff", bob[] = "bob";
    struct Case {
        const char *what;
        std::function<LONG()> call;
        uint16_t order;
        std::function<void(const Order &)> check;
    } cases[] = {
        {"add user", [&] { return Qx3AddUser(h, &u, nullptr, &rc); }, Code(OrderCode::kDefPatron),
         [](const Order &o) {
             EXPECT_EQ(Field(o, kAction), "0");
             EXPECT_EQ(Field(o, kType), "0");
             EXPECT_EQ(Field(o, kReset), "1");
             EXPECT_EQ(Field(o, kUser), "BOB");
             EXPECT_EQ(Field(o, kOwner), "MANAGERS");
             EXPECT_EQ(Field(o, kPrivSet), "CLERKS");
             // The search is for the upper-case form because passwords are upper-cased before they
             // are enciphered.
             EXPECT_EQ(o.bytes.find("NEWPW"), std::string::npos) << "the password leaves enciphered";
         }},
        {"modify without flags", [&] { return Qx3ModifyUser(h, &u, 0, nullptr, &rc); }, Code(OrderCode::kDefPatron),
         [](const Order &o) {
             EXPECT_EQ(Field(o, kAction), "1");
             EXPECT_EQ(Field(o, kReset), "1");
             EXPECT_EQ(Field(o, kUser), "BOB");
             // The record passed in does hold a password, a privilege set, an owner and a
             // collection. That none of the flags is "1" shows that the mask decides what is
             // changed, not whether a field is filled.
             for (const std::string &given : {Field(o, kRename), Field(o, kPasswordGiven), Field(o, kPrivSetGiven),
                                              Field(o, kOwnerGiven), Field(o, kCollGiven)})
                 EXPECT_NE(given, "1") << "an empty mask changes nothing";
         }},
        {"modify another user's password", [&] { return Qx3ModifyUser(h, &u, FM_MODUSER_PASSWORD, nullptr, &rc); },
         Code(OrderCode::kDefPatron), [](const Order &o) { EXPECT_EQ(Field(o, kPasswordGiven), "1"); }},
        {"delete user", [&] { return Qx3DeleteUser(h, bob, nullptr, &rc); }, Code(OrderCode::kDefPatron),
         [](const Order &o) {
             EXPECT_EQ(Field(o, kAction), "2");
             EXPECT_EQ(Field(o, kReset), "0");
             EXPECT_EQ(Field(o, kUser), "BOB");
         }},
        {"add group", [&] { return Qx3AddGroup(h, staff, nullptr, &rc); }, Code(OrderCode::kDefPatron),
         [](const Order &o) {
             // A group is defined by the same kind of order as a user: type "1" tells them apart,
             // and the group's name stands in the field that otherwise holds the user's.
             EXPECT_EQ(Field(o, kType), "1");
             EXPECT_EQ(Field(o, kUser), "STAFF");
         }},
        // A membership is removed by the names it was added by: both calls
        // send them upper-cased, as the library keeps them.
        {"add member", [&] { return Qx3AddUserToGroup(h, staff, bob, nullptr, &rc); }, Code(OrderCode::kDefGroup),
         [](const Order &o) {
             EXPECT_EQ(Field(o, kAction), "0");
             EXPECT_EQ(Field(o, kUser), "BOB");
             EXPECT_EQ(Field(o, kGroup), "STAFF");
         }},
        {"remove member", [&] { return Qx3RemoveUserFromGroup(h, staff, bob, nullptr, &rc); },
         Code(OrderCode::kDefGroup),
         [](const Order &o) {
             EXPECT_EQ(Field(o, kAction), "2");
             EXPECT_EQ(Field(o, kUser), "BOB");
             EXPECT_EQ(Field(o, kGroup), "STAFF");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = Mark();
        rc = RCSTRUCT{};
        EXPECT_EQ(c.call(), 0) << Why(rc);
        const std::vector<Order> orders = OrdersSince(mark);
        // Stops the test before orders[0] is touched if nothing was sent, and also catches a call
        // that sends more than its one definition.
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(orders[0].code, c.order);
        c.check(orders[0]);
    }
}

TEST_F(UsersOverFake, RenamingTheSessionUserChangesTheSessionOnlyAfterTheLibraryAccepted)
{
    // The name is in lower case while the session holds ALICE, so the call has to recognise its
    // own user regardless of case.
    USERINFOSTRUCT u = User("alice", "pw");
    std::strcpy(u.szNewUserName, "alicia");
    RCSTRUCT rc{};
    // Only the definition is refused, with a reply of the matching kind; the other orders stay
    // unshaped. The same call is then repeated with answer removed, so the library's verdict is
    // the only thing that differs between the two halves.
    answer = [](uint16_t code, uint16_t) {
        return code == Code(OrderCode::kDefPatron) ? kqz::fmtest::Reply(Code(ReplyCode::kDefPatron), {kLibRefused})
                                                   : Bytes{};
    };
    EXPECT_NE(Qx3ModifyUser(h, &u, FM_MODUSER_NAME, nullptr, &rc), 0);
    EXPECT_STREQ(SessionUser(), "ALICE") << "a refused rename leaves the session as it was";
    answer = nullptr;
    rc = RCSTRUCT{};
    EXPECT_EQ(Qx3ModifyUser(h, &u, FM_MODUSER_NAME, nullptr, &rc), 0) << Why(rc);
    EXPECT_STREQ(SessionUser(), "ALICIA");
}

TEST_F(UsersOverFake, TheSessionUsersOwnPasswordNeverGoesByADefinition)
{
    USERINFOSTRUCT u = User("Alice", "newpw");
    RCSTRUCT rc{};
    // The return value is dropped on purpose: only what was sent matters here. The security flag
    // asks for a further change, so a definition may still appear among the orders, but it must
    // not have the password marked as given.
    const size_t mark = Mark();
    (void)Qx3ModifyUser(h, &u, FM_MODUSER_PASSWORD | FM_MODUSER_SECURITY, nullptr, &rc);
    for (const Order &o : OrdersSince(mark)) {
        if (o.code == Code(OrderCode::kDefPatron)) {
            EXPECT_NE(Field(o, kPasswordGiven), "1") << "the library server refuses one's own password here";
        }
    }
}

// One's own new password goes by a connect of the session that carries the
// password the session logged on with beside the new one; whatever else
// the call changes still goes by a definition, without the password.
TEST_F(UsersOverFake, TheSessionUsersOwnPasswordGoesByAConnectWithTheOldAndTheNewOne)
{
    // The header's password fields are eight raw bytes without a terminator, so the length is
    // given explicitly.
    const auto password = [](const uint8_t *ab) { return std::string(reinterpret_cast<const char *>(ab), 8); };
    // The cases build on each other in one session and cannot be reordered: the first replaces
    // SECRET1 by NEWPW, and the second must then present NEWPW as the old password while it sets
    // LATER. Only the second asks for more than the password, so only it sends a definition.
    const struct {
        const char *pszNew, *pszOld;
        ULONG flags;
        bool fDefinition;
    } cases[] = {
        {"newpw", "SECRET1", FM_MODUSER_PASSWORD, false},
        {"later", "NEWPW", FM_MODUSER_PASSWORD | FM_MODUSER_SECURITY, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszNew);
        USERINFOSTRUCT u = User("Alice", c.pszNew);
        RCSTRUCT rc{};
        const size_t mark = Mark();
        ASSERT_EQ(Qx3ModifyUser(h, &u, c.flags, nullptr, &rc), 0) << Why(rc);
        // The connect is a request of its own and comes first, at index mark; the definition,
        // where there is one, is the request after it.
        ASSERT_EQ(Mark(), mark + (c.fDefinition ? 2 : 1));
        const auto connect = HeaderOf(fake->requests[mark]);
        EXPECT_EQ(connect.ulRequestMode, kqz::lcblk::kModeConnect);
        EXPECT_EQ(connect.fChangePassword, 1u);
        EXPECT_EQ(password(connect.abPassword), Enciphered(c.pszOld));
        std::string upper = c.pszNew;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(password(connect.abNewPassword), Enciphered(upper.c_str()));
        // The handle's check value follows: a log off of the patron takes
        // the new password.
        UCHAR check[SIM_PWCHECK_SIZE];
        kqz::fip::PasswordCheck(upper.c_str(), check);
        EXPECT_TRUE(kqz::fip::PasswordCheckMatches(check, h->achPasswordCheck));
        const std::vector<Order> orders = OrdersSince(mark);
        ASSERT_EQ(orders.size(), c.fDefinition ? 1u : 0u);
        if (c.fDefinition) {
            EXPECT_EQ(orders[0].code, Code(OrderCode::kDefPatron));
            // The call's mask still names the password, but the connect has already changed it, so
            // the definition must mark it as not given.
            EXPECT_EQ(Field(orders[0], kPasswordGiven), "0");
            // The definition already logs on with the new password.
            EXPECT_EQ(password(HeaderOf(fake->requests[mark + 1]).abPassword), Enciphered(upper.c_str()));
        }
    }
}

// A change the library server refuses (the old password no longer holds)
// is the library client's refusal; nothing else of the call is sent, and
// the session logs on with the password it had.
TEST_F(UsersOverFake, ARefusedChangeOfOnesOwnPasswordSendsNothingElseAndKeepsTheOldOne)
{
    USERINFOSTRUCT u = User("alice", "newpw");
    RCSTRUCT rc{};
    const size_t mark = Mark();
    // A copy taken before the call, to prove afterwards that the handle's check value still
    // belongs to the old password.
    UCHAR before[SIM_PWCHECK_SIZE];
    std::memcpy(before, h->achPasswordCheck, sizeof before);
    fake->lConnectReplyCode = kWrongPassword;
    EXPECT_EQ(Qx3ModifyUser(h, &u, FM_MODUSER_PASSWORD | FM_MODUSER_SECURITY, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
    // Put back so that the listing further down can connect; the refusal is meant for the password
    // change alone.
    fake->lConnectReplyCode = 0;
    EXPECT_EQ(rc.ulExtRC, kWrongPassword);
    EXPECT_EQ(Mark(), mark + 1);
    EXPECT_TRUE(OrdersSince(mark).empty());
    EXPECT_TRUE(kqz::fip::PasswordCheckMatches(before, h->achPasswordCheck));
    char name[] = "ALICE";
    // The listing serves to make the session send another request. It needs a row for ALICE,
    // because a name that finds none ends in FM_RC_USER_NOT_FOUND.
    queryRows = {{{UserRow("ALICE", "")}, kUserRowSize}};
    ASSERT_EQ(Qx3ListUser(h, name, nullptr, &rc), 0) << Why(rc);
    Free(rc.ulParam1);
    // The last request belongs to that listing. Its header must carry the old password and no
    // longer ask for a change, so the failed attempt has left nothing behind in the session.
    const auto next = HeaderOf(fake->requests.back());
    EXPECT_EQ(next.fChangePassword, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(next.abPassword), 8), Enciphered("SECRET1"));
}

// ---- the user and group lists ---------------------------------------------------------

TEST_F(UsersOverFake, TheUserListReadsEveryFieldAndNeverAPassword)
{
    // Both rows carry password text on purpose; the records handed over must show eight blanks in
    // its place.
    queryRows = {{{UserRow("BOB", "ABCDEFGH"), UserRow("CAROL", "12345678")}, kUserRowSize}};
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ListUser(h, nullptr, nullptr, &rc), 0) << Why(rc);
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 2u);
    // ulParam1 is the address of ulParam2 consecutive records, which the caller owns and releases
    // with Free.
    const auto *u = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
    EXPECT_EQ(u[0].ulStruct, USERINFOSTRUCT_STRUCT);
    EXPECT_EQ(std::string(u[0].szUserName), Padded("BOB", 26)) << "blank-padded as the row holds it";
    EXPECT_EQ(std::string(u[1].szUserName), Padded("CAROL", 26));
    for (int i = 0; i < 2; ++i)
        EXPECT_STREQ(u[i].szUserPassword, "        ");
    EXPECT_EQ(std::string(u[0].szPrivSetName), Padded("CLERKS", 26));
    EXPECT_STREQ(u[0].szDfltACLItemID, kAclItem);
    EXPECT_EQ(std::string(u[0].szDfltItemOwner), Padded("MANAGERS", 26));
    EXPECT_EQ(u[0].sPatronSecurity, 3);
    EXPECT_EQ(u[0].sDfltItemSecurity, -2);
    EXPECT_EQ(std::string(u[0].szDfltObjServName), Padded("OBJSRV1", 26));
    // This name comes from a varying-length column, so its length ends it: 11 less the two length
    // bytes leaves nine characters and no blanks, unlike the fixed columns around it.
    EXPECT_STREQ(u[0].szDfltCollName, "COLL.MAIN");
    EXPECT_EQ(u[0].szNewUserName[0], '\0');
    Free(rc.ulParam1);
}

TEST_F(UsersOverFake, EmptyListsAnswerByTheirKind)
{
    char nobody[] = "nobody", staff[] = "staff";
    RCSTRUCT rc{};
    // No rows are prepared. A search for one named user then fails with a code of its own, while
    // the open list of groups succeeds with usParam 1, a null address and a count of 0.
    EXPECT_EQ(Qx3ListUser(h, nobody, nullptr, &rc), FM_RC_USER_NOT_FOUND);
    EXPECT_EQ(rc.ulParam1, 0u);
    rc = RCSTRUCT{};
    EXPECT_EQ(Qx3ListGroups(h, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.ulParam2, 0u);
    rc = RCSTRUCT{};
    // A member row is a number of 11 characters and a name of 26, hence the width 37.
    queryRows = {{{Num(12, 11) + Padded("BOB", 26), Num(14, 11) + Padded("CAROL", 26)}, 37}};
    // The two empty lists above have already moved the counter on, and without this the rows just
    // set would be skipped.
    queriesAnswered = 0;
    ASSERT_EQ(Qx3ListUsersInGroup(h, staff, nullptr, &rc), 0) << Why(rc);
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *m = reinterpret_cast<const USERINGROUPINFO *>(rc.ulParam1);
    EXPECT_EQ(m[1].cbStruct, USERINGROUPINFO_STRUCT);
    EXPECT_EQ(m[1].ulUserID, 14u);
    EXPECT_EQ(std::string(m[1].szUserName), Padded("CAROL", 26));
    Free(rc.ulParam1);
}

// ---- privilege sets ------------------------------------------------------------------

TEST_F(UsersOverFake, AChangeOfAPrivilegeSetIsRefusedByTheLibraryClientWhateverItsFlags)
{
    // Every mask, the empty one included, must end the same way: the library client's refusal with
    // its code in ulExtRC, and no request sent.
    PRIVILEGESTRUCT p{};
    std::strcpy(p.szPrivName, "CLERKS");
    for (ULONG flags : {0u, FM_MODPRIV_STRING, FM_MODPRIV_DESC, FM_MODPRIV_BOTH}) {
        SCOPED_TRACE(flags);
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(Qx3ModifyPrivSet(h, &p, flags, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
        EXPECT_EQ(rc.ulExtRC, kLcBadAction);
        EXPECT_EQ(Mark(), mark);
    }
}

TEST_F(UsersOverFake, ThePrivilegeListExpandsThePackedFlagsAndAnUnknownNameIsNotFound)
{
    // Fifty bytes hold 400 flags, read from the high bit down. 0x80 in the first byte is flag 0
    // and 0x01 in the last is flag 399, so the text is a one, 398 zeros and a one. Reading from
    // the low bit would put the ones at 7 and 392.
    std::string packed(50, '\0');
    packed[0] = static_cast<char>(0x80);
    packed[49] = 0x01;
    const std::string row = Padded("CLERKS", 26) + Padded("Counter staff", 254) + Varchar(packed, 50);
    queryRows = {{{row}, static_cast<uint16_t>(row.size())}};
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ListPrivSet(h, nullptr, nullptr, &rc), 0) << Why(rc);
    ASSERT_EQ(rc.ulParam2, 1u);
    const auto *p = reinterpret_cast<const PRIVILEGESTRUCT *>(rc.ulParam1);
    EXPECT_EQ(p->ulStruct, PRIVILEGESTRUCT_STRUCT);
    EXPECT_EQ(std::string(p->szPrivName), Padded("CLERKS", 26));
    EXPECT_EQ(std::string(p->szPrivDesc), Padded("Counter staff", 254));
    EXPECT_EQ(std::string(p->szPrivilege), "1" + std::string(398, '0') + "1");
    Free(rc.ulParam1);

    // The one prepared answer is used up, so both calls from here on find no rows: the named set
    // is reported as not found, while the open list succeeds with nothing in it.
    char unknown[] = "NOSUCH";
    rc = RCSTRUCT{};
    EXPECT_EQ(Qx3ListPrivSet(h, unknown, nullptr, &rc), FM_RC_PRIVSET_NAME);
    rc = RCSTRUCT{};
    EXPECT_EQ(Qx3ListPrivSet(h, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0u);
}

// ---- access lists ----------------------------------------------------------------------

TEST_F(UsersOverFake, ACreateWithoutDescriptionFailsInTheLibraryClientAndSendsNothing)
{
    // The description is null here, which a create does not accept; a change may leave it out, as
    // the next test does. The failure comes before any request is sent.
    char name[] = "PAYROLL";
    RCSTRUCT rc{};
    const size_t mark = Mark();
    EXPECT_EQ(Qx3UpdateAccessList(h, name, nullptr, FM_ACL_CREATE, nullptr, 0, nullptr, &rc), FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(Mark(), mark);
}

TEST_F(UsersOverFake, ARefusedEntryIsNumberedFromTheFirstEntryAfterACreateAsAfterAChange)
{
    char name[] = "PAYROLL", desc[] = "Payroll office";
    // Three well-formed entries, of which the library is made to refuse the second, so that a
    // caller can be shown to receive 2 whatever was sent ahead of the entries.
    ACCESSDATA e[3] = {{ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "BOB", "CLERKS"},
                       {ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_GROUP, "NOSUCH", "CLERKS"},
                       {ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_PUBLIC, "", "CLERKS"}};
    struct Case {
        const char *what;
        USHORT action;
        char *desc;
        // The index counts from zero and includes the orders ahead of the entries. A create sends
        // two first, so the second entry is order 3; a change with a description sends one, which
        // makes it 2; a change without one starts with the entries, which makes it 1.
        uint16_t refusedOrder; // index of the second entry's order
    } cases[] = {
        {"create", FM_ACL_CREATE, desc, 3},
        {"change with a description", FM_ACL_CHANGE, desc, 2},
        {"change without one", FM_ACL_CHANGE, nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One row of 16 bytes with the item's id, which answers the look-up a change makes of its
        // list. It is set anew with the counter for each case, since the case before has used it.
        queryRows = {{{kAclItem}, 16}};
        queriesAnswered = 0;
        answer = [&](uint16_t code, uint16_t index) {
            if (code == Code(OrderCode::kSetAcl) && index == c.refusedOrder)
                return kqz::fmtest::Reply(Code(ReplyCode::kSetAcl), {kLibRefused});
            return Bytes{};
        };
        RCSTRUCT rc{};
        EXPECT_NE(Qx3UpdateAccessList(h, name, c.desc, c.action, e, 3, nullptr, &rc), 0);
        // Entries are numbered from one, so the second is 2 in all three cases although its order
        // index differs.
        EXPECT_EQ(rc.ulParam1, 2u);
    }
}

TEST_F(UsersOverFake, AChangeOfAListThatIsNotThereEndsAfterTheLookUp)
{
    char name[] = "NOSUCH";
    RCSTRUCT rc{};
    const size_t mark = Mark();
    // No row is prepared, so the look-up finds nothing and the call must end there without sending
    // the deletion.
    EXPECT_EQ(Qx3UpdateAccessList(h, name, nullptr, FM_ACL_DELETE, nullptr, 0, nullptr, &rc), FM_RC_ACL_UNKNOWN);
    EXPECT_EQ(Mark(), mark + 1) << "the look-up only";
}

TEST_F(UsersOverFake, TheAccessListsCarryTheirOwnEntriesInWhateverOrderTheSummariesCome)
{
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3ListAccessLists(h, nullptr, nullptr, &rc), 0);
    // With no access list at all usParam stays 0, unlike the empty list of groups, which reports 1
    // with a null address.
    EXPECT_EQ(rc.usParam, 0) << "no access list";

    // Longer than the 255 characters the record keeps. Its stated length of 302 also needs both
    // length bytes, 0x2E and 0x01.
    const std::string longDesc(300, 'd');
    // The summaries come with the codes 7, 5 and 9, the entries sorted as 5, 5 and 7. Handing
    // entries out by position would give PAYROLL those of ARCHIVE; only matching by code gives
    // PAYROLL one, ARCHIVE two and EMPTY none.
    queryRows = {
        {{SummaryRow("PAYROLL", "Payroll office", 7), SummaryRow("ARCHIVE", longDesc, 5), SummaryRow("EMPTY", "", 9)},
         kSummaryRowSize},
        {{EntryRow(5, 3, "BOB", "CLERKS"), EntryRow(5, 2, "STAFF", "READERS"), EntryRow(7, 0, "", "READERS")},
         kEntryRowSize},
    };
    queriesAnswered = 0;
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3ListAccessLists(h, nullptr, nullptr, &rc), 0) << Why(rc);
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 3u);
    const auto *a = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc.ulParam1);
    EXPECT_STREQ(a[0].chAccessListName, "PAYROLL");
    EXPECT_EQ(a[0].ulACLID, 7u);
    ASSERT_EQ(a[0].iACLRecordCount, 1);
    EXPECT_EQ(a[0].pAccessData->usPatronType, 0u);
    EXPECT_EQ(a[0].pAccessData->ulRowCommand, 0u);
    ASSERT_EQ(a[1].iACLRecordCount, 2);
    EXPECT_EQ(std::string(a[1].pAccessData[0].chPatron), Padded("BOB", 26));
    EXPECT_EQ(std::string(a[1].pAccessData[1].chPrivName), Padded("READERS", 26));
    EXPECT_EQ(std::string(a[1].chAccessListDesc), longDesc.substr(0, 255)) << "cut at the field";
    EXPECT_EQ(a[2].iACLRecordCount, 0);
    // A list without entries has a null address beside its count of 0, so a caller has to look at
    // the count before following the pointer.
    EXPECT_EQ(a[2].pAccessData, nullptr);
    // One Free of the list's address is all the test does; the entries reached through pAccessData
    // are not released one by one.
    Free(rc.ulParam1);
}

TEST_F(UsersOverFake, ANamedAccessListIsReadWithItsOwnEntriesAndAnUnknownNameIsNotFound)
{
    char name[] = "PAYROLL", unknown[] = "NOSUCH";
    RCSTRUCT rc{};
    const size_t mark = Mark();
    // The name is looked up first, and only a list that was found leads to the second query, for
    // its entries.
    EXPECT_EQ(Qx3ListAccessLists(h, unknown, nullptr, &rc), FM_RC_ACL_UNKNOWN);
    EXPECT_EQ(Mark(), mark + 1) << "no entry query for a list that is not there";

    // Two answers for the two queries in turn, the summary and then the entries, tied together by
    // the code 7.
    queryRows = {{{SummaryRow("PAYROLL", "Payroll office", 7)}, kSummaryRowSize},
                 {{EntryRow(7, 3, "BOB", "CLERKS")}, kEntryRowSize}};
    queriesAnswered = 0;
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3ListAccessLists(h, name, nullptr, &rc), 0) << Why(rc);
    ASSERT_EQ(rc.ulParam2, 1u);
    const auto *a = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc.ulParam1);
    EXPECT_EQ(a->cbStruct, ACCESSLISTSUMMARY_STRUCT);
    EXPECT_EQ(a->ulACLID, 7u);
    ASSERT_EQ(a->iACLRecordCount, 1);
    EXPECT_EQ(a->pAccessData->cbStruct, ACCESSDATA_STRUCT);
    // The 3 written in the entry row arrives as the constant for a user.
    EXPECT_EQ(a->pAccessData->usPatronType, static_cast<ULONG>(FM_ACL_PATRON_USER));
    Free(rc.ulParam1);
}

} // namespace
