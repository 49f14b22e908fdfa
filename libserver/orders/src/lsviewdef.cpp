// Class views (order 1934, answered 1943) and database indexes on attribute
// tables (order 1976, answered 1967).
//
// A class view is a database view ("ICV" and five digits) over its class's
// attribute table joined with every ancestor's; each attribute is selected
// from the table of the class that holds it. Its statement text is made of
// names formed here from numbers and checked again, so neither a view's
// display name nor anything else of the order reaches it. An index names
// only an ordinary identifier the order gives, checked before any statement
// runs; in a library whose searches ignore case an index of a character
// attribute comes with a companion over the upper-cased values (kqzllindex.h).
#include "kqzllavt.h"
#include "kqzlldefs.h"
#include "kqzllindex.h"
#include "lsdefint.h"
#include "lsqx.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using kqz::ls::Fail;
using kqz::ls::Get16;
namespace def = kqz::ls::def;
using def::AttrEntry;

constexpr const char *kSource = "KQZPLLCV";

// The orders' fields (kqzlldefs.h).
using namespace kqz::ls::defs::view;
using namespace kqz::ls::defs::dbindex;

// A view's module: none until a static search asks for one.
constexpr int16_t kNoModule = 1;
// The view's SQL code that a database gives for a view made with warnings.
constexpr int32_t kViewWarning = 280;

// Leaves the database code in *secondary and reports the failure with it. The reply is not touched
// here: the order's entry point copies the secondary code into it at the end.
APIRET Db(LS_SESSION_DATA *s, APIRET code, int32_t sql, int32_t *secondary, ULONG line, const std::string &what = {})
{
    *secondary = sql;
    return Fail(kSource, code, static_cast<ULONG>(sql), s, line, what);
}

// The values a view's row carries, resolved from the order.
struct ViewValues {
    int32_t owner = 0;
    int16_t flags = 0;
    int32_t acl = 0;
    int16_t security = 0;
};

// Works out the four values of a view's row. A change starts from the stored row and replaces only
// what the order marks as given; an add starts from zeros and LS_VIEW_FLAGS_NEW and treats owner,
// security and access list as given. v may be partly filled when this fails.
APIRET ResolveValues(LS_SESSION_DATA *s, const uint8_t *o, bool add, ViewValues &v, int32_t *secondary)
{
    const int16_t view = static_cast<int16_t>(Get16(o + kView));
    const int16_t cls = static_cast<int16_t>(Get16(o + kClass));
    if (!add) {
        const int32_t sql = LdbSelectACViewDefInfo(s, view, &v.acl, &v.owner, &v.security, &v.flags);
        if (sql != 0)
            return Db(s, LS_RC_VIEW_VALUES_READ, sql, secondary, __LINE__, std::to_string(view));
    } else {
        v.flags = LS_VIEW_FLAGS_NEW;
    }
    // On a change only '1' at the field's marker counts as given, so with '0' at kOwnerGiven the
    // stored owner stays. On an add the marker is not looked at.
    auto given = [&](uint32_t at) { return add || o[at] == '1'; };
    if (given(kOwnerGiven)) {
        const std::string owner = kqz::ls::TextField(o + kOwnerName, kOwnerWidth);
        // The session marker wins over a name in the order. A blank name without the marker means
        // the session's lPatronNumber, not "leave the owner alone".
        if (o[kOwnerIsSession] == '1') {
            v.owner = s->patron.lUserId;
        } else if (!owner.empty()) {
            int32_t id = 0;
            int16_t priv = 0, os = 0, coll = 0;
            const int32_t sql = LdbSelectPatrons6(s, owner.c_str(), &id, &priv, &os, &coll);
            if (sql == kqz::sql::kNotFound)
                return Db(s, LS_RC_ROW_MISSING, sql, secondary, __LINE__, owner);
            if (sql != 0)
                return Db(s, LS_RC_DATABASE, sql, secondary, __LINE__, add ? "Define View" : "Update View");
            v.owner = id;
        } else {
            v.owner = s->patron.lPatronNumber;
        }
    }
    if (given(kSecGiven))
        v.security = o[kSecFromPatron] == '1' ? s->patron.sSecurityDefault : static_cast<int16_t>(Get16(o + kSecValue));
    if (given(kAclGiven)) {
        if (o[kAclFromClass] == '1') {
            // On a change the class is read from the view's own row and the order's class field is
            // ignored, so the default list comes from the class the view really belongs to. The
            // second read runs only if the first succeeded, and one test serves both.
            int16_t owner = cls;
            int32_t sql = add ? 0 : LdbSelectViewClassID(s, view, &owner);
            if (sql == 0)
                sql = LdbSelectClassDfltACLCode(s, owner, &v.acl);
            if (sql != 0)
                return Db(s, LS_RC_VIEW_CLASS_ACL, sql, secondary, __LINE__, std::to_string(owner));
        } else {
            char item[kItemWidth + 1] = {};
            std::memcpy(item, o + kAclItem, kItemWidth);
            // The result goes to a local first, because on failure it holds a secondary code that
            // must not end up as the view's list code. The third argument is 0, so an existing
            // list is looked up.
            int32_t code = 0;
            if (const APIRET rc = LLsGetACLCode(s, item, 0, &code); rc != 0) {
                *secondary = code;
                return Fail(kSource, rc, static_cast<ULONG>(code), s, __LINE__, kqz::ls::TextField(item, kItemWidth));
            }
            v.acl = code;
        }
    }
    // Sets or clears one bit and leaves the others. On a change the bit moves only when marked as
    // given. On an add a value of '1' is enough to set it, but clearing a bit of LS_VIEW_FLAGS_NEW
    // needs the marker: marker '0' with value '0' leaves that bit as it was.
    auto flag = [&](uint32_t givenAt, uint32_t valueAt, int16_t bit) {
        if (o[givenAt] == '1' || (add && o[valueAt] == '1'))
            v.flags = static_cast<int16_t>(o[valueAt] == '1' ? (v.flags | bit) : (v.flags & ~bit));
    };
    flag(kOwnerFlagGiven, kOwnerFlagValue, LS_VIEW_FLAG_OWNER);
    flag(kDefineFlagGiven, kDefineFlagValue, LS_VIEW_FLAG_DEFINE);
    return 0;
}

// Tests only the order's own fields and reads nothing from the database, so an order refused here
// has changed no row and dropped no view.
APIRET LLsCheckDefClassViewOrder(LS_SESSION_DATA *s, char action, int16_t cls, int16_t view, char attrsChanged,
                                 uint16_t count)
{
    if (action != LS_ACTION_ADD && action != LS_ACTION_CHANGE && action != LS_ACTION_DELETE)
        return Fail(kSource, LS_RC_DEF_ACTION, 0, s, __LINE__, std::string(1, action));
    // An add must send view number 0, since the server assigns the number: an add with 5 is
    // refused.
    if ((action == LS_ACTION_ADD && view != 0) || view < 0)
        return Fail(kSource, LS_RC_VIEW_NUMBER, 0, s, __LINE__, std::to_string(view));
    if (cls < 0)
        return Fail(kSource, LS_RC_CLASS_NUMBER, 0, s, __LINE__, std::to_string(cls));
    // A class's own view goes and changes only with its class.
    const bool attrs = action == LS_ACTION_ADD || (action == LS_ACTION_CHANGE && attrsChanged == '1');
    // A view whose number equals the order's class number counts as the class's own. Its name,
    // owner, flags, list and security may still be changed, but not its attributes.
    if (view == cls && (action == LS_ACTION_DELETE || (action == LS_ACTION_CHANGE && attrsChanged == '1')))
        return Fail(kSource, LS_RC_VIEW_NUMBER, 0, s, __LINE__, std::to_string(view));
    if (attrs && count == 0)
        return Fail(kSource, LS_RC_VIEW_NO_ATTRS, 0, s, __LINE__, std::to_string(view));
    return 0;
}

// Carries out an order that has been checked and whose values have been resolved. An add takes the
// next free number and leaves the rest to LLsAddClassView; a delete or a change works on the
// stored row. It stops at the first failing statement and undoes nothing itself.
APIRET LLsApplyDefClassViewOrder(LS_SESSION_DATA *s, const uint8_t *o, const std::string &name,
                                 const std::vector<AttrEntry> &attrs, const ViewValues &v, void *reply,
                                 int32_t *secondary)
{
    const char action = static_cast<char>(o[kAction]);
    int16_t cls = static_cast<int16_t>(Get16(o + kClass));
    int16_t view = static_cast<int16_t>(Get16(o + kView));
    const std::string lang(reinterpret_cast<const char *>(o + kLanguage), kLanguageWidth);
    int32_t sql = 0;
    if (action == LS_ACTION_ADD) {
        if ((sql = LdbValidateClassID(s, cls)) != 0)
            return Db(s, LS_RC_VIEW_NO_CLASS, sql, secondary, __LINE__, std::to_string(cls));
        int16_t highest = 0;
        sql = LdbSelectMaxViewID(s, &highest);
        // The highest number of an empty table is null, which the database reports through this
        // code. It is no failure here: it means the first view is being made.
        if (sql != 0 && sql != kqz::sql::kNullWithoutIndicator)
            return Db(s, LS_RC_VIEW_MAX_READ, sql, secondary, __LINE__);
        // Adding one to 32767 would not fit the 16-bit number and would come out negative, so the
        // order is refused once the range is used up.
        if (highest == INT16_MAX)
            return Fail(kSource, LS_RC_VIEW_NUMBER, 0, s, __LINE__, std::to_string(highest));
        // A highest number of 41 gives 42. An empty table, or a highest number below 1, gives 1.
        view = sql == 0 && highest >= 1 ? static_cast<int16_t>(highest + 1) : 1;
        // The sender learns the new view's number only from the reply, so it is written there as
        // soon as it is known.
        def::SetReplyNumber(reply, view);
        return LLsAddClassView(s, cls, view, lang.c_str(), name.c_str(), static_cast<uint16_t>(attrs.size()),
                               attrs.data(), v.owner, v.flags, v.acl, v.security, secondary);
    }
    // Replaces the order's class by the one stored with the view. The table name used further down
    // is derived from it, so a wrong class in the order cannot bind the view to another class's
    // table.
    if ((sql = LdbSelectViewClassID(s, view, &cls)) != 0)
        return Db(s, LS_RC_VIEW_UNKNOWN, sql, secondary, __LINE__, std::to_string(view));
    char dbView[19] = {};
    if (action == LS_ACTION_DELETE) {
        // The database view goes first, because its name is read from the view's row: once
        // LdbDeleteViewDef has run, there would be no name left to drop.
        if (const APIRET rc = LLsDropClassView(s, view, dbView, secondary))
            return rc;
        // Having no attribute rows is accepted, as is having no names further down. The view's own
        // row must exist, so there a not-found code is a failure.
        if ((sql = LdbDeleteViewAttrs(s, view)) != 0 && sql != kqz::sql::kNotFound)
            return Db(s, LS_RC_VIEW_DELETE, sql, secondary, __LINE__, std::to_string(view));
        if ((sql = LdbDeleteViewDef(s, view)) != 0)
            return Db(s, LS_RC_VIEW_DELETE, sql, secondary, __LINE__, std::to_string(view));
        if ((sql = LdbDeleteNLSKeyTypeByCode(s, def::kKeyView, view)) != 0 && sql != kqz::sql::kNotFound)
            return Db(s, LS_RC_VIEW_NAMES_DELETE, sql, secondary, __LINE__, std::to_string(view));
        return 0;
    }
    if (o[kAttrsChanged] == '1') {
        // The old attribute rows must go before LLsCreateClassView inserts the new list, numbered
        // again from 1; otherwise old and new rows would stand side by side.
        if ((sql = LdbDeleteViewAttrs(s, view)) != 0 && sql != kqz::sql::kNotFound)
            return Db(s, LS_RC_VIEW_ATTR_DELETE, sql, secondary, __LINE__, std::to_string(view));
        // Dropping frees the name and also returns it in dbView, so the new view is made under the
        // name the row already holds and that row needs no new name.
        if (const APIRET rc = LLsDropClassView(s, view, dbView, secondary))
            return rc;
        char table[9];
        LLsDeriveAVTTableName(cls, table);
        if (const APIRET rc = LLsCreateClassView(s, cls, view, static_cast<uint16_t>(attrs.size()), attrs.data(),
                                                 dbView, table, secondary))
            return rc;
    }
    // An empty name means that the display name stays as it is. Otherwise it is changed in the
    // order's language only.
    if (!name.empty() && (sql = LdbUpdateNLSKeywords(s, def::kKeyView, lang.c_str(), view, name.c_str())) != 0)
        return Db(s, LS_RC_VIEW_NAME, sql, secondary, __LINE__, name);
    // All four values are written each time. Those the order did not give were loaded from the row
    // by ResolveValues, so they are written back unchanged.
    if ((sql = LdbUpdateACViewDefInfo(s, view, v.acl, v.owner, v.security, v.flags)) != 0)
        return Db(s, LS_RC_VIEW_UPDATE, sql, secondary, __LINE__, std::to_string(view));
    return 0;
}

// The class holding an attribute: the view's class or the nearest ancestor with it.
APIRET Holder(LS_SESSION_DATA *s, int16_t cls, int16_t attr, int16_t *holder, int32_t *secondary)
{
    int16_t cur = cls;
    // Climbs one parent at a time. If class 12 lacks the attribute and its parent 5 holds it, the
    // holder is 5. The bound ends the climb when the stored parents form a ring, which the test
    // for a class that is its own parent would not notice.
    for (int depth = 0; depth <= def::kCapacity; ++depth) {
        int32_t sql = LdbSelectClassAttr(s, cur, attr);
        if (sql == 0) {
            *holder = cur;
            return 0;
        }
        int16_t parent = 0;
        if (sql == kqz::sql::kNotFound)
            sql = LdbSelectParentClassID(s, cur, &parent);
        // Ends the search on a database failure, at the top of the hierarchy (parent 0) or at a
        // class that is its own parent. In the last two cases the secondary code is 0, since the
        // reads themselves succeeded.
        if (sql != 0 || parent == 0 || parent == cur)
            return Db(s, LS_RC_VIEW_ATTR_CLASS, sql, secondary, __LINE__, std::to_string(attr));
        cur = parent;
    }
    return Fail(kSource, LS_RC_VIEW_ATTR_CLASS, 0, s, __LINE__, std::to_string(attr));
}

// Refuses a malformed index order before any statement text is built. The drop needs the name
// check as much as the add, because both put the name into their statement.
APIRET LLsCheckDefDBMSIndexOrder(LS_SESSION_DATA *s, char action, int16_t cls, uint16_t unique,
                                 const std::vector<AttrEntry> &attrs, const std::string &name)
{
    if (action != LS_ACTION_ADD && action != LS_ACTION_DELETE)
        return Fail(kSource, LS_RC_DEF_ACTION, 0, s, __LINE__, std::string(1, action));
    if (cls < 0)
        return Fail(kSource, LS_RC_CLASS_NUMBER, 0, s, __LINE__, std::to_string(cls));
    if (unique > 1)
        return Fail(kSource, LS_RC_INDEX_UNIQUE, 0, s, __LINE__, std::to_string(unique));
    // IndexColumns only asks whether the flag is 1, so any other value would quietly be taken as 0
    // if it were let through.
    for (const AttrEntry &e : attrs)
        if (e.flags != 0 && e.flags != 1)
            return Fail(kSource, LS_RC_INDEX_SORT, 0, s, __LINE__, std::to_string(e.attr));
    if (!def::StatementName(name))
        return Fail(kSource, action == LS_ACTION_ADD ? LS_RC_INDEX_CREATE : LS_RC_INDEX_DROP, 0, s, __LINE__);
    // A drop needs no columns, but an index cannot be created without at least one.
    if (action == LS_ACTION_ADD && attrs.empty())
        return Fail(kSource, LS_RC_INDEX_CREATE, 0, s, __LINE__, name);
    return 0;
}

// The order's columns as the index statements take them; the character
// columns are looked up only when the companion is wanted. 0 or the failing
// read's database code.
int32_t IndexColumns(LS_SESSION_DATA *s, const std::vector<AttrEntry> &attrs, bool types,
                     std::vector<kqz::ls::index::Column> &out)
{
    // Emptying the result first lets CreateIndexes fill the same vector twice, without and then
    // with the types, and not get each column twice.
    out.clear();
    for (const AttrEntry &e : attrs) {
        char column[16];
        LLsDeriveAttrColumnName(e.attr, column);
        kqz::ls::index::Column c{column, e.flags == 1, false};
        if (types) {
            int16_t type = 0;
            int32_t min = 0, max = 0;
            if (const int32_t sql = LdbSelectAttrDefs(s, e.attr, &type, &min, &max); sql != 0)
                return sql;
            // Clearing the lowest bit makes an even type code and the odd one above it count as
            // the same type: 448 and 449 both give 448.
            const auto base = static_cast<int16_t>(type & ~1);
            c.text = base == kqz::ls::qx::kChar || base == kqz::ls::qx::kVarchar;
        }
        out.push_back(std::move(c));
    }
    return 0;
}

// Creates the index and, in a library whose searches ignore case, its
// companion over the upper-cased values: both or neither.
APIRET CreateIndexes(LS_SESSION_DATA *s, int16_t cls, uint16_t unique, const std::vector<AttrEntry> &attrs,
                     const std::string &name, int32_t *secondary)
{
    namespace ix = kqz::ls::index;
    const bool upper = s->control.fCaseInsensitive != 0;
    // Without types IndexColumns reads nothing and returns 0, so its result can be ignored for the
    // first statement. The types are read later, and only if a companion may be needed.
    std::vector<ix::Column> columns;
    (void)IndexColumns(s, attrs, false, columns);
    const std::string table = def::Numbered("AVT", cls);
    int32_t sql = LdbExecuteImmediate(ix::CreateText((unique & 1) != 0, name, table, columns).c_str());
    // Ends here on a failure, or when the library's searches respect case and the plain index is
    // enough.
    if (sql != 0 || !upper)
        return sql == 0 ? 0 : Db(s, LS_RC_INDEX_CREATE, sql, secondary, __LINE__, name);
    // Fills the columns again, now marking the character ones. A failed read is handled like a
    // failed companion: the plain index is dropped again below.
    sql = IndexColumns(s, attrs, true, columns);
    if (sql == 0 && ix::NeedsUpper(columns)) {
        const std::string text = ix::UpperCreateText(name, table, columns);
        // -1 stands in for a database code when no statement can be made, either because there is
        // no text or because the companion's name is not an ordinary identifier. It keeps the code
        // from being 0, so the plain index is not left alone.
        sql = text.empty() || !def::StatementName(ix::UpperName(name)) ? -1 : LdbExecuteImmediate(text.c_str());
    }
    if (sql == 0)
        return 0;
    // The plain index goes again: it stays only with its companion.
    (void)LdbExecuteImmediate(ix::DropText(name).c_str());
    // The result of the drop is ignored on purpose: the code reported is the one that stopped the
    // companion, which is what the sender needs to know.
    return Db(s, LS_RC_INDEX_CREATE, sql, secondary, __LINE__, name);
}

// Runs the index's CREATE or DROP; 0 or the order's code, the statement's in *secondary.
// A drop takes the index's companion with it, when it has one.
APIRET LLsApplyDefDBMSIndexOrder(LS_SESSION_DATA *s, char action, int16_t cls, uint16_t unique,
                                 const std::vector<AttrEntry> &attrs, const std::string &name, int32_t *secondary)
{
    namespace ix = kqz::ls::index;
    if (action == LS_ACTION_ADD)
        return CreateIndexes(s, cls, unique, attrs, name, secondary);
    int32_t sql = LdbExecuteImmediate(ix::DropText(name).c_str());
    if (sql == 0) {
        const std::string upper = ix::UpperDropText(name);
        // An empty text means there is no companion to drop, which counts as success.
        sql = upper.empty() ? 0 : LdbExecuteImmediate(upper.c_str());
    }
    return sql == 0 ? 0 : Db(s, LS_RC_INDEX_DROP, sql, secondary, __LINE__, name);
}

} // namespace

extern "C" {

// Sets the reply's secondary code on success and failure alike, but fills the four results only on
// success, so a caller's values stay as they were when a lookup fails.
KQZAPI APIRET LLsResolveClassViewValues(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, int32_t *plOwner,
                                        int16_t *psViewFlags, int32_t *plAclCode, int16_t *psSecurity)
{
    if (!pSession || !pOrder || !pReply || !plOwner || !psViewFlags || !plAclCode || !psSecurity)
        return ERROR_INVALID_PARAMETER;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    ViewValues v;
    int32_t secondary = 0;
    const APIRET rc = ResolveValues(pSession, o, o[kAction] == LS_ACTION_ADD, v, &secondary);
    kqz::ls::reply::SetSecondary(pReply, secondary);
    if (rc == 0) {
        *plOwner = v.owner;
        *psViewFlags = v.flags;
        *plAclCode = v.acl;
        *psSecurity = v.security;
    }
    return rc;
}

// Records the view's attributes and creates the database view in one pass. For view 3 of class 12
// with parent 5 the text is CREATE VIEW ICV00003 AS SELECT AVT00012.ITEMID, then the attribute
// columns, FROM AVT00012, AVT00005 WHERE (AVT00012.ITEMID = AVT00005.ITEMID). Old attribute rows
// and an old view of that name must be gone before the call.
KQZAPI APIRET LLsCreateClassView(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sViewId, uint16_t usCount,
                                 const void *pAttrList, const char *pszViewName, const char *pszClassTable,
                                 int32_t *plSecondary)
{
    if (!pSession || (usCount && !pAttrList) || !pszViewName || !pszClassTable || !plSecondary)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    *plSecondary = 0;
    const std::string viewName = kqz::ls::TextField(pszViewName, 18);
    const std::string table = kqz::ls::TextField(pszClassTable, 18);
    // Both names go into the statement, so the view's must have the numbered form and the table's
    // must be exactly the one formed from the class number. AVT00005 passed with class 12 is
    // refused.
    if (!def::NumberedName(viewName, "ICV") || table != def::Numbered("AVT", sClassId))
        return Fail(kSource, LS_RC_VIEW_CREATE, 0, s, __LINE__, std::to_string(sViewId));
    const auto *list = static_cast<const AttrEntry *>(pAttrList);
    std::string text = "CREATE VIEW " + viewName + " AS SELECT " + table + ".ITEMID";
    for (uint16_t i = 0; i < usCount; ++i) {
        int16_t holder = 0;
        // Finding the holder first means an attribute that neither the class nor an ancestor has
        // is refused before its row is inserted.
        if (const APIRET rc = Holder(s, sClassId, list[i].attr, &holder, plSecondary))
            return rc;
        // The stored position counts from 1 in the order of the list, which is also the order of
        // the columns in the view.
        int32_t sql = LdbInsertViewAttrs(s, sViewId, list[i].attr, static_cast<int16_t>(i + 1), list[i].flags);
        if (sql != 0)
            return Db(s, LS_RC_VIEW_ATTR_INSERT, sql, plSecondary, __LINE__, std::to_string(list[i].attr));
        int16_t type = 0;
        int32_t min = 0, max = 0;
        // Only the result code matters here: an attribute without a definition stops the view. The
        // type and limits read are not used.
        if ((sql = LdbSelectAttrDefs(s, list[i].attr, &type, &min, &max)) != 0)
            return Db(s, LS_RC_VIEW_ATTR_DEF, sql, plSecondary, __LINE__, std::to_string(list[i].attr));
        char column[16];
        LLsDeriveAttrColumnName(list[i].attr, column);
        // The column is qualified with its holder's table, which is sure to be in the FROM list
        // because Holder returns the class itself or one of its ancestors.
        text += ", " + def::Numbered("AVT", holder) + "." + column;
    }
    std::vector<int16_t> ancestors;
    // All ancestors are joined, even those that give no column, so the view shows only items that
    // have a row in each of these tables.
    if (const int32_t sql = def::Ancestors(s, sClassId, ancestors); sql != 0)
        return Db(s, LS_RC_VIEW_ATTR_CLASS, sql, plSecondary, __LINE__, std::to_string(sClassId));
    text += " FROM " + table;
    for (int16_t a : ancestors)
        text += ", " + def::Numbered("AVT", a);
    // The first ancestor opens the WHERE clause and later ones are added with AND. A class without
    // ancestors gets no WHERE at all, since its table stands alone. Each ancestor is tied to the
    // class's own table, not to the next ancestor.
    for (std::size_t i = 0; i < ancestors.size(); ++i)
        text += std::string(i ? " AND (" : " WHERE (") + table + ".ITEMID = " + def::Numbered("AVT", ancestors[i]) +
                ".ITEMID)";
    const int32_t sql = LdbExecuteImmediate(text.c_str());
    // With this warning the view exists, so it counts as success and *plSecondary stays 0.
    if (sql != 0 && sql != kViewWarning)
        return Db(s, LS_RC_VIEW_CREATE, sql, plSecondary, __LINE__, viewName);
    return 0;
}

// Reads the view's database name from its row, drops that view and hands the name back. The row
// must still exist, and pszName needs room for 19 bytes: up to 18 characters and the terminator.
KQZAPI APIRET LLsDropClassView(LS_SESSION_DATA *pSession, int16_t sViewId, char *pszName, int32_t *plSecondary)
{
    if (!pSession || !pszName || !plSecondary)
        return ERROR_INVALID_PARAMETER;
    *plSecondary = 0;
    // Emptied first, so that after a failed read or a refused name the caller finds an empty
    // string and not old bytes.
    pszName[0] = '\0';
    char stored[19] = {};
    int32_t sql = LdbSelectViewDBMSViewName(pSession, sViewId, stored);
    if (sql != 0)
        return Db(pSession, LS_RC_VIEW_NAME_READ, sql, plSecondary, __LINE__, std::to_string(sViewId));
    const std::string name = kqz::ls::TextField(stored, 18);
    // Only a name of ours reaches the statement, whatever the row holds.
    if (!def::NumberedName(name, "ICV"))
        return Fail(kSource, LS_RC_VIEW_NAME_READ, 0, pSession, __LINE__, std::to_string(sViewId));
    // Copied before the drop runs, so the caller has the name even if the drop fails. The extra
    // byte is the terminator.
    std::memcpy(pszName, name.c_str(), name.size() + 1);
    if ((sql = LdbExecuteImmediate(("DROP VIEW " + name).c_str())) != 0)
        return Db(pSession, LS_RC_VIEW_DROP, sql, plSecondary, __LINE__, name);
    return 0;
}

// Makes a new view in four steps: its row, its module entry, its display name, and then the
// attribute rows and the database view through LLsCreateClassView. The number must be unused, and
// the caller chooses it.
KQZAPI APIRET LLsAddClassView(LS_SESSION_DATA *pSession, int16_t sClassId, int16_t sViewId, const char *pszLanguage,
                              const char *pszName, uint16_t usCount, const void *pAttrList, int32_t lOwner,
                              int16_t sViewFlags, int32_t lAclCode, int16_t sSecurity, int32_t *plSecondary)
{
    if (!pSession || !pszLanguage || !pszName || (usCount && !pAttrList) || !plSecondary)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    *plSecondary = 0;
    // The same name is stored in the row and given to the database. LLsDropClassView later relies
    // on the stored name, so the two must not differ.
    const std::string viewName = def::Numbered("ICV", sViewId);
    int32_t sql = LdbInsertViewDefs(s, sViewId, sClassId, viewName.c_str(), lAclCode, sViewFlags, lOwner, sSecurity);
    if (sql != 0)
        return Db(s, LS_RC_VIEW_INSERT, sql, plSecondary, __LINE__, std::to_string(sViewId));
    char module[9] = {};
    LLsDeriveViewDLLName(sViewId, 0, module);
    // Updates the row just inserted, so it cannot come before the insert. A module name is derived
    // and stored even though kNoModule says that there is no module yet.
    if ((sql = LdbUpdateViewDLLInfo(s, 0, sClassId, sViewId, 0, kNoModule, 0, module, " ")) != 0)
        return Db(s, LS_RC_VIEW_BOOKKEEPING, sql, plSecondary, __LINE__, std::to_string(sViewId));
    if ((sql = LLsAddKeywordInLangs(s, pszLanguage, def::kKeyView, sViewId, pszName)) != 0)
        return Db(s, LS_RC_VIEW_NAME, sql, plSecondary, __LINE__, std::to_string(sViewId));
    char table[9];
    LLsDeriveAVTTableName(sClassId, table);
    return LLsCreateClassView(s, sClassId, sViewId, usCount, pAttrList, viewName.c_str(), table, plSecondary);
}

// Checks the order, holds the view table, resolves the values, applies the change and puts the
// outcome into the reply. Each later step runs only while rc is 0, but the secondary code and the
// report at the end are reached whichever of them failed.
KQZAPI APIRET LLsProcessDefClassViewOrder(LS_SESSION_DATA *pSession, const void *pOrder, const void *pAttrList,
                                          const char *pszName, void *pReply)
{
    if (!pSession || !pOrder || !pszName || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    uint16_t count = 0;
    if (const APIRET refused = def::CheckListOrder(s, kSource, pOrder, pAttrList, kCount, kName, pReply, count))
        return refused;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    // Taken before LLsApplyDefClassViewOrder reads the highest view number and adds one to it,
    // because that number is only free as long as no other session adds a view in between.
    if (const APIRET held = kqz::ls::HoldTableForUnit(s, LS_TABLE_VIEWDEF, "Request"); held != 0)
        return kqz::ls::Answered(pReply, held);
    const char action = static_cast<char>(o[kAction]);
    const auto *list = static_cast<const AttrEntry *>(pAttrList);
    // A null list can get here only with a count of 0, which gives an empty vector.
    const std::vector<AttrEntry> attrs(list, list + count);
    // Reads at most kNameMax bytes, so a longer name is cut and the terminator is not looked for
    // beyond them.
    const std::string name(pszName, strnlen(pszName, def::kNameMax));
    int32_t secondary = 0;
    APIRET rc =
        LLsCheckDefClassViewOrder(s, action, static_cast<int16_t>(Get16(o + kClass)),
                                  static_cast<int16_t>(Get16(o + kView)), static_cast<char>(o[kAttrsChanged]), count);
    ViewValues v;
    // A delete needs no values, so they are not looked up and v stays at zeros, which the delete
    // branch does not read.
    if (rc == 0 && action != LS_ACTION_DELETE)
        rc = LLsResolveClassViewValues(s, pOrder, pReply, &v.owner, &v.flags, &v.acl, &v.security);
    // LLsResolveClassViewValues writes its secondary code straight into the reply. It is fetched
    // back here, because the SetSecondary call below would otherwise overwrite it with 0.
    if (rc != 0 && secondary == 0)
        secondary = kqz::ls::reply::Secondary(pReply);
    if (rc == 0)
        rc = LLsApplyDefClassViewOrder(s, o, name, attrs, v, pReply, &secondary);
    kqz::ls::reply::SetSecondary(pReply, secondary);
    // Adds a closing report with both codes to the one made where the failure arose.
    if (rc != 0)
        kqz::ls::ReportFrom(kSource, LS_RC_VIEW_REPORT, 2, static_cast<ULONG>(secondary), s, __LINE__, "DefineView",
                            std::to_string(rc), std::to_string(secondary));
    return kqz::ls::Answered(pReply, rc);
}

// Checks the order's length and count again although the handler has done so, since this function
// is exported and can be called directly. The index name is read from the order itself, so unlike
// the view order it takes no name argument.
KQZAPI APIRET LLsProcessDefDBMSIndexOrder(LS_SESSION_DATA *pSession, const void *pOrder, const void *pAttrList,
                                          void *pReply)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    LS_ORDER_HEADER h;
    LsReadOrderHeader(pOrder, &h);
    const auto *o = static_cast<const uint8_t *>(pOrder);
    // The fixed fields end at kIxEnd, so none of them may be read before this test.
    if (h.ulLength < kIxEnd)
        return kqz::ls::Answered(pReply, Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)));
    const uint16_t count = Get16(o + kIxCount);
    // The count comes from the order, so it is limited before it decides how many entries are
    // copied from the list.
    if (count > def::kCapacity || (count && !pAttrList))
        return kqz::ls::Answered(pReply, Fail(kSource, LS_RC_CLASS_CAPACITY, count, s, __LINE__));
    const char action = static_cast<char>(o[kIxAction]);
    const auto cls = static_cast<int16_t>(Get16(o + kIxClass));
    const uint16_t unique = Get16(o + kIxUnique);
    const auto *list = static_cast<const AttrEntry *>(pAttrList);
    const std::vector<AttrEntry> attrs(list, list + count);
    const std::string name = kqz::ls::TextField(o + kIxName, kIxNameWidth);
    int32_t secondary = 0;
    APIRET rc = LLsCheckDefDBMSIndexOrder(s, action, cls, unique, attrs, name);
    if (rc == 0)
        rc = LLsApplyDefDBMSIndexOrder(s, action, cls, unique, attrs, name, &secondary);
    // Stays 0 on success and when the order's own fields were refused; otherwise it is the code of
    // the statement or read that failed.
    kqz::ls::reply::SetSecondary(pReply, secondary);
    if (rc != 0)
        kqz::ls::ReportFrom(kSource, LS_RC_VIEW_REPORT, 2, static_cast<ULONG>(secondary), s, __LINE__, "DefineIndex",
                            std::to_string(rc), std::to_string(secondary));
    return kqz::ls::Answered(pReply, rc);
}

} // extern "C"

namespace kqz::ls {

// The reply is two bytes longer than the generic one, which makes room for the view number that an
// add returns.
APIRET DefClassViewHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const LS_ORDER_HEADER h = StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH + 2,
                                         Wire(ReplyCode::kDefClassView), ppEnd);
    std::string name;
    std::vector<def::AttrEntry> attrs;
    // The attribute list and the name vary in length, so they are taken out of the order here and
    // passed on separately. An order whose parts do not fit its stated length is refused before
    // any of it is applied.
    if (!def::ReadDefOrder(static_cast<const uint8_t *>(order), h.ulLength, kCount, kName + def::kLengthWord, kName,
                           &name, attrs))
        return Answered(reply, Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)));
    return LLsProcessDefClassViewOrder(s, order, attrs.data(), name.c_str(), reply);
}

// The name arguments are 0 and null because an index name is a fixed-width field, which
// LLsProcessDefDBMSIndexOrder reads itself. The generic reply length is enough, as no number is
// returned.
APIRET DefDbmsIndexHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const LS_ORDER_HEADER h = StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH,
                                         Wire(ReplyCode::kDefDbmsIndex), ppEnd);
    std::vector<def::AttrEntry> attrs;
    if (!def::ReadDefOrder(static_cast<const uint8_t *>(order), h.ulLength, kIxCount, kIxEnd, 0, nullptr, attrs))
        return Answered(reply, Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)));
    return LLsProcessDefDBMSIndexOrder(s, order, attrs.data(), reply);
}

} // namespace kqz::ls
