/*
 * What hangs off an item besides its parts: numbered descriptions
 * (QDTDESCRIPTIONS), property values (QDTPROPERTIES), patrons' names for it
 * (QDTNAMES) and links between items (QDTLINKS). The database stamps CHANGED
 * of every row it writes here; an item's own CHANGED, which the refreshes
 * below set, comes from the server's change clock. The deletes that can
 * touch several items first refresh CHANGED of every item that loses a name
 * or a link, when the control row's item-reference flag asks for it: one
 * update over the same rows the delete takes, so that a failed refresh leaves
 * the rows in place.
 */
#include "kqzldb.h"
#include "ldbexec.h"

#include "kqzllses.h"

#include <cstring>
#include <initializer_list>
#include <string>

using namespace kqz::ldb;

namespace {

// The width by which item ids are bound and read; NextItem's buffer and the limit in Previous
// follow it too.
constexpr std::size_t kId = 16;
// The longest property value in bytes, its length word not counted; LdbInsertProperties refuses
// more.
constexpr std::size_t kMaxValue = 100;

// Question marks are filled by position from the list given to Exec, and nothing at compile time
// ties the two together: reordering a statement's columns means reordering its list. CHANGED takes
// no mark, so this statement has three marks for four columns.
const StatementText kInsDescr("INSERT INTO QDTDESCRIPTIONS (ITEMID, SEQNUM, CHANGED, ITEMDESCR) "
                              "VALUES (?, ?, CURRENT TIMESTAMP, ?)");
const StatementText kUpdDescr("UPDATE QDTDESCRIPTIONS SET ITEMDESCR = ?, CHANGED = CURRENT TIMESTAMP "
                              "WHERE ITEMID = ? AND SEQNUM = ?");
const StatementText kDelDescr("DELETE FROM QDTDESCRIPTIONS WHERE ITEMID = ? AND SEQNUM = ?");
const StatementText kDelDescrFrom("DELETE FROM QDTDESCRIPTIONS WHERE ITEMID = ? AND SEQNUM >= ?");
// MAX over no rows is NULL; COALESCE turns it into 0, so an item without descriptions reports 0
// and the output needs no indicator.
const StatementText kMaxDescr("SELECT COALESCE(MAX(SEQNUM), 0) FROM QDTDESCRIPTIONS WHERE ITEMID = ?");

const StatementText kInsProp("INSERT INTO QDTPROPERTIES (ITEMID, PROPERTY, CHANGED, VALUE) "
                             "VALUES (?, ?, CURRENT TIMESTAMP, ?)");
const StatementText kDelProp("DELETE FROM QDTPROPERTIES WHERE ITEMID = ? AND PROPERTY = ? AND VALUE = ?");
const StatementText kDelPropType("DELETE FROM QDTPROPERTIES WHERE ITEMID = ? AND PROPERTY = ?");

const StatementText kInsName("INSERT INTO QDTNAMES (ITEMID, USERID, CHANGED, NAME, DIRECTORY) "
                             "VALUES (?, ?, CURRENT TIMESTAMP, ?, ?)");
const StatementText kSelNamed("SELECT ITEMID FROM QDTNAMES WHERE USERID = ? AND NAME = ? AND DIRECTORY = ?");
// The walks ask for the smallest id above the previous one, so no cursor stays open between calls
// and rows may be deleted during a walk. An item with several names in the directory comes up
// once, since the next call asks for a larger id.
const StatementText kNextInDir("SELECT MIN(ITEMID) FROM QDTNAMES WHERE USERID = ? AND DIRECTORY = ? AND ITEMID > ?");
const StatementText kNextForUser("SELECT MIN(ITEMID) FROM QDTNAMES WHERE USERID = ? AND ITEMID > ?");
// The sub-select has the condition of the delete below and reads the rows which that delete
// removes, so it must run first; afterwards it would find no item. The first mark is the new
// stamp, then comes the key.
const StatementText kTouchName("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID IN "
                               "(SELECT ITEMID FROM QDTNAMES WHERE USERID = ? AND NAME = ? AND DIRECTORY = ?)");
const StatementText kDelName("DELETE FROM QDTNAMES WHERE USERID = ? AND NAME = ? AND DIRECTORY = ?");
const StatementText kDelItemDir("DELETE FROM QDTNAMES WHERE ITEMID = ? AND USERID = ? AND DIRECTORY = ?");
const StatementText kDelItemUser("DELETE FROM QDTNAMES WHERE USERID = ? AND ITEMID = ?");
const StatementText kTouchDir("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID IN "
                              "(SELECT ITEMID FROM QDTNAMES WHERE USERID = ? AND DIRECTORY = ?)");
const StatementText kDelDir("DELETE FROM QDTNAMES WHERE USERID = ? AND DIRECTORY = ?");
const StatementText kTouchUser("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID IN "
                               "(SELECT ITEMID FROM QDTNAMES WHERE USERID = ?)");
const StatementText kDelUser("DELETE FROM QDTNAMES WHERE USERID = ?");

const StatementText kInsLink("INSERT INTO QDTLINKS (PARENTITEMID, CHILDITEMID, LINKITEMID, LINKKIND, CHANGED, "
                             "PARENTLOC, CHILDLOC) VALUES (?, ?, ?, ?, CURRENT TIMESTAMP, ?, ?)");
const StatementText kDelLink("DELETE FROM QDTLINKS WHERE PARENTITEMID = ? AND CHILDITEMID = ? AND LINKKIND = ? "
                             "AND LINKITEMID = ?");
// The items refreshed are those at the other end of the link: a delete by child refreshes the
// parents, a delete by parent the children.
const StatementText kTouchParents("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID IN "
                                  "(SELECT PARENTITEMID FROM QDTLINKS WHERE CHILDITEMID = ?)");
const StatementText kDelForChild("DELETE FROM QDTLINKS WHERE CHILDITEMID = ?");
const StatementText kTouchChildren("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID IN "
                                   "(SELECT CHILDITEMID FROM QDTLINKS WHERE PARENTITEMID = ?)");
const StatementText kDelForParent("DELETE FROM QDTLINKS WHERE PARENTITEMID = ?");

// The refresh before a delete of several items' rows, when the control row asks
// for it; an item that no longer exists (nothing refreshed) is no failure.
int32_t TouchFirst(const LS_SESSION_DATA *s, const StatementText &touch, std::initializer_list<In> in)
{
    // A missing session or a flag other than 1 skips the refresh and lets the delete go ahead.
    if (!s || s->control.fItemReference != 1)
        return 0;
    // The callers stop at a non-zero result, so not-found must become 0: rows that name a vanished
    // item can still be deleted. Other codes pass through and keep the delete from running.
    const int32_t rc = Exec(touch, in);
    return rc == kqz::sql::kNotFound ? 0 : rc;
}

// The lowest item id above the previous one (all NUL bytes: from the lowest);
// -305 when there is none.
int32_t NextItem(const StatementText &st, std::initializer_list<In> in, char *item)
{
    kqz::sql::Query q(st);
    Bind(q, in);
    // An aggregate without GROUP BY gives one row even when nothing matches, so the end of a walk
    // shows as a NULL in that row, not as not-found. With ids A and C, a previous A gives C and a
    // previous C gives -305.
    int32_t rc = q.SelectOne();
    if (rc != 0)
        return rc;
    int16_t null = 0;
    // Read into a local buffer first, so that the caller's item keeps its content when the walk
    // ends or the read fails.
    char id[kId];
    rc = q.GetChar(0, id, kId, &null);
    if (rc != 0)
        return rc;
    if (null)
        return kqz::sql::kNullWithoutIndicator;
    if (item)
        std::memcpy(item, id, kId);
    return 0;
}

// Reads at most 16 bytes, so previous may be a bare fixed-width id without a closing NUL; shorter
// text ends at its NUL.
std::string Previous(const char *previous)
{
    // A walk starts below every item id.
    return previous ? std::string(previous, strnlen(previous, kId)) : std::string();
}

} // namespace

extern "C" {

int32_t LdbInsertDescriptions(LS_SESSION_DATA *, const char *item, int16_t number, const char *text)
{
    return Exec(kInsDescr, {Char(item, kId), Num(number), Varchar(text)});
}

int32_t LdbUpdateDescription(LS_SESSION_DATA *, const char *item, int16_t number, const char *text)
{
    return Exec(kUpdDescr, {Varchar(text), Char(item, kId), Num(number)});
}

int32_t LdbDeleteDescription(LS_SESSION_DATA *, const char *item, int16_t number)
{
    return Exec(kDelDescr, {Char(item, kId), Num(number)});
}

// The given number goes too: with descriptions 1 to 5, number 3 leaves 1 and 2.
int32_t LdbDeleteRemainingDescriptions(LS_SESSION_DATA *, const char *item, int16_t number)
{
    return Exec(kDelDescrFrom, {Char(item, kId), Num(number)});
}

int32_t LdbSelectMaxDescriptionNum(LS_SESSION_DATA *, const char *item, int16_t *highest)
{
    return SelectInto(kMaxDescr, {Char(item, kId)}, {OSmall(highest)});
}

int32_t LdbInsertProperties(LS_SESSION_DATA *, const char *item, int16_t code, const void *, const void *value)
{
    // The value leads with a length word that counts itself.
    std::string v;
    if (value) {
        uint16_t word = 0;
        // Copied rather than read through a cast pointer, because value need not be aligned for a
        // uint16_t.
        std::memcpy(&word, value, sizeof word);
        // A word of 2 is an empty value and 102 the largest, with 100 bytes of text; 0, 1 and 103
        // are refused before anything behind the word is read.
        if (word < sizeof word || word - sizeof word > kMaxValue)
            return kqz::sql::kValueTooLong;
        v.assign(static_cast<const char *>(value) + sizeof word, word - sizeof word);
        // The text ends at its first zero byte: a word of 7 with the five bytes a, b, zero, c, d
        // keeps only ab. Varchar passes on a pointer without a length.
        v.resize(strnlen(v.c_str(), v.size()));
    }
    return Exec(kInsProp, {Char(item, kId), Num(code), Varchar(v.c_str())});
}

int32_t LdbDeleteProperty(LS_SESSION_DATA *, const char *item, int16_t code, const char *value)
{
    return Exec(kDelProp, {Char(item, kId), Num(code), Varchar(value)});
}

int32_t LdbDeletePropertyType(LS_SESSION_DATA *, const char *item, int16_t code)
{
    return Exec(kDelPropType, {Char(item, kId), Num(code)});
}

} // extern "C"

extern "C" {

int32_t LdbInsertNames(LS_SESSION_DATA *, const char *item, int32_t user, const char *name, const char *directory)
{
    return Exec(kInsName, {Char(item, kId), Num(user), Varchar(name), Varchar(directory)});
}

// Should several rows match, the more-than-one-row code comes back, yet item is filled from one of
// them, because SelectInto copies the row in that case too.
int32_t LdbSelectNamedItem(LS_SESSION_DATA *, int32_t user, const char *name, const char *directory, char *item)
{
    return SelectInto(kSelNamed, {Num(user), Varchar(name), Varchar(directory)}, {OChar(item, kId)});
}

int32_t LdbSelectNextItemInDir(LS_SESSION_DATA *, int32_t user, const char *directory, const char *previous, char *item)
{
    // Held in a named string because Char stores only the pointer, which must stay valid until
    // NextItem has bound it.
    const std::string from = Previous(previous);
    return NextItem(kNextInDir, {Num(user), Varchar(directory), Char(from.c_str(), kId)}, item);
}

int32_t LdbSelectNextNamedItemForUser(LS_SESSION_DATA *, int32_t user, const char *previous, char *item)
{
    const std::string from = Previous(previous);
    return NextItem(kNextForUser, {Num(user), Char(from.c_str(), kId)}, item);
}

int32_t LdbDeleteName(LS_SESSION_DATA *s, int32_t user, const char *name, const char *directory)
{
    // The temporary stamp lives until the whole call has returned, long enough for the pointer
    // that Bound hands over. It is drawn before TouchFirst looks at the flag, so a stamp is used
    // up even when no refresh follows.
    if (int32_t rc = TouchFirst(s, kTouchName, {FreshStamp().Bound(), Num(user), Varchar(name), Varchar(directory)}))
        return rc;
    return Exec(kDelName, {Num(user), Varchar(name), Varchar(directory)});
}

// The rows of one item, so there is no refresh here: a caller that wants the item's CHANGED to
// move must see to it separately.
int32_t LdbDeleteNamesForItemAndDir(LS_SESSION_DATA *, const char *item, int32_t user, const char *directory)
{
    return Exec(kDelItemDir, {Char(item, kId), Num(user), Varchar(directory)});
}

int32_t LdbDeleteItemNamesForUser(LS_SESSION_DATA *, int32_t user, const char *item)
{
    return Exec(kDelItemUser, {Num(user), Char(item, kId)});
}

int32_t LdbDeleteNamesForUserAndDir(LS_SESSION_DATA *s, int32_t user, const char *directory)
{
    if (int32_t rc = TouchFirst(s, kTouchDir, {FreshStamp().Bound(), Num(user), Varchar(directory)}))
        return rc;
    return Exec(kDelDir, {Num(user), Varchar(directory)});
}

int32_t LdbDeleteNamesForUser(LS_SESSION_DATA *s, int32_t user)
{
    if (int32_t rc = TouchFirst(s, kTouchUser, {FreshStamp().Bound(), Num(user)}))
        return rc;
    return Exec(kDelUser, {Num(user)});
}

// The list follows the column list, with through before kind. LdbDeleteLink binds kind before
// through, as its WHERE clause does, so the two lists are not interchangeable.
int32_t LdbInsertLinks(LS_SESSION_DATA *, const char *parent, const char *child, const char *through, int16_t kind,
                       const char *parentLoc, const char *childLoc)
{
    return Exec(kInsLink, {Char(parent, kId), Char(child, kId), Char(through, kId), Num(kind), Varchar(parentLoc),
                           Varchar(childLoc)});
}

int32_t LdbDeleteLink(LS_SESSION_DATA *, const char *parent, const char *child, int16_t kind, const char *through)
{
    return Exec(kDelLink, {Char(parent, kId), Char(child, kId), Num(kind), Char(through, kId)});
}

int32_t LdbDeleteLinksForChild(LS_SESSION_DATA *s, const char *child)
{
    if (int32_t rc = TouchFirst(s, kTouchParents, {FreshStamp().Bound(), Char(child, kId)}))
        return rc;
    return Exec(kDelForChild, {Char(child, kId)});
}

int32_t LdbDeleteLinksForParent(LS_SESSION_DATA *s, const char *parent)
{
    if (int32_t rc = TouchFirst(s, kTouchChildren, {FreshStamp().Bound(), Char(parent, kId)}))
        return rc;
    return Exec(kDelForParent, {Char(parent, kId)});
}

} // extern "C"
