// Check-out, check-in, transactions and catalogue definitions through their
// public entries over the library client's stand-in for the request daemon:
// the session is logged on for real, the stand-in answers each order as the
// test shapes it, and the test reads back what each call handed over, request
// by request and order by order.
#include "fipevent.h"
#include "fipint.h"
#include "fiptrans.h"
#include "kqzapi.h"
#include "kqzfmcache.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmdefs.h"
#include "kqzfmtrans.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include "fipfakeorders.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// These handlers share one signature, so kOperations can pair each with its name. The tests reach
// the operations through the Qx3 and ZarUdi calls and do not call these functions directly.
extern "C" USHORT Logon(void *);
extern "C" USHORT Logoff(void *);
extern "C" USHORT CheckInItem(void *);
extern "C" USHORT CheckOutItem(void *);
extern "C" USHORT ListCheckedOutItems(void *);
extern "C" USHORT ChangeItemAccess(void *);
extern "C" USHORT StartTransaction(void *);
extern "C" USHORT EndTransaction(void *);
extern "C" USHORT CreateAttr(void *);
extern "C" USHORT ModifyAttr(void *);
extern "C" USHORT DeleteAttr(void *);
extern "C" USHORT XrefAttr(void *);
extern "C" USHORT CreateClass(void *);
extern "C" USHORT ModifyClass(void *);
extern "C" USHORT DeleteClass(void *);
extern "C" USHORT AddIndex(void *);
extern "C" USHORT DeleteIndex(void *);
extern "C" USHORT GetClassIndexes(void *);
extern "C" USHORT GetIndexClassStatus(void *);

namespace {

using kqz::fmtest::Bytes;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;

using kqz::fiptest::Code;
using kqz::fiptest::CodesButEnd;
using kqz::fiptest::kOrderHeader;
using kqz::fiptest::Order;
using kqz::fiptest::OrdersOf;

// It has exactly 16 characters, the width the row builders below give an item id. A shorter or
// longer id passed to replace(0, 16, ...) would shift every column behind it.
constexpr const char *kItem = "ITEM0000000000A1";
constexpr const char *kOtherUser = "BOB";
// The id OverFake::Answer puts into its replies to attribute, index class and class view
// definitions. A test that finds it in rc.ulParam1 knows that the id came out of the reply and not
// from the caller's record.
constexpr USHORT kNewId = 321;
// Where a "held by another" reply carries its holders: a 16-bit count at byte 148 and the entries
// from byte 152. Each entry is a 16-character item id followed by a 26-character user name, 42
// bytes together.
constexpr size_t kOffHolderCount = 148, kOffHolders = 152, kHolderEntry = 16 + 26;
// HeldReply puts this library code into a check-out or check-in reply, and the calls are expected
// to turn it into FM_RC_CHECKED_OUT_BY_OTHER.
constexpr int32_t kLibHeldByOther = 7126;
// Answered to an end of transaction that has nothing to undo; Qx3EndTransaction is expected to
// return 0 for it.
constexpr int32_t kLibNothingToBackOut = 7008;
// Stands for a plain refusal with no special treatment. The test using it asks only for a nonzero
// result.
constexpr int32_t kLibRefused = 7300;

// The fixture's constructor hands this table to its base class. The string is the name an
// operation is registered under, so each one has to agree with the function beside it.
const std::vector<kqz::fiptest::Registered> kOperations = {
    {"Logon", Logon},
    {"Logoff", Logoff},
    {"CheckInItem", CheckInItem},
    {"CheckOutItem", CheckOutItem},
    {"ListCheckedOutItems", ListCheckedOutItems},
    {"ChangeItemAccess", ChangeItemAccess},
    {"StartTransaction", StartTransaction},
    {"EndTransaction", EndTransaction},
    {"CreateAttr", CreateAttr},
    {"ModifyAttr", ModifyAttr},
    {"DeleteAttr", DeleteAttr},
    {"XrefAttr", XrefAttr},
    {"CreateClass", CreateClass},
    {"ModifyClass", ModifyClass},
    {"DeleteClass", DeleteClass},
    {"AddIndex", AddIndex},
    {"DeleteIndex", DeleteIndex},
    {"GetClassIndexes", GetClassIndexes},
    {"GetIndexClassStatus", GetIndexClassStatus},
};

bool EndsTransaction(const kqz::lcfake::Request &r)
{
    // Looks at the whole request and not just its last order, so the answer does not depend on
    // where the end order stands.
    for (const Order &o : OrdersOf(r))
        if (o.code == Code(OrderCode::kEndTrans))
            return true;
    return false;
}

// What the extended error of a failed call names.
std::string Why(const RCSTRUCT &rc)
{
    // ulExtReason is an integer that holds the address of a DOCSSRESPONSEINFO, or zero when there
    // is none. With zero the text falls back to ulExtRC, so the helper can be used in the message
    // of any failed assertion.
    const auto *p = reinterpret_cast<const DOCSSRESPONSEINFO *>(rc.ulExtReason);
    return p ? std::string(p->szLibClientAPIName) + " " + std::to_string(p->sClientCode) + " order " +
                   std::to_string(p->usOrderCode) + " library " + std::to_string(p->lLibraryCode)
             : "ulExtRC " + std::to_string(rc.ulExtRC);
}

// A text row of the given text, as one wide column.
Bytes Rows(const std::vector<std::string> &rows, uint16_t cbRow)
{
    // cbRow is the width the reply declares for its single column. The callers pass the width of
    // the whole row, for example 16 for a bare item id or 38 for an index row.
    return kqz::fmtest::QueryReply(rows, cbRow);
}

// The check-out rows of an item as the library describes them, each given as
// its item id and holder run together: the columns named as a statistics
// query names them, or in lower case, as a database may name the columns of
// a query text.
Bytes CheckOutRows(uint16_t usCode, const std::vector<std::string> &rows, bool fLowerNames = false)
{
    // usCode lets the same rows answer a static or a dynamic query, since the two expect different
    // reply codes. The rows are the same under either naming, so only the column names can make a
    // difference to the code under test.
    std::vector<Bytes> texts;
    for (const std::string &r : rows)
        texts.push_back(kqz::fmtest::Text(r));
    const std::vector<kqz::fmtest::Column> named = {{"ITEMID", 16}, {"USERNAME", 26}};
    const std::vector<kqz::fmtest::Column> lower = {{"itemid", 16}, {"username", 26}};
    return kqz::fmtest::QueryReply(usCode, fLowerNames ? lower : named, texts);
}

// An item row in text form whose work-in-process status is wip.
std::string ItemRow(int wip)
{
    // Everything but the id and the status stays blank. Both replacements put in as many
    // characters as they take out, so the row keeps its length of kItemRowWipStatus + 66.
    std::string row(kqz::fip::kItemRowWipStatus + 6 + 60, ' ');
    row.replace(0, 16, kItem);
    char num[8];
    // The number is right-aligned in six characters: a status of 0x22 is written as 34 with four
    // blanks before it.
    std::snprintf(num, sizeof num, "%6d", wip);
    row.replace(kqz::fip::kItemRowWipStatus, 6, num);
    return row;
}

// A check-out or check-in reply naming the user who holds the item.
Bytes HeldReply(ReplyCode code, const char *pszHolder)
{
    // The reply is asked for with 152 + 42 = 194 bytes, just enough for one holder entry. The copy
    // below ends exactly at that size, so a second entry would need a larger reply as well as a
    // higher count.
    Bytes r = kqz::fmtest::Reply(Code(code), {kLibHeldByOther}, kOffHolders + kHolderEntry);
    kqz::bytes::PutLe16(r.data() + kOffHolderCount, 1);
    // The entry is filled with blanks first, so "BOB" is followed by 23 blanks up to the
    // 26-character width. The tests compare the holder with plain "BOB" and so also prove that the
    // padding is taken off.
    std::string entry(kHolderEntry, ' ');
    entry.replace(0, 16, kItem);
    entry.replace(16, std::strlen(pszHolder), pszHolder);
    std::memcpy(r.data() + kOffHolders, entry.data(), entry.size());
    return r;
}

// A small integer in text form.
std::string Small(long n)
{
    // Six is a minimum width: 321 becomes three blanks and "321", but a number of seven digits
    // would make the column wider and shift what follows it. The values used here stay far below
    // that.
    char num[8];
    std::snprintf(num, sizeof num, "%6ld", n);
    return num;
}

// An index row of query 11: attribute, sort flag, index flag, name.
std::string IndexRow(int attr, int sortFlag, int indexFlag, const std::string &name)
{
    // Three numbers of six characters come first, then a length of two bytes with the low byte
    // first, then the name in a slot of 18. The length counts its own two bytes: "IXONE" has 5
    // characters and is written as 7, which is 07 00.
    std::string row = Small(attr) + Small(sortFlag) + Small(indexFlag);
    const auto len = static_cast<uint16_t>(name.size() + 2);
    row += static_cast<char>(len & 0xFF);
    row += static_cast<char>(len >> 8);
    // The slot is padded to a fixed 18 so that all rows have the size kIndexRowSize. The length
    // above is taken from the full name, so a name has to fit the 18 characters for the two to
    // agree.
    std::string slot = name;
    slot.resize(18, ' ');
    return row + slot;
}
// 18 for the numbers, 2 for the length and 18 for the name slot make 38. It must change together
// with IndexRow, because Rows declares it as the width of the row.
constexpr uint16_t kIndexRowSize = 6 * 3 + 2 + 18;

class OverFake : public kqz::fiptest::LoggedOnOverFake {
protected:
    OverFake() : LoggedOnOverFake(kOperations) {}

    // The test's answer to an order, or the stand-in's generic one.
    Bytes Answer(uint16_t code, uint16_t index) override
    {
        // The test's function is asked first and may decline by returning empty bytes, so a test
        // describes only the orders it cares about. The check for a set function is needed because
        // calling an empty std::function throws.
        if (answer) {
            Bytes b = answer(code, index);
            if (!b.empty())
                return b;
        }
        switch (static_cast<OrderCode>(code)) {
        case OrderCode::kDefAttribute: return kqz::fmtest::DefineReply(Code(ReplyCode::kDefAttribute), kNewId);
        case OrderCode::kDefIndexClass: return kqz::fmtest::DefineReply(Code(ReplyCode::kDefIndexClass), kNewId);
        case OrderCode::kDefClassView: return kqz::fmtest::DefineReply(Code(ReplyCode::kDefClassView), kNewId);
        case OrderCode::kStaticQuery: return kqz::fmtest::QueryReply({});
        default: return {};
        }
    }
    // The requests handed over since the mark.
    std::vector<kqz::lcfake::Request> Since(size_t mark) const
    {
        // Returns a copy, so a list taken before a further call does not grow with it; a test has
        // to call Since again to see later requests. The mark must come from the same fixture, as
        // it is used as an offset into the list.
        return std::vector<kqz::lcfake::Request>(fake->requests.begin() + static_cast<long>(mark),
                                                 fake->requests.end());
    }
    static ATTRINFOSTRUCT Attr(USHORT type, LONG min, LONG max)
    {
        // The record starts zeroed, so the bidirectional options are off unless a test sets them.
        // Name and language are filled in because a definition without either is refused.
        ATTRINFOSTRUCT a{};
        a.ulStruct = ATTRINFOSTRUCT_STRUCT;
        a.usAttrType = type;
        a.lMin = min;
        a.lMax = max;
        std::strcpy(a.szAttributeName, "Amount");
        std::strcpy(a.achLanguageCode, "ENU");
        return a;
    }
    static CLASSINFOSTRUCT Class(const char *pszAcl)
    {
        // A zeroed record has a count of 0 and no attribute list, a pair the class entries accept.
        // An empty access list name is fine with FM_ACL_KEEP and refused with FM_ACL_BY_NAME.
        CLASSINFOSTRUCT c{};
        c.ulStruct = CLASSINFOSTRUCT_STRUCT;
        std::strcpy(c.szClassName, "Invoices");
        std::strcpy(c.achLanguageCode, "ENU");
        std::strcpy(c.szACLName, pszAcl);
        return c;
    }

    // Empty until a test assigns it, and setting it back to nullptr restores the generic replies.
    // GoogleTest builds a new fixture for each test, so no answer carries over into the next one.
    std::function<Bytes(uint16_t, uint16_t)> answer;
};

// ---- definitions ----------------------------------------------------------------

TEST_F(OverFake, AttributeDefinitionsAreCheckedBeforeAnythingIsSent)
{
    // rc is the expected return value and also the expected rc.ulRC. Zero means that the
    // definition has to be sent.
    struct Case {
        const char *what;
        ATTRINFOSTRUCT attr;
        USHORT rc;
    };
    // Both helpers take the record by value and return the changed copy, so each table row starts
    // from a fresh Attr.
    auto bidi = [](ATTRINFOSTRUCT a, USHORT mode) {
        a.fUseBidirectional = 1;
        a.usMode = mode;
        return a;
    };
    auto named = [](ATTRINFOSTRUCT a, const char *name, const char *lang) {
        std::strcpy(a.szAttributeName, name);
        std::strcpy(a.achLanguageCode, lang);
        return a;
    };
    // The rows sit on both sides of each limit. For characters, 0 to 0 is refused and 0 to 1
    // passes, so it is the maximum of 0 that is wrong and not the minimum. A decimal passes with
    // 31 and fails with 32, and an integer passes with 0 to 0 because its lengths are not looked
    // at.
    const Case cases[] = {
        {"floating point", Attr(5, 0, 8), FM_RC_BAD_ATTR_TYPE},
        {"type 0", Attr(0, 0, 8), FM_RC_BAD_ATTR_TYPE},
        {"characters 0 to 0", Attr(1, 0, 0), FM_RC_BAD_MIN_MAX},
        {"characters 0 to 1", Attr(1, 0, 1), 0},
        {"characters max below min", Attr(2, 5, 4), FM_RC_BAD_MIN_MAX},
        {"negative min", Attr(2, -1, 4), FM_RC_BAD_MIN_MAX},
        {"decimal of 32", Attr(6, 2, 32), FM_RC_BAD_MIN_MAX},
        {"decimal of 31", Attr(6, 2, 31), 0},
        {"integer, no length rule", Attr(4, 0, 0), 0},
        {"date with bidirectional options", bidi(Attr(7, 10, 10), 0), FM_RC_BIDI_ON_DATE},
        {"bidirectional mode 3", bidi(Attr(1, 1, 40), 3), FM_RC_BAD_BIDI_MODE},
        {"bidirectional mode 2", bidi(Attr(1, 1, 40), 2), 0},
        {"no name", named(Attr(1, 1, 40), "", "ENU"), FM_RC_NO_ATTR_NAME},
        {"no language", named(Attr(1, 1, 40), "Amount", ""), FM_RC_NO_LANGUAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ATTRINFOSTRUCT a = c.attr;
        RCSTRUCT rc{};
        const size_t mark = Mark();
        // Return value and rc.ulRC are both checked, as a caller may read either of them.
        EXPECT_EQ(Qx3CreateAttr(h, &a, nullptr, &rc), c.rc);
        EXPECT_EQ(rc.ulRC, c.rc);
        const auto sent = Since(mark);
        if (c.rc != 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // CodesButEnd leaves out the end-of-transaction order, which a call on a plain session
        // adds by itself. What remains is the work the call asked for.
        EXPECT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kDefAttribute)});
        EXPECT_EQ(rc.ulParam1, kNewId) << "the generated id";
        EXPECT_EQ(rc.usParam, 0);
    }
}

TEST_F(OverFake, ModifyAttrWithoutOperationsRenamesOnlyAndReadsNothingElseOfTheRecord)
{
    // Type 5 is one the definition checks refuse, so a successful rename proves that the type was
    // not looked at. The same record is refused further down, once the operation is a replacement.
    ATTRINFOSTRUCT a = Attr(5, 0, 0); // a definition that would be refused
    std::strcpy(a.szAttributeName, "Amount due");
    RCSTRUCT rc{};
    size_t mark = Mark();
    ASSERT_EQ(Qx3ModifyAttr(h, 12, &a, FM_ATTROP_RENAME, nullptr, &rc), 0);
    auto sent = Since(mark);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kDefNlsKeyword)});
    // The new name has to be in the order itself; the order code alone would not show which name
    // was sent.
    EXPECT_NE(OrdersOf(sent[0])[0].bytes.find("Amount due"), std::string::npos);

    // The mark is taken once for both calls below. The refused call sends nothing, so the last
    // request after the mark belongs to the one that succeeds.
    mark = Mark();
    EXPECT_EQ(Qx3ModifyAttr(h, 12, &a, FM_ATTROP_REPLACE, nullptr, &rc), FM_RC_BAD_ATTR_TYPE);
    EXPECT_TRUE(Since(mark).empty());
    a = Attr(1, 1, 40);
    ASSERT_EQ(Qx3ModifyAttr(h, 12, &a, FM_ATTROP_REPLACE, nullptr, &rc), 0);
    EXPECT_EQ(CodesButEnd(Since(mark).back()), std::vector<uint16_t>{Code(OrderCode::kDefAttribute)});

    // The entry's own checks.
    EXPECT_EQ(Qx3ModifyAttr(h, 0, &a, FM_ATTROP_REPLACE, nullptr, &rc), FM_RC_ATTR_NOT_FOUND);
    // The checks in this group spoil one argument each and keep the others valid, so each return
    // code can be traced to its argument: attribute id 0, operation 2 and a missing record.
    EXPECT_EQ(Qx3ModifyAttr(h, 12, &a, 2, nullptr, &rc), FM_RC_BAD_ATTR_OPERATIONS);
    EXPECT_EQ(Qx3ModifyAttr(h, 12, nullptr, FM_ATTROP_REPLACE, nullptr, &rc), FM_RC_BAD_ATTR_RECORD);
}

TEST_F(OverFake, CreateClassSendsThreeRequestsWithANamedAccessListAndTwoWithout)
{
    // Sixteen characters, the width of an item id. It differs from the name SALESACL, so finding
    // it in a later order proves that the name was looked up and replaced by the id.
    constexpr const char *kAclItem = "ACLITEM00000000X";
    // Only the look-up is answered here. The two definitions fall through to the generic replies,
    // which supply kNewId as the id of the new class.
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == Code(OrderCode::kStaticQuery))
            return Rows({kAclItem}, 16);
        return {};
    };
    CLASSATTRSTRUCT attrs[2] = {{CLASSATTRSTRUCT_STRUCT, 1, 0, 7}, {CLASSATTRSTRUCT_STRUCT, 0, 0, 8}};
    CLASSINFOSTRUCT c = Class("SALESACL");
    c.usNbrAttrIds = 2;
    c.pClassAttrStruct = attrs;
    RCSTRUCT rc{};
    size_t mark = Mark();
    // The order of the requests matters: the name is resolved first, so a bad one leaves nothing
    // behind, then the class is defined, and the base view follows. The class itself is given
    // ALLPRIVILEGESACL, while the list the caller named goes to the base view.
    ASSERT_EQ(Qx3CreateClass(h, &c, 0, FM_ACL_BY_NAME, nullptr, &rc), 0) << Why(rc);
    EXPECT_EQ(rc.ulParam1, kNewId);
    auto sent = Since(mark);
    // The count is asserted and not merely expected, because the lines below index into the list.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kStaticQuery)});
    EXPECT_NE(OrdersOf(sent[0])[0].bytes.find("SALESACL"), std::string::npos) << "looked up by its name";
    EXPECT_EQ(CodesButEnd(sent[1]), std::vector<uint16_t>{Code(OrderCode::kDefIndexClass)});
    EXPECT_NE(OrdersOf(sent[1])[0].bytes.find("ALLPRIVILEGESACL"), std::string::npos);
    ASSERT_EQ(CodesButEnd(sent[2]), std::vector<uint16_t>{Code(OrderCode::kDefClassView)});
    EXPECT_NE(OrdersOf(sent[2])[0].bytes.find(kAclItem), std::string::npos) << "the base view gets the list";

    // With FM_ACL_KEEP there is no name to resolve. The look-up falls away, and the two
    // definitions remain in the same order.
    mark = Mark();
    ASSERT_EQ(Qx3CreateClass(h, &c, 0, FM_ACL_KEEP, nullptr, &rc), 0);
    sent = Since(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kDefIndexClass)});
    EXPECT_EQ(CodesButEnd(sent[1]), std::vector<uint16_t>{Code(OrderCode::kDefClassView)});

    // A view is one definition: no base view to set.
    for (CLASSATTRSTRUCT &e : attrs)
        e.fAttrAccess = 4;
    mark = Mark();
    // A class id of 7 in the third argument, where the calls above pass 0, makes this the creation
    // of a view of that class. The view is itself the one definition sent, so no second one
    // follows.
    ASSERT_EQ(Qx3CreateClass(h, &c, 7, FM_ACL_KEEP, nullptr, &rc), 0);
    sent = Since(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kDefClassView)});
}

TEST_F(OverFake, AnAccessListNameThatNamesNothingEndsTheCreationAfterTheLookUp)
{
    // No answer is set, so the look-up gets the generic reply without rows. That has to end in
    // FM_RC_NO_ACL before any class is defined.
    CLASSINFOSTRUCT c = Class("NOSUCHACL");
    RCSTRUCT rc{};
    const size_t mark = Mark();
    EXPECT_EQ(Qx3CreateClass(h, &c, 0, FM_ACL_BY_NAME, nullptr, &rc), FM_RC_NO_ACL);
    EXPECT_EQ(Since(mark).size(), 1u);
    c = Class("");
    EXPECT_EQ(Qx3CreateClass(h, &c, 0, FM_ACL_BY_NAME, nullptr, &rc), FM_RC_NO_ACL);
    // The mark is still the one from before the first call, so a count of 1 is that call's look-up
    // and the second call added nothing.
    EXPECT_EQ(Since(mark).size(), 1u) << "an empty name is refused before the look-up";
}

TEST_F(OverFake, AClassWhoseBaseViewFailsIsDeletedAgain)
{
    // Refuses just the base view. The class definition before it still gets kNewId, which leaves a
    // class behind that has to be removed again.
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == Code(OrderCode::kDefClassView))
            return kqz::fmtest::Reply(Code(ReplyCode::kDefClassView), {kLibRefused});
        return {};
    };
    CLASSINFOSTRUCT c = Class("");
    RCSTRUCT rc{};
    const size_t mark = Mark();
    const LONG result = Qx3CreateClass(h, &c, 0, FM_ACL_KEEP, nullptr, &rc);
    // The exact code is left open; the test fixes that the call fails and that its clean-up is
    // sent.
    EXPECT_NE(result, 0);
    EXPECT_EQ(rc.ulParam1, 0u) << "no class id for a class that is gone";
    const auto sent = Since(mark);
    // The three requests are the class, its refused base view and the delete of the class.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(CodesButEnd(sent[1]), std::vector<uint16_t>{Code(OrderCode::kDefClassView)});
    ASSERT_EQ(CodesButEnd(sent[2]), std::vector<uint16_t>{Code(OrderCode::kDefIndexClass)});
    const std::string undo = OrdersOf(sent[2])[0].bytes;
    // The order's action (one character) and the class's id.
    ASSERT_GT(undo.size(), kOrderHeader + 3);
    // After the order header comes one byte for the action and then the class id as two bytes, low
    // byte first. An id of 321 is 0x0141 and reads as 41 01. LibActionCodeToByteCode gives the
    // byte form of the action to compare with.
    constexpr int32_t kDeleteAction = 3;
    EXPECT_EQ(undo[kOrderHeader], LibActionCodeToByteCode(kDeleteAction)) << "a delete";
    EXPECT_EQ(kqz::bytes::GetLe16(reinterpret_cast<const uint8_t *>(undo.data()) + kOrderHeader + 1), kNewId)
        << "of the class just made";
}

TEST_F(OverFake, TheClassEntriesCheckTheirChoicesBeforeTheRecord)
{
    // This record passes the checks, so where a case uses it unchanged the fault lies in the other
    // arguments.
    CLASSINFOSTRUCT c = Class("ACL");
    CLASSATTRSTRUCT attr{CLASSATTRSTRUCT_STRUCT, 1, 0, 7};
    RCSTRUCT rc{};
    struct Case {
        // The call is kept as a function because the cases go to three different entries with
        // different arguments. They all write to the rc of the test, which the loop reads after
        // each call.
        const char *what;
        std::function<LONG()> call;
        LONG rc;
    };
    // Rows with "before" in their name pass two or more bad values at once, and the code returned
    // shows which check comes first. Type 3 with id 0 reports the type, and a null session with
    // every other value bad reports the session. Reordering the checks changes what callers see.
    const Case cases[] = {
        {"a view with choice 3", [&] { return Qx3CreateClass(h, &c, 7, 3, nullptr, &rc); }, FM_RC_BAD_ACL_CHOICE},
        {"a class with choice 2", [&] { return Qx3CreateClass(h, &c, 0, 2, nullptr, &rc); }, FM_RC_BAD_ACL_CHOICE},
        {"no count but a list",
         [&] {
             // A copy is changed, so c stays valid for the cases after this one.
             CLASSINFOSTRUCT k = c;
             k.pClassAttrStruct = &attr;
             return Qx3CreateClass(h, &k, 0, FM_ACL_KEEP, nullptr, &rc);
         },
         FM_RC_BAD_CLASS_ATTRS},
        {"a count but no list",
         [&] {
             CLASSINFOSTRUCT k = c;
             k.usNbrAttrIds = 1;
             return Qx3CreateClass(h, &k, 0, FM_ACL_KEEP, nullptr, &rc);
         },
         FM_RC_BAD_CLASS_ATTRS},
        {"no record", [&] { return Qx3CreateClass(h, nullptr, 0, FM_ACL_KEEP, nullptr, &rc); }, FM_RC_BAD_CLASS_RECORD},
        {"modify view with choice 1", [&] { return Qx3ModifyClass(h, &c, 2, 5, 1, 1, nullptr, &rc); },
         FM_RC_BAD_ACL_CHOICE},
        {"modify class with choice 2", [&] { return Qx3ModifyClass(h, &c, 1, 5, 1, 2, nullptr, &rc); },
         FM_RC_BAD_ACL_CHOICE},
        {"modify type 3 before id 0", [&] { return Qx3ModifyClass(h, &c, 3, 0, 1, 5, nullptr, &rc); },
         FM_RC_BAD_CLASS_TYPE},
        {"modify id 0", [&] { return Qx3ModifyClass(h, &c, 1, 0, 1, 5, nullptr, &rc); }, FM_RC_CLASS_ID_ZERO},
        {"modify operations 3", [&] { return Qx3ModifyClass(h, &c, 1, 5, 3, 5, nullptr, &rc); }, FM_RC_BAD_CLASS_OPS},
        {"delete type 3 before id 0", [&] { return Qx3DeleteClass(h, 3, 0, nullptr, &rc); }, FM_RC_BAD_CLASS_TYPE},
        {"delete id 0", [&] { return Qx3DeleteClass(h, 2, 0, nullptr, &rc); }, FM_RC_CLASS_ID_ZERO},
        {"a bad session before any value", [&] { return Qx3ModifyClass(nullptr, &c, 3, 0, 9, 9, nullptr, &rc); },
         FM_RC_BAD_SESSION},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const size_t mark = Mark();
        EXPECT_EQ(k.call(), k.rc);
        // rc is not cleared between the cases, so this also shows that each refused call writes
        // its own code and does not leave the previous one standing.
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(k.rc));
        EXPECT_TRUE(Since(mark).empty());
    }
    // With choice 5 both kinds pass.
    EXPECT_EQ(Qx3ModifyClass(h, &c, 2, 5, 1, FM_ACL_KEEP, nullptr, &rc), 0);
    // The counterpart to the refusals above: FM_ACL_KEEP is valid for both types, although choice
    // 1 is refused for a view and choice 2 for a class.
    EXPECT_EQ(Qx3ModifyClass(h, &c, 1, 5, 1, FM_ACL_KEEP, nullptr, &rc), 0);
}

TEST_F(OverFake, ModifyClassWithoutOperationsRenamesTheClassAndItsBaseView)
{
    // The access list name may stay empty, since both calls in this test use FM_ACL_KEEP.
    CLASSINFOSTRUCT c = Class("");
    std::strcpy(c.szClassName, "Bills");
    RCSTRUCT rc{};
    size_t mark = Mark();
    ASSERT_EQ(Qx3ModifyClass(h, &c, 1, 5, FM_CLASSOP_RENAME, FM_ACL_KEEP, nullptr, &rc), 0);
    auto sent = Since(mark);
    // Both renames travel in one request, so the class and its base view change their names in the
    // same unit of work.
    ASSERT_EQ(sent.size(), 1u);
    const auto orders = OrdersOf(sent[0]);
    // One keyword order is for the class and one for its base view. The outer parentheses are
    // needed: without them the comma between the braces would split the macro's arguments.
    EXPECT_EQ(CodesButEnd(sent[0]),
              (std::vector<uint16_t>{Code(OrderCode::kDefNlsKeyword), Code(OrderCode::kDefNlsKeyword)}));

    // A change of the definition: the class, then its base view's access.
    mark = Mark();
    ASSERT_EQ(Qx3ModifyClass(h, &c, 1, 5, FM_CLASSOP_KEEP_ATTRS, FM_ACL_KEEP, nullptr, &rc), 0);
    sent = Since(mark);
    // A change of the definition takes two requests where the rename took one, with the class sent
    // ahead of its base view.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kDefIndexClass)});
    EXPECT_EQ(CodesButEnd(sent[1]), std::vector<uint16_t>{Code(OrderCode::kDefClassView)});
}

TEST_F(OverFake, IndexChecksComeInTheirOrderAndAGoodIndexIsOneOrder)
{
    CLASSINDEXATTRSTRUCT attrs[2] = {{CLASSINDEXATTRSTRUCT_STRUCT, 7, FM_SORT_ASCENDING},
                                     {CLASSINDEXATTRSTRUCT_STRUCT, 8, FM_SORT_DESCENDING}};
    // The record only points to the attribute list and does not copy it, so attrs, zero and
    // badSort have to outlive the loop over the cases.
    auto index = [&](ULONG flags, USHORT n, CLASSINDEXATTRSTRUCT *p) {
        CLASSINDEXSTRUCT x{};
        x.ulStruct = CLASSINDEXSTRUCT_STRUCT;
        x.fIndexFlags = flags;
        x.usNbrAttrIds = n;
        x.pClassIndexAttr = p;
        std::strcpy(x.szIndexName, "IXAMOUNT");
        return x;
    };
    CLASSINDEXATTRSTRUCT zero{CLASSINDEXATTRSTRUCT_STRUCT, 0, FM_SORT_ASCENDING};
    CLASSINDEXATTRSTRUCT badSort{CLASSINDEXATTRSTRUCT_STRUCT, 7, 3};
    // fNoRecord makes the loop pass a null pointer in place of x; the record in such a row is
    // there just to fill the table.
    struct Case {
        const char *what;
        USHORT usClass;
        CLASSINDEXSTRUCT x;
        bool fNoRecord;
        LONG rc;
    };
    // Each refused row has one thing wrong, and the last row shows that the same values pass once
    // nothing is. Flags 1 and 2 are both in use here and 3 is out of range.
    const Case cases[] = {
        {"class 0", 0, index(1, 2, attrs), false, FM_RC_CLASS_WITHOUT_VIEW},
        {"no record", 5, index(1, 2, attrs), true, FM_RC_NO_INDEX_RECORD},
        {"flags 3", 5, index(3, 2, attrs), false, FM_RC_BAD_INDEX_FLAGS},
        {"no attributes", 5, index(2, 0, nullptr), false, FM_RC_INDEX_WITHOUT_ATTRS},
        {"attribute 0", 5, index(2, 1, &zero), false, FM_RC_ATTR_NOT_FOUND},
        {"sort order 3", 5, index(2, 1, &badSort), false, FM_RC_BAD_SORT_ORDER},
        {"a good one", 5, index(1, 2, attrs), false, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The cases are const and the entry is given a pointer it could write through, so each
        // round works on a copy.
        CLASSINDEXSTRUCT x = k.x;
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(Qx3AddIndex(h, k.usClass, k.fNoRecord ? nullptr : &x, nullptr, &rc), k.rc);
        const auto sent = Since(mark);
        if (k.rc != 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // Both attributes go into the single order, so an index cannot end up half defined between
        // two requests.
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kDefDbmsIndex)});
        EXPECT_NE(OrdersOf(sent[0])[0].bytes.find("IXAMOUNT"), std::string::npos);
    }

    RCSTRUCT rc{};
    char name[] = "IXAMOUNT";
    // Name and class are both missing here, and the name is reported. The next line supplies the
    // name, which brings the class check to light.
    EXPECT_EQ(Qx3DeleteIndex(h, 0, nullptr, nullptr, &rc), FM_RC_NO_INDEX_NAME) << "the name check wins";
    EXPECT_EQ(Qx3DeleteIndex(h, 0, name, nullptr, &rc), FM_RC_BAD_INDEX_CLASS);
    const size_t mark = Mark();
    EXPECT_EQ(Qx3DeleteIndex(h, 5, name, nullptr, &rc), 0);
    // Deleting uses the same order code as adding, so the code alone does not tell the two apart.
    EXPECT_EQ(CodesButEnd(Since(mark).at(0)), std::vector<uint16_t>{Code(OrderCode::kDefDbmsIndex)});
}

TEST_F(OverFake, GetClassIndexesGroupsTheRowsOfEachIndex)
{
    RCSTRUCT rc{};
    // The generic reply has no rows. An empty result is a success with a count of 0 and no
    // address, so there is nothing to free.
    ASSERT_EQ(ZarUdiGetClassIndexes(h, 5, nullptr, &rc), 0) << "no index";
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(ZarUdiGetClassIndexes(h, 0, nullptr, &rc), FM_RC_CLASS_WITHOUT_VIEW);

    answer = [&](uint16_t code, uint16_t) -> Bytes {
        // Neighbouring rows with the same name make one index, so three rows give two indexes with
        // two attributes and one. Sort flag 0 reads back as ascending and 1 as descending; index
        // flag 1 reads back as unique and 0 as not unique.
        if (code == Code(OrderCode::kStaticQuery))
            return Rows({IndexRow(7, 0, 1, "IXONE"), IndexRow(8, 1, 1, "IXONE"), IndexRow(9, 0, 0, "IXTWO")},
                        kIndexRowSize);
        return {};
    };
    ASSERT_EQ(ZarUdiGetClassIndexes(h, 5, nullptr, &rc), 0);
    // Counts are asserted before the array is read, since the lines below would otherwise run past
    // its end.
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *x = reinterpret_cast<const CLASSINDEXSTRUCT *>(rc.ulParam1);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x[0].szIndexName, "IXONE");
    EXPECT_EQ(x[0].fIndexFlags, FM_INDEX_UNIQUE);
    ASSERT_EQ(x[0].usNbrAttrIds, 2);
    EXPECT_EQ(x[0].pClassIndexAttr[0].usAttrId, 7);
    EXPECT_EQ(x[0].pClassIndexAttr[0].usIndexSortOrder, FM_SORT_ASCENDING);
    EXPECT_EQ(x[0].pClassIndexAttr[1].usAttrId, 8);
    EXPECT_EQ(x[0].pClassIndexAttr[1].usIndexSortOrder, FM_SORT_DESCENDING);
    EXPECT_STREQ(x[1].szIndexName, "IXTWO");
    EXPECT_EQ(x[1].fIndexFlags, FM_INDEX_NONUNIQUE);
    ASSERT_EQ(x[1].usNbrAttrIds, 1);
    EXPECT_EQ(x[1].pClassIndexAttr[0].usAttrId, 9);
    // The second index's list starts two entries after the first one's, directly behind the
    // attributes 7 and 8. All lists share one array, and the single Free of ulParam1 below is the
    // only release the caller makes.
    EXPECT_EQ(x[1].pClassIndexAttr, x[0].pClassIndexAttr + 2) << "the entries lie one after the other";
    Free(rc.ulParam1);
}

TEST_F(OverFake, TheModuleStatusAndTheClassesOfAnAttributeComeFromTheirQueries)
{
    // The answer captures this list by reference, so assigning new rows changes the next reply
    // without setting a new function.
    std::vector<std::string> rows;
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == Code(OrderCode::kStaticQuery))
            return Rows(rows, 6);
        return {};
    };
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3GetIndexClassStatus(h, 0, nullptr, &rc), FM_RC_CLASS_WITHOUT_VIEW);
    // The status itself comes back in ulParam1, not an address, so there is nothing to free.
    // usParam is 0 for status 0 and 1 for status 3.
    for (const long status : {0L, 3L}) {
        rows = {Small(status)};
        ASSERT_EQ(Qx3GetIndexClassStatus(h, 5, nullptr, &rc), 0);
        EXPECT_EQ(rc.ulParam1, static_cast<uintptr_t>(status));
        EXPECT_EQ(rc.usParam, status != 0 ? 1 : 0);
    }
    rows = {};
    ASSERT_EQ(Qx3GetIndexClassStatus(h, 5, nullptr, &rc), 0);
    // A class without a row reports the same value in ulParam1 as one whose row says 0.
    EXPECT_EQ(rc.ulParam1, 0u) << "no row";

    EXPECT_EQ(Qx3XrefAttr(h, 0, nullptr, &rc), FM_RC_ATTR_NOT_FOUND);
    rows = {Small(4), Small(11)};
    // Here ulParam1 is the address of an array of USHORT with the count in ulParam2, and the
    // caller frees it. The ids come back in the order of the rows.
    ASSERT_EQ(Qx3XrefAttr(h, 7, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *ids = reinterpret_cast<const USHORT *>(rc.ulParam1);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[1], 11);
    Free(rc.ulParam1);
    rows = {};
    // No rows again means success with a zero count and a null address, so no Free follows.
    ASSERT_EQ(Qx3XrefAttr(h, 7, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(rc.ulParam1, 0u);
}

// ---- check-out and check-in ---------------------------------------------------

TEST_F(OverFake, ASecondCheckOutAddsNoOrderAndACheckInOfAnUnlistedItemStillSendsOne)
{
    // The item's status is 0, so neither call records a history event. An event would add a
    // request of its own and upset the counts below.
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == Code(OrderCode::kStaticQuery))
            return Rows({ItemRow(0)}, static_cast<uint16_t>(ItemRow(0).size()));
        return {};
    };
    char item[FM_ITEMID_SIZE];
    std::strcpy(item, kItem);
    RCSTRUCT rc{};
    size_t mark = Mark();
    // The first check-out sends its order together with the query for the item's row. The second
    // finds the item in the session's own list and sends just the query.
    ASSERT_EQ(Qx3CheckOutItem(h, item, nullptr, &rc), 0);
    ASSERT_EQ(Qx3CheckOutItem(h, item, nullptr, &rc), 0);
    auto sent = Since(mark);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(CodesButEnd(sent[0]), (std::vector<uint16_t>{Code(OrderCode::kCheckout), Code(OrderCode::kStaticQuery)}));
    EXPECT_EQ(CodesButEnd(sent[1]), std::vector<uint16_t>{Code(OrderCode::kStaticQuery)}) << "held already";

    // One check-in ends the caller's hold, whatever the number of check-outs.
    mark = Mark();
    ASSERT_EQ(Qx3CheckInItem(h, item, nullptr, &rc), 0);
    EXPECT_EQ(CodesButEnd(Since(mark).at(0)),
              (std::vector<uint16_t>{Code(OrderCode::kCheckin), Code(OrderCode::kStaticQuery)}));

    // The session has not checked this item out. The check-in order must still go out, so the
    // library and not the local list decides whether there was a hold.
    char never[] = "NEVERLISTED00000";
    mark = Mark();
    ASSERT_EQ(Qx3CheckInItem(h, never, nullptr, &rc), 0);
    EXPECT_EQ(CodesButEnd(Since(mark).at(0)),
              (std::vector<uint16_t>{Code(OrderCode::kCheckin), Code(OrderCode::kStaticQuery)}));

    // The two entries report a missing item id with different codes, so a caller cannot use one
    // test for both.
    EXPECT_EQ(Qx3CheckInItem(h, nullptr, nullptr, &rc), FM_RC_NO_ITEM_ID);
    EXPECT_EQ(Qx3CheckOutItem(h, nullptr, nullptr, &rc), FM_RC_BAD_ITEM_ID_ARG);
}

TEST_F(OverFake, AnItemAnotherUserHoldsAnswers6250WithTheHoldersRecord)
{
    // Both directions run through the same expectations, since a check-in can meet another user's
    // hold just as a check-out can.
    for (const bool fCheckIn : {false, true}) {
        SCOPED_TRACE(fCheckIn ? "check-in" : "check-out");
        // One function covers both orders. The item's row is still answered normally, so the
        // refusal comes from the check-out or check-in order alone.
        answer = [&](uint16_t code, uint16_t) -> Bytes {
            if (code == Code(OrderCode::kCheckout))
                return HeldReply(ReplyCode::kCheckout, kOtherUser);
            if (code == Code(OrderCode::kCheckin))
                return HeldReply(ReplyCode::kCheckin, kOtherUser);
            if (code == Code(OrderCode::kStaticQuery))
                return Rows({ItemRow(0)}, static_cast<uint16_t>(ItemRow(0).size()));
            return {};
        };
        char item[FM_ITEMID_SIZE];
        std::strcpy(item, kItem);
        RCSTRUCT rc{};
        const LONG result = fCheckIn ? Qx3CheckInItem(h, item, nullptr, &rc) : Qx3CheckOutItem(h, item, nullptr, &rc);
        ASSERT_EQ(result, FM_RC_CHECKED_OUT_BY_OTHER);
        EXPECT_EQ(rc.usParam, 1);
        // On this return code ulParam1 is the address of a record the caller must free. Its
        // strings come from the 42-byte entry of HeldReply, cut at their widths and without the
        // trailing blanks.
        const auto *holder = reinterpret_cast<const USERACCESSSTRUCT *>(rc.ulParam1);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->ulStruct, USERACCESSSTRUCT_STRUCT);
        EXPECT_EQ(holder->ulAccessLevel, 0u);
        EXPECT_STREQ(holder->useridCheckout, kOtherUser);
        EXPECT_STREQ(holder->szItemID, kItem);
        Free(rc.ulParam1);

        // The list holds nothing of the refused check-out: the next one
        // sends its order again.
        answer = nullptr;
        const size_t mark = Mark();
        (void)Qx3CheckOutItem(h, item, nullptr, &rc);
        // Had the refused attempt been listed, the first order here would be the query. The
        // check-in on the next line ends the hold again, so the second pass starts with the item
        // unlisted.
        EXPECT_EQ(CodesButEnd(Since(mark).at(0)).at(0), Code(OrderCode::kCheckout));
        (void)Qx3CheckInItem(h, item, nullptr, &rc);
    }
}

// ---- history events --------------------------------------------------------------

// A record-event order read back by its descriptor's fields.
struct Event {
    // An Event left at these values means that the order was too short to be read; the code 0 then
    // fails the comparison in the test.
    int16_t code = 0;
    std::string item, location, text;
};
Event EventOf(const Order &o)
{
    // The offsets are worked out from the library's own descriptor and not written down here, so a
    // changed field width moves the later fields along with it. The function returns the table and
    // its length through its two arguments.
    PFNLSDESC fn = LLsQueryOrderDescFunction(Code(OrderCode::kRecordEvent));
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    std::vector<size_t> at;
    size_t off = kOrderHeader;
    for (uint16_t i = 0; i < count; ++i) {
        at.push_back(off);
        // A short takes 2 bytes, a long 4, and any other type its declared length. A short, a long
        // and a 16-character field would start at 0, 2 and 6 behind the header.
        off += desc[i].bType == ISO_FT_SHORT ? 2 : desc[i].bType == ISO_FT_LONG ? 4 : desc[i].ulLength;
    }
    // These are positions in the descriptor table, not byte offsets. The highest is 11, so the
    // table must have at least 12 fields.
    constexpr uint16_t kCodeField = 2, kItemField = 5, kLocationField = 9, kTextField = 11;
    Event e;
    // off is now the size of a complete order. A shorter one is not read at all, which keeps the
    // accesses below within its bytes.
    if (o.bytes.size() < off)
        return e;
    const auto *b = reinterpret_cast<const uint8_t *>(o.bytes.data());
    e.code = static_cast<int16_t>(kqz::bytes::GetLe16(b + at[kCodeField]));
    auto text = [&](uint16_t f) {
        const char *p = o.bytes.data() + at[f];
        // A text that fills its field has no terminating NUL, so the length is bounded by the
        // field's width.
        return std::string(p, strnlen(p, desc[f].ulLength));
    };
    e.item = text(kItemField);
    e.location = text(kLocationField);
    e.text = text(kTextField);
    return e;
}

TEST_F(OverFake, CheckOutAndCheckInRecordTheirEventOnlyForAnItemInAWorkFlowOfASessionThatRecords)
{
    // Both rows that expect an event have 0x02 in their status, and 0x22 shows that a further bit
    // does not prevent it. 0x08 without 0x02 records nothing. For the session, 1 and 255 both
    // record and 0 does not.
    struct Case {
        const char *what;
        int wip;
        ULONG control;
        bool fEvent;
    } cases[] = {
        {"in a work flow", 0x02, 255, true},
        {"in a work flow, suspended too", 0x22, 1, true},
        {"in no work flow", 0x00, 255, false},
        {"only removed from its flow", 0x08, 255, false},
        {"a session that records nothing", 0x02, 0, false},
    };
    auto *session = static_cast<QX3SESSION *>(h->pPlatsession);
    // Kept because each case writes its own value into the live session; the last line of the test
    // puts it back.
    const ULONG control = session->ulEventLogControl;
    char item[FM_ITEMID_SIZE];
    std::strcpy(item, kItem);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        session->ulEventLogControl = c.control;
        // The status reaches the code only through this row, which answers the query sent along
        // with the check-out or check-in order.
        answer = [&](uint16_t code, uint16_t) -> Bytes {
            if (code == Code(OrderCode::kStaticQuery))
                return Rows({ItemRow(c.wip)}, static_cast<uint16_t>(ItemRow(c.wip).size()));
            return {};
        };
        // The check-out comes first so that the check-in can end it, and the next case starts with
        // no hold on the item.
        for (const bool fCheckOut : {true, false}) {
            SCOPED_TRACE(fCheckOut ? "check-out" : "check-in");
            RCSTRUCT rc{};
            const size_t mark = Mark();
            ASSERT_EQ(fCheckOut ? Qx3CheckOutItem(h, item, nullptr, &rc) : Qx3CheckInItem(h, item, nullptr, &rc), 0)
                << Why(rc);
            const auto sent = Since(mark);
            if (!c.fEvent) {
                // Without an event the call must stay at one request; a request that carried no
                // event order would still cost a trip.
                EXPECT_EQ(sent.size(), 1u) << "no request for an event";
                for (const auto &r : sent)
                    for (const uint16_t code : CodesButEnd(r))
                        EXPECT_NE(code, Code(OrderCode::kRecordEvent));
                continue;
            }
            // The event needs a second request because the work-flow status is known only from the
            // reply to the first.
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(CodesButEnd(sent[1]), std::vector<uint16_t>{Code(OrderCode::kRecordEvent)});
            // The first request has already ended its own transaction, so the event has to end one
            // too or it would stay uncommitted.
            EXPECT_TRUE(EndsTransaction(sent[1])) << "the event is committed";
            const Event e = EventOf(OrdersOf(sent[1]).at(0));
            EXPECT_EQ(e.code, fCheckOut ? FM_EVENT_CHECKOUT : FM_EVENT_CHECKIN);
            EXPECT_EQ(e.item, kItem);
            // The event's text is the session's user id in double quotes.
            EXPECT_EQ(e.text, "\"" + std::string(session->pszUserIDSession) + "\"");
            EXPECT_EQ(e.location, "");
        }
    }
    session->ulEventLogControl = control;
}

TEST_F(OverFake, AFolderEventCarriesItsTwoFieldsAndASessionThatRecordsNothingAddsNoOrder)
{
    auto *session = static_cast<QX3SESSION *>(h->pPlatsession);
    const ULONG control = session->ulEventLogControl;
    // The value is passed to RecordFolderEvent and has to come back unchanged as the code of the
    // order. The call number below is needed only to submit the block.
    constexpr SHORT kReleased = 18;
    constexpr ULONG kAnyCall = 61;
    RCSTRUCT rc{};
    bool fAdded = false;
    session->ulEventLogControl = 255;
    // This call adds its order to the session's pending block. fAdded tells the caller that there
    // is something to submit, and SubmitRequestBlock then sends it.
    ASSERT_EQ(kqz::fip::RecordFolderEvent(session, &rc, kReleased, kItem, "ALICE", "Invoices", &fAdded), 0);
    EXPECT_TRUE(fAdded);
    DOCSSRESPONSEINFO info{};
    size_t mark = Mark();
    ASSERT_EQ(SubmitRequestBlock(session, FM_SUBMIT_COMMIT, kAnyCall, &info, &rc), 0) << Why(rc);
    const auto sent = Since(mark);
    ASSERT_EQ(sent.size(), 1u);
    const Event e = EventOf(OrdersOf(sent[0]).at(0));
    EXPECT_EQ(e.code, kReleased);
    EXPECT_EQ(e.item, kItem);
    // Each of the two strings is put in quotes of its own, with a comma and no blank between them.
    EXPECT_EQ(e.text, "\"ALICE\",\"Invoices\"");

    // Nothing recorded, and the caller's mark of other orders stays set.
    session->ulEventLogControl = 0;
    fAdded = true;
    ASSERT_EQ(kqz::fip::RecordFolderEvent(session, &rc, kReleased, kItem, "ALICE", "Invoices", &fAdded), 0);
    EXPECT_TRUE(fAdded);
    fAdded = false;
    ASSERT_EQ(kqz::fip::RecordFolderEvent(session, &rc, kReleased, kItem, "ALICE", "Invoices", &fAdded), 0);
    // With recording off the flag is left alone: true stays true and false stays false. A caller
    // can therefore pass the same flag through several calls and submit if any of them added an
    // order.
    EXPECT_FALSE(fAdded);
    session->ulEventLogControl = control;
}

TEST_F(OverFake, ListCheckedOutItemsChecksTheNameAndListsTheSessionUsersByDefault)
{
    RCSTRUCT rc{};
    // One more than the 26 characters of the user name column, so it is the shortest name that
    // must be refused.
    char tooLong[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZA"; // 27 characters
    size_t mark = Mark();
    EXPECT_EQ(Qx3ListCheckedOutItems(h, tooLong, nullptr, &rc), FM_RC_USERNAME_BAD_LENGTH);
    EXPECT_TRUE(Since(mark).empty());

    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == Code(OrderCode::kStaticQuery))
            return Rows({"ITEMA00000000001ALICE", "ITEMB00000000002ALICE"}, 16 + 26);
        return {};
    };
    mark = Mark();
    // A null name stands for the session's own user, and the order has to carry that name.
    ASSERT_EQ(Qx3ListCheckedOutItems(h, nullptr, nullptr, &rc), 0);
    const auto sent = Since(mark);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(OrdersOf(sent[0]).at(0).bytes.find("ALICE"), std::string::npos) << "the session's user";
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 2u);
    const auto *ids = reinterpret_cast<const char *>(rc.ulParam1);
    EXPECT_STREQ(ids, "ITEMA00000000001");
    // The ids lie one after the other at a fixed distance of FM_ITEMID_SIZE, each ending in a NUL.
    // The caller steps through them with the count in ulParam2.
    EXPECT_STREQ(ids + FM_ITEMID_SIZE, "ITEMB00000000002");
    Free(rc.ulParam1);

    // The name is turned to upper case before it is sent. The answer does not depend on the name,
    // so this call returns a list too, and it has to be freed.
    char lower[] = "bob";
    mark = Mark();
    ASSERT_EQ(Qx3ListCheckedOutItems(h, lower, nullptr, &rc), 0);
    EXPECT_NE(OrdersOf(Since(mark).at(0)).at(0).bytes.find("BOB"), std::string::npos) << "upper-cased";
    Free(rc.ulParam1);
}

// ---- transactions -------------------------------------------------------------

// The roll-back flag of a request's end-of-transaction order.
std::string EndFlagOf(const kqz::lcfake::Request &r)
{
    // Returns all that follows the order's header. The tests compare the value of one end with
    // that of another and do not rely on what the flag looks like. A request without an end order
    // gives an empty string.
    for (const Order &o : OrdersOf(r))
        if (o.code == Code(OrderCode::kEndTrans))
            return o.bytes.substr(kOrderHeader);
    return {};
}

TEST_F(OverFake, CallsOnATransactionHandleShareItsSessionAndEndTogether)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3StartTransaction(h, nullptr, &rc), 0);
    // The new handle comes back as an address in ulParam1. It is read out before rc is used again,
    // because the next call overwrites it.
    auto *t = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(CheckSession(t), 0);
    EXPECT_EQ(Qx3StartTransaction(h, nullptr, &rc), 0) << "a second one beside it";
    auto *other = reinterpret_cast<SIMSESSION *>(rc.ulParam1);

    const size_t mark = Mark();
    ATTRINFOSTRUCT a = Attr(1, 1, 40);
    ASSERT_EQ(Qx3CreateAttr(t, &a, nullptr, &rc), 0);
    ASSERT_EQ(Qx3CreateAttr(t, &a, nullptr, &rc), 0);
    auto sent = Since(mark);
    // Calls on the handle are sent at once, one request each, and not saved up for the end. What
    // they lack is the end-of-transaction order.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(EndsTransaction(sent[0]));
    EXPECT_FALSE(EndsTransaction(sent[1]));

    ASSERT_EQ(Qx3EndTransaction(t, FM_END_COMMIT, nullptr, &rc), 0);
    sent = Since(mark);
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_TRUE(EndsTransaction(sent[2]));
    EXPECT_EQ(CodesButEnd(sent[2]), std::vector<uint16_t>{}) << "the end alone";
    const std::string commitFlag = EndFlagOf(sent[2]);
    // Ending the transaction retires the handle. Later calls must be turned away by the session
    // check and not act on the old address.
    EXPECT_EQ(CheckSession(t), FM_RC_BAD_SESSION) << "the handle is gone";
    EXPECT_EQ(Qx3CreateAttr(t, &a, nullptr, &rc), FM_RC_BAD_SESSION);
    EXPECT_EQ(Qx3EndTransaction(t, FM_END_COMMIT, nullptr, &rc), FM_RC_BAD_SESSION);

    // The session it came from works on, each call ending on its own.
    size_t after = Mark();
    ASSERT_EQ(Qx3CreateAttr(h, &a, nullptr, &rc), 0);
    // The same call that left its work open on the handle ends its transaction on the session
    // itself.
    EXPECT_TRUE(EndsTransaction(Since(after).at(0)));
    EXPECT_EQ(Qx3EndTransaction(h, FM_END_COMMIT, nullptr, &rc), FM_RC_NOT_A_TRANSACTION);

    // A roll-back sends the other flag.
    after = Mark();
    // The second transaction is still usable after the first has ended, so the two handles are
    // independent of each other.
    ASSERT_EQ(Qx3EndTransaction(other, FM_END_ROLLBACK, nullptr, &rc), 0);
    EXPECT_NE(EndFlagOf(Since(after).at(0)), commitFlag);
}

TEST_F(OverFake, ATransactionHandleRefusesTheCallsThatCannotRunInsideIt)
{
    // fSpoils records what the refused call does to the transaction: after a spoiling one, the
    // next call gets FM_RC_TRANS_FAILED, and after the other the transaction carries on.
    struct Case {
        const char *what;
        std::function<LONG(SIMSESSION *, RCSTRUCT *)> call;
        LONG rc;
        bool fSpoils; // a call that runs and fails spoils it; one refused on the spot does not
    };
    const Case cases[] = {
        {"a transaction in a transaction",
         [](SIMSESSION *t, RCSTRUCT *r) { return Qx3StartTransaction(t, nullptr, r); }, FM_RC_NOT_IN_TRANS, true},
        {"a logoff", [](SIMSESSION *t, RCSTRUCT *r) { return ZarUdiLogoff(t, nullptr, r); }, FM_RC_NOT_IN_TRANS, true},
        {"a call on a thread of its own",
         [](SIMSESSION *t, RCSTRUCT *r) {
             // The option asks for a thread of its own. The refusal comes before the call starts,
             // so unlike the two cases above it leaves the transaction intact.
             ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC, 0, 0, 0, 0};
             return Qx3XrefAttr(t, 7, &async, r);
         },
         FM_RC_ASYNC_IN_TRANS, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3StartTransaction(h, nullptr, &rc), 0);
        auto *t = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        EXPECT_EQ(k.call(t, &rc), k.rc);
        // The same call without the asynchronous option is the probe: it succeeds with an empty
        // list on an intact handle.
        EXPECT_EQ(Qx3XrefAttr(t, 7, nullptr, &rc), k.fSpoils ? FM_RC_TRANS_FAILED : 0);
        // Ending has to succeed on a spoiled handle too, otherwise the caller could not get rid of
        // it.
        EXPECT_EQ(Qx3EndTransaction(t, FM_END_COMMIT, nullptr, &rc), 0);
        EXPECT_EQ(CheckSession(t), FM_RC_BAD_SESSION);
    }
}

TEST_F(OverFake, AfterAFailedCallOnlyEndTransactionRunsAndItRollsBack)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3StartTransaction(h, nullptr, &rc), 0);
    auto *t = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    ATTRINFOSTRUCT good = Attr(1, 1, 40);
    ATTRINFOSTRUCT bad = Attr(5, 0, 8);
    // A call that succeeds first, so the transaction holds work that the roll-back has to undo.
    ASSERT_EQ(Qx3CreateAttr(t, &good, nullptr, &rc), 0);
    // Built by a function called on the spot, with its own RCSTRUCT so that rc is not disturbed.
    // It uses EXPECT because ASSERT returns without a value, which does not compile in a function
    // returning a string.
    const std::string commitFlag = [&] {
        // What a commit's flag looks like, from a transaction of its own.
        RCSTRUCT r{};
        EXPECT_EQ(Qx3StartTransaction(h, nullptr, &r), 0);
        auto *other = reinterpret_cast<SIMSESSION *>(r.ulParam1);
        const size_t m = Mark();
        EXPECT_EQ(Qx3EndTransaction(other, FM_END_COMMIT, nullptr, &r), 0);
        return EndFlagOf(Since(m).at(0));
    }();
    // The record is refused locally, before anything is sent, and yet the transaction counts as
    // failed from here on.
    EXPECT_EQ(Qx3CreateAttr(t, &bad, nullptr, &rc), FM_RC_BAD_ATTR_TYPE);
    size_t mark = Mark();
    EXPECT_EQ(Qx3CreateAttr(t, &good, nullptr, &rc), FM_RC_TRANS_FAILED);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_TRANS_FAILED));
    // The refusal happens without a request, although the record by itself is valid.
    EXPECT_TRUE(Since(mark).empty());

    // A bad action is rejected without using up the handle; the end below still works on it.
    EXPECT_EQ(Qx3EndTransaction(t, 3, nullptr, &rc), FM_RC_BAD_END_ACTION);
    // The library answers the end with "nothing to back out". The caller wanted the work gone and
    // it is, so the call has to report success.
    answer = [&](uint16_t code, uint16_t) -> Bytes {
        if (code == Code(OrderCode::kEndTrans))
            return kqz::fmtest::Reply(Code(ReplyCode::kEndTrans), {kLibNothingToBackOut});
        return {};
    };
    mark = Mark();
    ASSERT_EQ(Qx3EndTransaction(t, FM_END_COMMIT, nullptr, &rc), 0) << "a back-out of nothing is a success";
    const auto sent = Since(mark);
    ASSERT_EQ(sent.size(), 1u);
    // The end is told apart from a commit by comparing flags, since the return code 0 does not
    // show which of the two was sent.
    EXPECT_NE(EndFlagOf(sent[0]), commitFlag) << "rolled back though asked to commit";
    EXPECT_EQ(CheckSession(t), FM_RC_BAD_SESSION);
    // The session the transaction was started from is not affected by its failure.
    EXPECT_EQ(CheckSession(h), 0);
}

// ---- item access ----------------------------------------------------------------

// A whole item row in text form: an item of no class and no work status.
std::string FullItemRow()
{
    // A stamp is 26 characters. The columns up to the last number come to 168 characters, and the
    // name's length and slot bring the row to 220. The order of the pieces is the layout, so one
    // of another width moves all that follow.
    constexpr const char *kStamp = "2026-01-01-00.00.00.000000";
    std::string row = std::string(kItem) + std::string(16, ' ') + Small(1) + std::string(22, ' ') + Small(0) +
                      Small(0) + kStamp + kStamp + Small(0) + kStamp + Small(0) + Small(0);
    const std::string name = "Invoice 7";
    // The length counts its own two bytes: "Invoice 7" has 9 characters and is written as 11. The
    // zero after it is the high byte, which is enough for a name this short.
    row += static_cast<char>(name.size() + 2);
    row += '\0';
    row += name;
    // Pads the name to its slot of 50, whatever the length of the text.
    row.resize(row.size() + 50 - name.size(), ' ');
    return row;
}

// An open-attribute handle of the item as an open would leave it.
class ItemHandle {
public:
    explicit ItemHandle(USHORT usLevel)
    {
        item_.ulCheckValue = FM_TAG_ITEM;
        item_.usAccessLevel = usLevel;
        std::strcpy(item_.itemidItem, kItem);
        item_.pattrSystem = kqz::fip::BuildSysAttrList();
        item_.usNumSysAttrs = OIM_NUM_SYS_ATTRS;
        // The handle is registered last, when its attribute list and mutex exist. The function
        // registered with it does nothing, because item_ is a member here and the destructor
        // releases its parts.
        EXPECT_EQ(sCreateMutexSem(&item_.hmtxItemSem), 0);
        EXPECT_EQ(FmRegisterInternal(FM_HANDLE_ITEM, &item_, [](void *) {}), 0);
    }
    ~ItemHandle()
    {
        // The handle is closed while in use and its use ended afterwards. The attribute lists and
        // the mutex are released only then, when it can no longer be reached as a registered
        // handle.
        EXPECT_EQ(FmUseInternal(FM_HANDLE_ITEM, &item_), 0u);
        EXPECT_EQ(FmCloseInternal(FM_HANDLE_ITEM, &item_), 0u);
        FmEndUseInternal(FM_HANDLE_ITEM, &item_);
        kqz::fip::FreeOpenAttrList(item_.pattrSystem);
        kqz::fip::FreeOpenAttrList(item_.pattrUser);
        (void)sCloseMutexSem(item_.hmtxItemSem);
    }
    ITEM *get() { return &item_; }
    std::string Holder()
    {
        // Zeroed first, so a call that writes nothing leaves an empty string, which the tests read
        // as "no holder".
        char text[SIM_USERID_SIZE] = {};
        (void)kqz::fip::GetOpenAttrValue(item_.pattrSystem, OIM_ID_CHECKOUT, text, sizeof text);
        return text;
    }

private:
    ITEM item_{};
};

TEST_F(OverFake, ChangeItemAccessChecksTheHandleAndTheLevelBeforeAnythingIsSent)
{
    ItemHandle open(FM_ACCESS_UPDATE);
    // It carries the right check value but was not registered, so the refusal shows that the tag
    // alone does not make a valid handle.
    ITEM unregistered{};
    unregistered.ulCheckValue = FM_TAG_ITEM;
    struct Case {
        const char *what;
        ITEM *item;
        USHORT level;
        bool fModified;
        LONG rc;
    };
    // Asking for the level the handle already has is an error, not a call without effect. Going
    // back to read access is refused while changes are unsaved, as it would give up the hold they
    // depend on.
    const Case cases[] = {
        {"a handle nobody opened", &unregistered, FM_ACCESS_READ, false, FM_RC_BAD_ITEM_HANDLE},
        {"no handle", nullptr, FM_ACCESS_READ, false, FM_RC_BAD_ITEM_HANDLE},
        {"level 1", open.get(), 1, false, FM_RC_BAD_ACCESS_LEVEL},
        {"the level it has", open.get(), FM_ACCESS_UPDATE, false, FM_RC_BAD_ACCESS_LEVEL},
        {"read access with unsaved changes", open.get(), FM_ACCESS_READ, true, FM_RC_UNSAVED_CHANGES},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Set in every round, so the flag of one case does not reach the next.
        open.get()->bModified = k.fModified ? 1 : 0;
        RCSTRUCT rc{};
        const size_t mark = Mark();
        EXPECT_EQ(Qx3ChangeItemAccess(h, k.item, k.level, nullptr, &rc), k.rc);
        EXPECT_TRUE(Since(mark).empty());
        EXPECT_EQ(open.get()->usAccessLevel, FM_ACCESS_UPDATE) << "unchanged";
    }
}

TEST_F(OverFake, ChangeItemAccessChecksTheItemOutForTheHandleOrNamesItsHolder)
{
    for (const bool fHeld : {false, true}) {
        SCOPED_TRACE(fHeld ? "held by another user" : "free");
        // The index tells the static queries of one request apart: the first asks for the item's
        // row and the later ones for its check-out rows.
        answer = [&](uint16_t code, uint16_t index) -> Bytes {
            if (code == Code(OrderCode::kStaticQuery)) {
                if (index == 0)
                    return Rows({FullItemRow()}, static_cast<uint16_t>(FullItemRow().size()));
                const std::string holder = std::string(kItem) + (fHeld ? kOtherUser : "ALICE");
                return CheckOutRows(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {holder});
            }
            if (code == Code(OrderCode::kCheckout) && fHeld)
                return HeldReply(ReplyCode::kCheckout, kOtherUser);
            return {};
        };
        // Made anew in each pass, so the second one starts with read access and no holder.
        ItemHandle open(FM_ACCESS_READ);
        RCSTRUCT rc{};
        const size_t mark = Mark();
        const LONG result = Qx3ChangeItemAccess(h, open.get(), FM_ACCESS_UPDATE, nullptr, &rc);
        const auto sent = Since(mark);
        ASSERT_EQ(sent.size(), 1u);
        // The four orders travel in one request and are the same in both passes. The hold of
        // another user is thus found out from the replies and not asked for beforehand.
        EXPECT_EQ(CodesButEnd(sent[0]),
                  (std::vector<uint16_t>{Code(OrderCode::kStaticQuery), Code(OrderCode::kStaticQuery),
                                         Code(OrderCode::kCheckout), Code(OrderCode::kStaticQuery)}));
        if (!fHeld) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(open.get()->usAccessLevel, FM_ACCESS_UPDATE);
            // The holder read from the check-out rows is written into the handle's own attribute
            // list.
            EXPECT_EQ(open.Holder(), "ALICE");
            // Back to read access: the handle's hold is checked in.
            answer = [&](uint16_t code, uint16_t index) -> Bytes {
                if (code == Code(OrderCode::kStaticQuery) && index == 0)
                    return Rows({FullItemRow()}, static_cast<uint16_t>(FullItemRow().size()));
                return {};
            };
            const size_t back = Mark();
            ASSERT_EQ(Qx3ChangeItemAccess(h, open.get(), FM_ACCESS_READ, nullptr, &rc), 0);
            // The request has the same shape as before, with the check-in at position 2 where the
            // check-out stood. The other queries now find no row, so the handle's holder becomes
            // empty.
            EXPECT_EQ(CodesButEnd(Since(back).at(0)).at(2), Code(OrderCode::kCheckin));
            EXPECT_EQ(open.get()->usAccessLevel, FM_ACCESS_READ);
            EXPECT_EQ(open.Holder(), "");
            continue;
        }
        ASSERT_EQ(result, FM_RC_CHECKED_OUT_BY_OTHER);
        EXPECT_EQ(open.get()->usAccessLevel, FM_ACCESS_READ) << "the handle keeps its access";
        // The refusal still brings the handle up to date: it names the other user although the
        // access level stays as it was.
        EXPECT_EQ(open.Holder(), kOtherUser);
        ASSERT_EQ(rc.usParam, 1);
        const auto *holder = reinterpret_cast<const USERACCESSSTRUCT *>(rc.ulParam1);
        ASSERT_NE(holder, nullptr);
        EXPECT_STREQ(holder->useridCheckout, kOtherUser);
        EXPECT_STREQ(holder->szItemID, kItem);
        Free(rc.ulParam1);
    }
}

// ---- lost check-outs -----------------------------------------------------------

TEST_F(OverFake, ALostCheckOutIsDroppedFromTheListAndAHeldOneStays)
{
    // Sixteen characters with a quote among them, so each case also tests how the id is written
    // into the query text.
    constexpr const char *kQuoted = "ITEM'0000000000A";
    // fDropped says whether the session's list should lose the item. It should stay only if a row
    // for this very item names the session's user.
    struct Case {
        const char *what;
        std::vector<std::string> rows; // the library's check-out rows of the item
        bool fDropped;
        bool fLowerNames = false;
    };
    const std::string self = std::string(kQuoted) + "ALICE";
    const std::string other = std::string(kQuoted) + "BOB";
    const std::string otherItemSelf = std::string("ITEM0000000000ZZ") + "ALICE";
    // The row with another item first would be taken for a hold by code that looked at the user
    // alone, since it names ALICE. The lower-case rows must give the same results as those with
    // upper-case column names.
    const Case cases[] = {
        {"no row", {}, true},
        {"the session's user", {self}, false},
        {"another user", {other}, true},
        {"the session's user, the columns named in lower case", {self}, false, true},
        {"another user, the columns named in lower case", {other}, true, true},
        {"another item's row is passed over", {otherItemSelf, other}, true},
        {"only another item's row", {otherItemSelf}, true},
    };
    auto *s = static_cast<QX3SESSION *>(h->pPlatsession);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The static query belongs to the check-out and check-in calls, and the dynamic one is the
        // question DropLostCheckOut asks. Only the second varies with the case.
        answer = [&](uint16_t code, uint16_t) -> Bytes {
            if (code == Code(OrderCode::kStaticQuery))
                return Rows({ItemRow(0)}, static_cast<uint16_t>(ItemRow(0).size()));
            if (code == Code(OrderCode::kDynamicQuery))
                return CheckOutRows(kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery), k.rows, k.fLowerNames);
            return {};
        };
        char item[FM_ITEMID_SIZE];
        std::strcpy(item, kQuoted);
        RCSTRUCT rc{};
        // Puts the item on the session's list, which is what DropLostCheckOut goes by.
        ASSERT_EQ(Qx3CheckOutItem(h, item, nullptr, &rc), 0);
        size_t mark = Mark();
        ASSERT_EQ(kqz::fip::DropLostCheckOut(s, &rc, item), 0);
        const auto sent = Since(mark);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(CodesButEnd(sent[0]), std::vector<uint16_t>{Code(OrderCode::kDynamicQuery)});
        EXPECT_NE(OrdersOf(sent[0])[0].bytes.find("ITEMID = 'ITEM''0000000000A'"), std::string::npos)
            << "the id as one literal, its quote doubled";

        // A dropped entry makes the next check-out send its order again.
        mark = Mark();
        ASSERT_EQ(Qx3CheckOutItem(h, item, nullptr, &rc), 0);
        // The list is not looked at directly. A check-out that starts with its own order shows
        // that the entry was gone, and one that sends only the query shows that it was still
        // there.
        EXPECT_EQ(CodesButEnd(Since(mark).at(0)).at(0) == Code(OrderCode::kCheckout), k.fDropped);
        // Ends the hold in both outcomes, so the next case starts with the item unlisted.
        ASSERT_EQ(Qx3CheckInItem(h, item, nullptr, &rc), 0);
    }

    // An item the list does not hold asks nothing.
    const size_t mark = Mark();
    RCSTRUCT rc{};
    // With no entry to drop there is nothing to ask, and the call succeeds without a request.
    EXPECT_EQ(kqz::fip::DropLostCheckOut(s, &rc, "NOTLISTED0000000"), 0);
    EXPECT_TRUE(Since(mark).empty());
}

// ---- shared pieces ------------------------------------------------------------

TEST(CheckedOutQuery, AnItemIdIsALiteralWithItsQuotesDoubledAndControlCharactersAreRefused)
{
    char text[FM_QUERY_TEXT_BUFFER_SIZE];
    ASSERT_TRUE(kqz::fip::CheckedOutQueryText("ITEM0000000000A1", text, sizeof text));
    EXPECT_STREQ(text, "SELECT ITEMID, USERNAME FROM QDTCHECKEDOUT WHERE ITEMID = 'ITEM0000000000A1'");
    // Each of the four quotes is doubled, so none of them can close the literal, and the rest of
    // the text stays part of the id. The id has 16 characters, its last blank included, so it
    // passes the length rule.
    ASSERT_TRUE(kqz::fip::CheckedOutQueryText("A' OR '1'='1 -- ", text, sizeof text));
    EXPECT_STREQ(text, "SELECT ITEMID, USERNAME FROM QDTCHECKEDOUT WHERE ITEMID = 'A'' OR ''1''=''1 -- '");
    EXPECT_FALSE(kqz::fip::CheckedOutQueryText("SHORT", text, sizeof text)) << "a NUL inside the id";
    // This id has the full 16 characters, so the line break inside it is what gets it refused.
    EXPECT_FALSE(kqz::fip::CheckedOutQueryText("ITEM000000\n000A1", text, sizeof text));
    // A buffer that is too small gives false and not a shortened query, which could select
    // something else.
    EXPECT_FALSE(kqz::fip::CheckedOutQueryText("ITEM0000000000A1", text, 20)) << "does not fit";
}

} // namespace
