// The define-index-class order (1923, answered 1932): adds, changes or
// deletes an index class with its attribute table, its own class view and
// the bookkeeping of the module the jobber builds for it.
//
// The attribute table and its view are made with statement texts, so nothing
// of the order's text reaches them: table, view and column names are formed
// here from numbers ("AVT", "ICV", "ATTRIBUTE" and five digits) and checked
// again before use; class names go only into keywords, as bound values.
//
// A class keeps its subclasses' rows alive through their foreign keys, so the
// attributes of a class with subclasses are never changed nor the class
// deleted: one backend would delete the subclass rows through the cascade,
// another would leave them without a parent. The capacities of the generated
// module (100 own attributes, 100 inherited, 100 ancestors) are checked where
// a definition would pass them, so no module ever drops an attribute.
//
// The order holds the class table's and then the view table's mutex to the end
// of its unit of work; what it leaves is a class whose module status is -1 and
// the session's bad-module flag set, so the end of the client session hands
// the build to the jobber.
#include "kqzavtsamples.h"
#include "kqzllavt.h"
#include "kqzlldefs.h"
#include "lsdefint.h"

#include "kqz/sql.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kqz::ls::Fail;
using kqz::ls::Get16;
namespace def = kqz::ls::def;
using def::AttrEntry;

constexpr const char *kSource = "KQZPLLIC";

// The order's fields (kqzlldefs.h).
using namespace kqz::ls::defs::cls;

// Placeholder stored when the class row is inserted; Add replaces it with the derived module name
// a few statements later.
constexpr const char *kNoModuleYet = "none yet";
// The module status that asks for a build. Change (for attributes) and Delete refuse a class whose
// status is not 0, so a class just added or rebuilt stays locked against both until its status
// returns to 0.
constexpr int16_t kRequested = -1;
constexpr int16_t kNullableFlag = 1;
// Has the same value as kNullableFlag but lives in the SQL type code: 448 is a required column and
// 449 the same type allowing nulls.
constexpr int16_t kNullableBit = 1; // the odd type code of a nullable column

// The access-list kinds and the choices of the control row that allow each.
struct AclRule {
    char kind;
    // One digit per permitted value of the control row's choice: kind '1' with "0124" is accepted
    // under choices 0, 1, 2 and 4 and refused under 3.
    const char *choices;
};
constexpr AclRule kAclRules[] = {{'0', "0123"}, {'1', "0124"}, {'3', "0234"}, {'4', "01234"}, {'5', "02"}};

// The names of the classes every library holds (class 1 first); the rest of the
// system finds them by number.
constexpr const char *kSystemClassNames[] = {"CC", "WB", "WF", "INDX", "VIEW", "SC", "HISTORY", "SAMPLE"};
// Compares the two lengths only. LLsDefineSystemClasses picks a name by class number minus one, so
// the names must also stay in class-number order.
static_assert(std::size(kSystemClassNames) == std::size(kqz::avtsamples::kClasses), "a name for each class");

// Common exit for a failed database call: the SQL code goes both to the caller's secondary value
// and into the reported message, while the returned value is the order's own reason code. Callers
// pass __LINE__ so that the report points at them and not at this helper.
APIRET Db(LS_SESSION_DATA *s, APIRET code, int32_t sql, int32_t *secondary, ULONG line, const std::string &what = {})
{
    *secondary = sql;
    return Fail(kSource, code, static_cast<ULONG>(sql), s, line, what);
}

// The field has a fixed width and need not end in a null, so its length is given explicitly.
std::string Language(const uint8_t *o)
{
    return std::string(reinterpret_cast<const char *>(o + kLanguage), kLanguageWidth);
}

// The access-list code of the order's kind under the control row's choice.
APIRET ResolveAcl(LS_SESSION_DATA *s, const uint8_t *o, char kind, int32_t *acl, int32_t *secondary)
{
    const int16_t choice = s->control.sAccessListChoice;
    const AclRule *rule = nullptr;
    // The kinds in the table are distinct, so at most one rule matches; a kind outside the table
    // leaves rule null and is refused next.
    for (const AclRule &r : kAclRules)
        if (r.kind == kind)
            rule = &r;
    if (!rule)
        return Fail(kSource, LS_RC_SI_ACL_OPTION, 0, s, __LINE__, std::string(1, kind));
    // The range test must come first: it keeps '0' + choice a decimal digit. Without it a choice
    // of -48 would give a null character, which strchr finds at the end of any string, and the
    // kind would pass.
    if (choice < 0 || choice > 9 || !std::strchr(rule->choices, '0' + choice))
        return Fail(kSource, LS_RC_SI_ACL_NOT_ALLOWED, 0, s, __LINE__, std::string(1, kind), std::to_string(choice));
    const int32_t library = s->control.lAccessListCode;
    const int32_t patron = s->patron.lAccessListCode;
    switch (kind) {
    // Kind '0' names an access list in the order. The name is copied to a buffer one byte longer,
    // because the field itself has no terminator.
    case '0': {
        char item[kItemWidth + 1] = {};
        std::memcpy(item, o + kAclItem, kItemWidth);
        int32_t code = 0;
        if (const APIRET rc = LLsGetACLCode(s, item, 0, &code); rc != 0) {
            *secondary = code;
            return Fail(kSource, rc, static_cast<ULONG>(code), s, __LINE__, kqz::ls::TextField(item, kItemWidth));
        }
        // Under choice 3 the named list must be the library's own and under choice 1 the patron's
        // own; under 0 and 2 any list whose name resolves is taken.
        if ((choice == 3 && code != library) || (choice == 1 && code != patron))
            return Fail(kSource, LS_RC_SI_ACL_NOT_ALLOWED, 0, s, __LINE__, kqz::ls::TextField(item, kItemWidth));
        *acl = code;
        return 0;
    }
    case '1': *acl = patron; return 0;
    case '3': *acl = library; return 0;
    // Also the kind used for an add that names none. Choice 3 gives the library's list; the other
    // choices that admit this kind (0, 1, 2 and 4) give the patron's.
    case '4': *acl = choice == 3 ? library : patron; return 0;
    // Reached by kind '5' alone, since the table lookup has turned away kinds that have no case
    // here.
    default: *acl = 0; return 0;
    }
}

// A class's default object server comes from the interface in a field of 8
// characters, where a server's name in the library may be longer (a public
// endpoint such as NET.OBJSYS). A name no server has is taken for the short
// name a server goes by itself, the part of its name after the last dot, when
// exactly one server goes by it; name then becomes that server's whole name.
// A name that stays unknown is answered as before.
void TakeServerOfShortName(LS_SESSION_DATA *s, char (&name)[kOsWidth + 1])
{
    const std::string shortName = kqz::ls::TextField(name, kOsWidth);
    int16_t code = 0;
    // A name that a server has as it stands wins, so the search by short name cannot redirect it
    // to another server.
    if (shortName.empty() || LdbSelectObjectServerCode(s, name, &code) == 0)
        return;
    char found[kOsWidth + 1] = {};
    int matches = 0;
    int16_t flags = 0;
    int32_t user = 0, port = 0;
    char row[kOsWidth + 1], sysid[9], txn[9], hlq[9], changed[27], conn[2], addr[65];
    // The second argument steers the row walk: 1 begins it, 2 gets the next row until a non-zero
    // return, 3 ends it. When the beginning fails, the name stays as it was and 3 is not called.
    if (LdbFetchObjectServerRow(s, 1, &code, row, sysid, txn, hlq, &user, changed, &flags, conn, &port, addr) != 0)
        return;
    while (LdbFetchObjectServerRow(s, 2, &code, row, sysid, txn, hlq, &user, changed, &flags, conn, &port, addr) == 0) {
        const std::string whole = kqz::ls::TextField(row, kOsWidth);
        // For NET.OBJSYS the last dot is at 3, so the text from 4 on, OBJSYS, is compared with the
        // short name. A server whose name has no dot is not counted here.
        const size_t dot = whole.rfind('.');
        if (dot != std::string::npos && whole.compare(dot + 1, std::string::npos, shortName) == 0) {
            ++matches;
            // Keeps the latest match; it is used only if the count ends at exactly 1. The copy
            // includes the terminating null.
            std::memcpy(found, row, sizeof found);
        }
    }
    (void)LdbFetchObjectServerRow(s, 3, &code, row, sysid, txn, hlq, &user, changed, &flags, conn, &port, addr);
    // With no match or with two or more the name is left alone, and the check in ResolveStorage
    // then judges the name as the order gave it.
    if (matches == 1)
        std::memcpy(name, found, sizeof name);
}

// The object server and collection of an add, or of a change over the current pair.
APIRET ResolveStorage(LS_SESSION_DATA *s, const uint8_t *o, bool add, int16_t *os, int16_t *coll, int32_t *secondary)
{
    // On a change, *os and *coll must already hold the class's current codes, because a missing
    // half is filled in from them.
    const bool osGiven = o[kOsFlag] == '1', collGiven = o[kCollFlag] == '1';
    char osName[kOsWidth + 1] = {}, collName[kCollWidth + 1] = {};
    std::memcpy(osName, o + kOsName, kOsWidth);
    std::memcpy(collName, o + kCollName, kCollWidth);
    LS_OBJSERV_CACHE *entry = nullptr;
    LS_OBJSERV_RESOLUTION res{};
    if (add && osGiven != collGiven)
        return Fail(kSource, LS_RC_DEF_STORAGE_FLAGS, 0, s, __LINE__);
    // With neither given, an add gets 0 for both and a change keeps the codes the caller has read.
    if (!osGiven && !collGiven) {
        if (add)
            *os = *coll = 0;
        return 0;
    }
    // Only a change gets this far with one of the two, as an add has been refused above. The
    // current codes are turned into names because the final check takes a pair of names.
    if (osGiven != collGiven) {
        // One of the two given: the other is the class's current one, by name.
        if (const APIRET rc = LLsChkObjSMSByCode(s, 0, *os, *coll, &entry, &res); rc != 0)
            return Fail(kSource, rc, 0, s, __LINE__, std::to_string(*os), std::to_string(*coll));
        if (!osGiven) {
            int16_t flags = 0;
            char sysid[9], txn[9], hlq[9];
            if (LdbSelectObjectServer3(s, *os, osName, sysid, txn, hlq, &flags) != 0)
                return Fail(kSource, LS_RC_CLASS_READ, 0, s, __LINE__, std::to_string(*os));
        } else {
            // The buffer still holds the bytes of the order's collection field. Clearing it first
            // leaves no tail of them behind a shorter name.
            std::memset(collName, 0, sizeof collName);
            std::memcpy(collName, res.szCollName, strnlen(res.szCollName, kCollWidth));
        }
    }
    // Applied only to a name from the order; a name read back by code is already the server's
    // whole name.
    if (osGiven)
        TakeServerOfShortName(s, osName);
    int32_t sql = 0;
    // The pair is checked together, so a new server with the old collection, or the reverse, is
    // refused if the two do not go together. The codes stored are those of the result, not those
    // passed in.
    const APIRET rc = LLsChkObjSMS(s, 0, '0', '0', osName, collName, nullptr, &sql, &entry, &res);
    if (rc != 0) {
        *secondary = sql;
        return Fail(kSource, rc, static_cast<ULONG>(sql), s, __LINE__, kqz::ls::TextField(osName, kOsWidth),
                    kqz::ls::TextField(collName, kCollWidth), add ? "NOT APPLICABLE" : "NO DEFAULTS");
    }
    *os = res.sObjServCode;
    *coll = res.sCollCode;
    return 0;
}

// The inherited attributes of a class (the parent's first, up to the root) and the
// class's own after them, each shown and updatable in the class's own view.
APIRET OwnViewAttrs(LS_SESSION_DATA *s, int16_t cls, const std::vector<AttrEntry> &own, std::vector<AttrEntry> &out)
{
    // The arrays have the library's limits as their sizes, and the attribute limit is passed to
    // the call so that it can report an overflow.
    int16_t ancestors[LLS_AVT_MAX_ANCESTORS], owners[LLS_AVT_MAX_INHERITED], minLens[LLS_AVT_MAX_INHERITED];
    LLS_GEN_ATTR inherited[LLS_AVT_MAX_INHERITED];
    int16_t ancestorCount = 0, count = 0;
    const int32_t rc = LLsGetInheritedAttrs(s, cls, LLS_AVT_MAX_INHERITED, ancestors, owners, inherited, minLens,
                                            &ancestorCount, &count);
    // Returns a bare reason code without reporting it; Build turns it into the reported failure.
    if (rc != 0)
        return rc == LLS_RC_AVT_CAPACITY ? LS_RC_CLASS_CAPACITY : LS_RC_AVT_ATTR_READ;
    out.clear();
    for (int16_t i = 0; i < count; ++i)
        out.push_back({inherited[i].sAttrId, LS_VIEW_ATTR_OWN_FLAGS});
    // The own attributes come from the caller's list and not from the database. With 3 inherited
    // and 2 own attributes the view gets 5 entries, the own ones at positions 4 and 5.
    for (const AttrEntry &e : own)
        out.push_back({e.attr, LS_VIEW_ATTR_OWN_FLAGS});
    return 0;
}

// The capacities of the generated module: own attributes, ancestors and the
// attributes they hold together.
APIRET Capacity(LS_SESSION_DATA *s, int16_t parent, std::size_t own)
{
    // Runs before the caller writes or drops anything for the new attribute list, so a definition
    // that is too large leaves no half-built table.
    if (own > static_cast<std::size_t>(def::kCapacity))
        return Fail(kSource, LS_RC_CLASS_CAPACITY, 0, s, __LINE__, std::to_string(own));
    if (parent == 0)
        return 0;
    std::vector<int16_t> ancestors;
    // The added 1 is the parent itself, which the list does not hold yet: a parent with 99
    // ancestors passes at 100, one with 100 is refused. A failure to read the ancestors is
    // answered with the same code.
    if (def::Ancestors(s, parent, ancestors) != 0 || ancestors.size() + 1 > static_cast<std::size_t>(def::kCapacity))
        return Fail(kSource, LS_RC_CLASS_CAPACITY, 0, s, __LINE__, std::to_string(parent));
    ancestors.insert(ancestors.begin(), parent);
    int total = 0;
    for (int16_t a : ancestors) {
        // Declared inside the loop so that it starts at 0 for each class; a call that leaves it
        // unset then adds nothing to the total.
        int16_t count = 0;
        const int32_t rc = LdbQueryClassAttrs(s, a, 0, &count, nullptr);
        // A return of 7570 is accepted like 0, and the walk goes on with the count at hand.
        if (rc != 0 && rc != 7570)
            return Fail(kSource, LS_RC_AVT_ATTR_READ, static_cast<ULONG>(rc), s, __LINE__, std::to_string(a));
        total += count;
    }
    // Own attributes are not part of this sum. A parent with 60 and a grandparent with 45 make 105
    // and are refused, however few the new class adds.
    if (total > def::kCapacity)
        return Fail(kSource, LS_RC_CLASS_CAPACITY, 0, s, __LINE__, std::to_string(total));
    return 0;
}

// Whether a class may lose its table: no subclasses, no items.
APIRET Removable(LS_SESSION_DATA *s, int16_t cls, int32_t *secondary)
{
    int32_t n = 0;
    int32_t sql = LdbSelectNumSubclasses(s, cls, &n);
    // A failed count is treated like a count above zero, so doubt keeps the table. The secondary
    // value tells them apart: 0 when there really are subclasses, the SQL code when the read
    // failed. The item count below works the same way.
    if (sql != 0 || n > 0) {
        *secondary = sql;
        return Fail(kSource, LS_RC_CLASS_HAS_SUBCLASS, static_cast<ULONG>(sql), s, __LINE__, std::to_string(cls));
    }
    sql = LdbSelectNumItemsInClass(s, cls, &n);
    if (sql != 0 || n > 0) {
        *secondary = sql;
        return Fail(kSource, LS_RC_CLASS_HAS_ITEMS, static_cast<ULONG>(sql), s, __LINE__, std::to_string(cls));
    }
    return 0;
}

// The class's table name qualified as the table list has every name.
APIRET Qualified(LS_SESSION_DATA *s, int16_t cls, std::string &out, APIRET code, int32_t *secondary)
{
    // Registration and unregistration both form the name here, so a delete looks for exactly the
    // text that the add stored.
    char qualifier[32] = {};
    const int32_t sql = LdbSelectQualifiedName(s, qualifier);
    if (sql != 0)
        return Db(s, code, sql, secondary, __LINE__, "QDTQDTABLES");
    // The qualifier is put directly before the name with no separator added: for class 12 the
    // result is the qualifier followed by AVT00012.
    out = std::string(qualifier) + def::Numbered("AVT", cls);
    return 0;
}

// The class's attribute rows, table, registration and own view (add, and a change of
// its attributes).
APIRET Build(LS_SESSION_DATA *s, int16_t cls, int16_t parent, const std::string &lang, const std::string &name,
             const std::vector<AttrEntry> &attrs, int32_t acl, int32_t *secondary, bool registerTable)
{
    // The steps build on one another: attribute rows, then the table, its registration, and last
    // the view that reads from the table. The first failure returns at once and nothing is undone
    // here.
    const std::string table = def::Numbered("AVT", cls);
    if (const APIRET rc = LLsInsertClassAttrs(s, cls, static_cast<uint16_t>(attrs.size()), attrs.data(), secondary))
        return rc;
    if (const APIRET rc = LLsCreateAVTTable(s, static_cast<uint16_t>(attrs.size()), attrs.data(), cls, table.c_str(),
                                            parent, secondary))
        return rc;
    // True for an add. A change drops and recreates the table under the same name without touching
    // its registration, so a second insert would repeat an existing entry.
    if (registerTable) {
        std::string qualified;
        if (const APIRET rc = Qualified(s, cls, qualified, LS_RC_CLASS_REGISTER, secondary))
            return rc;
        const int32_t sql = LdbInsertQDTableDef(s, nullptr, 1, "LBLS", qualified.c_str(), "NONE");
        if (sql != 0)
            return Db(s, LS_RC_CLASS_REGISTER, sql, secondary, __LINE__, qualified);
    }
    s->fBadDLL = 1;
    // The view also shows inherited attributes, so its list is longer than the table's whenever an
    // ancestor has attributes. The table itself holds only ITEMID and the class's own columns.
    std::vector<AttrEntry> viewAttrs;
    if (const APIRET rc = OwnViewAttrs(s, cls, attrs, viewAttrs))
        return Fail(kSource, rc, 0, s, __LINE__, std::to_string(cls));
    // The class number is passed as view number too: a class and its own view share one number,
    // which is why Add takes its number from the highest view.
    return LLsAddClassView(s, cls, cls, lang.c_str(), name.c_str(), static_cast<uint16_t>(viewAttrs.size()),
                           viewAttrs.data(), s->patron.lUserId, LS_VIEW_FLAGS_NEW, acl, s->patron.sSecurityDefault,
                           secondary);
}

// Drops the database views of every view of the class and forgets the views.
APIRET DropViews(LS_SESSION_DATA *s, int16_t cls, int32_t *secondary)
{
    // The numbers are collected and the walk is ended before the first drop, so the rows being
    // walked are not changed underneath it.
    std::vector<int16_t> views;
    if (LdbFetchViewsOfClass(s, 1, cls, nullptr) == 0) {
        int16_t v = 0;
        while (LdbFetchViewsOfClass(s, 2, cls, &v) == 0)
            views.push_back(v);
        (void)LdbFetchViewsOfClass(s, 3, cls, nullptr);
    }
    // Covers all views of the class, not just its own one. The caller drops the table after this,
    // when no view is built on it any more.
    for (int16_t v : views) {
        char name[19];
        if (const APIRET rc = LLsDropClassView(s, v, name, secondary))
            return rc;
        const int32_t sql = LdbDeleteViewAttrs(s, v);
        // No rows to delete is a normal outcome, for example for a view without attributes; other
        // codes stop the work. The two deletes below follow the same rule.
        if (sql != 0 && sql != kqz::sql::kNotFound)
            return Db(s, LS_RC_CLASS_VIEWS_DELETE, sql, secondary, __LINE__, std::to_string(v));
    }
    int32_t sql = LdbDeleteClassViewNames(s, def::kKeyView, cls);
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return Db(s, LS_RC_CLASS_VNAME_DELETE, sql, secondary, __LINE__, std::to_string(cls));
    sql = LdbDeleteClassViewDefs(s, cls);
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return Db(s, LS_RC_CLASS_VIEWS_DELETE, sql, secondary, __LINE__, std::to_string(cls));
    return 0;
}

// Settles the number, writes the class row, its name and the module request, then leaves the table
// and view to Build. The caller must hold the class and view tables, since the number is the
// highest one read plus one and a parallel add could otherwise get the same.
APIRET Add(LS_SESSION_DATA *s, int16_t parent, const std::string &lang, const std::string &name,
           const std::vector<AttrEntry> &attrs, int16_t os, int16_t coll, int16_t maxver, int32_t acl, void *reply,
           int32_t *secondary)
{
    int32_t sql = 0;
    // Parent 0 means a class without a parent and is not looked up.
    if (parent != 0 && (sql = LdbValidateClassID(s, parent)) != 0)
        return Db(s, LS_RC_CLASS_NO_PARENT, sql, secondary, __LINE__, std::to_string(parent));
    if (const APIRET rc = Capacity(s, parent, attrs.size()))
        return rc;
    int16_t highest = 0;
    sql = LdbSelectMaxViewID(s, &highest);
    // Stays 1 when no view exists yet: the maximum over no rows is null, which comes back as
    // kNullWithoutIndicator and is not an error here. With a highest view of 41 the new class is
    // 42.
    int16_t cls = 1;
    if (sql == 0 && highest >= 1)
        cls = static_cast<int16_t>(highest + 1);
    else if (sql != 0 && sql != kqz::sql::kNullWithoutIndicator)
        return Db(s, LS_RC_CLASS_MAX_READ, sql, secondary, __LINE__);
    // 32767 is the last number that fits. The sum above was made as an int and then narrowed, so
    // its result is of no use in this case and is discarded before anything is written with it.
    if (highest == INT16_MAX)
        return Fail(kSource, LS_RC_CLASS_NUMBER, 0, s, __LINE__, std::to_string(highest));
    // Set before the first insert, so the reply carries the number even when a later step fails.
    def::SetReplyNumber(reply, cls);
    const std::string table = def::Numbered("AVT", cls);
    sql = LdbInsertClassDefs(s, cls, parent, table.c_str(), table.c_str(), kNoModuleYet, 0, 0, 0, acl, os, coll, maxver,
                             0, s->patron.lPatronNumber);
    if (sql != 0)
        return Db(s, LS_RC_CLASS_INSERT, sql, secondary, __LINE__, std::to_string(cls));
    if (const int32_t kw = LLsAddKeywordInLangs(s, lang.c_str(), def::kKeyClass, cls, name.c_str()); kw != 0)
        return Db(s, LS_RC_CLASS_NAME_ADD, kw, secondary, __LINE__, name);
    char module[9] = {};
    LLsDeriveAVTDLLName(cls, 0, module);
    // Generation 0 with the status that requests a build; Change counts the generation up from
    // here.
    sql = LdbUpdateClassDLLInfo(s, 0, cls, 0, kRequested, 0, module);
    if (sql != 0)
        return Db(s, LS_RC_CLASS_BOOKKEEPING, sql, secondary, __LINE__, module);
    return Build(s, cls, parent, lang, name, attrs, acl, secondary, true);
}

// Has two parts: names and settings, which may change at any time, and the attributes, which need
// an empty class without subclasses and an idle module. The first part is written before the
// second is checked, so a refusal of the attributes comes after those updates have been made.
APIRET Change(LS_SESSION_DATA *s, int16_t cls, const std::string &lang, const std::string &name, char attrsChanged,
              const std::vector<AttrEntry> &attrs, int16_t os, int16_t coll, int16_t maxver, int32_t acl,
              int32_t *secondary)
{
    int32_t sql = 0;
    if (!name.empty()) {
        // The class and its own view carry the same number under two key classes, and both names
        // are updated. An empty name leaves both as they are.
        for (uint16_t keyClass : {def::kKeyClass, def::kKeyView})
            if ((sql = LdbUpdateNLSKeywords(s, static_cast<int16_t>(keyClass), lang.c_str(), cls, name.c_str())) != 0)
                return Db(s, LS_RC_CLASS_NAME_UPDATE, sql, secondary, __LINE__, name);
    }
    // All four settings are written each time. What the order did not mention is the current value
    // that LLsCheckDefIndexClassOrder read, so it is written back unchanged.
    sql = LdbUpdateClassInfo(s, cls, acl, os, coll, maxver, s->patron.lPatronNumber);
    if (sql != 0)
        return Db(s, LS_RC_CLASS_UPDATE, sql, secondary, __LINE__, std::to_string(cls));
    // A change of name or settings alone ends here, without a new module and without regard to the
    // module's status.
    if (attrsChanged != '1')
        return 0;
    // The table is dropped and made anew below, which would lose the rows of existing items and
    // break the foreign keys of subclasses.
    if (const APIRET rc = Removable(s, cls, secondary))
        return rc;
    int16_t parent = 0, gen = 0, status = 0;
    int32_t seccode = 0;
    char module[9] = {};
    if ((sql = LdbSelectParentClassID(s, cls, &parent)) != 0 ||
        (sql = LdbSelectClassDLLInfo(s, cls, &gen, &status, &seccode, module)) != 0)
        return Db(s, LS_RC_CLASS_READ, sql, secondary, __LINE__, std::to_string(cls));
    // A build is still outstanding or has not ended at 0. A further generation now would change
    // the class while that module is unsettled.
    if (status != 0)
        return Fail(kSource, LS_RC_CLASS_MODULE_BUSY, static_cast<ULONG>(status), s, __LINE__, std::to_string(cls));
    if (const APIRET rc = Capacity(s, parent, attrs.size()))
        return rc;
    // The module name is derived from class and generation, so the step from 3 to 4, say, asks for
    // a module apart from the one of the old attributes.
    gen = static_cast<int16_t>(gen + 1);
    LLsDeriveAVTDLLName(cls, gen, module);
    if ((sql = LdbUpdateClassDLLInfo(s, 0, cls, gen, kRequested, 0, module)) != 0)
        return Db(s, LS_RC_CLASS_UPDATE, sql, secondary, __LINE__, module);
    s->fBadDLL = 1;
    if (const APIRET rc = DropViews(s, cls, secondary))
        return rc;
    // Room for an 18-character name and its null; the name is needed only by the call itself.
    char table[19];
    if (const APIRET rc = LLsDropAVTTable(s, cls, table, secondary))
        return rc;
    // The old rows must go before Build inserts the new list, which numbers its positions from 1
    // again.
    sql = LdbDeleteClassAttrs(s, cls);
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return Db(s, LS_RC_CLASS_ATTR_DELETE, sql, secondary, __LINE__, std::to_string(cls));
    // The class's own name names its view again.
    std::string viewName = name;
    // DropViews has deleted the view's name, so an order without a name needs the class's stored
    // one, in the order's language. If none is stored in that language, the view gets an empty
    // name.
    if (viewName.empty()) {
        char text[def::kNameMax + 2] = {};
        if (LdbSelectNLSKeyword(s, lang.c_str(), def::kKeyClass, cls, text) == 0)
            viewName = text;
    }
    return Build(s, cls, parent, lang, viewName, attrs, acl, secondary, false);
}

// Takes down what Add and Build made: views, table, registration, names, attribute rows and
// finally the class row. The checks come first, so a refused class is left untouched.
APIRET Delete(LS_SESSION_DATA *s, int16_t cls, int32_t *secondary)
{
    int16_t gen = 0, status = 0;
    int32_t seccode = 0;
    char module[9] = {};
    int32_t sql = LdbSelectClassDLLInfo(s, cls, &gen, &status, &seccode, module);
    if (sql != 0)
        return Db(s, LS_RC_CLASS_READ, sql, secondary, __LINE__, std::to_string(cls));
    // As in Change, a class whose module is still being dealt with is refused.
    if (status != 0)
        return Fail(kSource, LS_RC_CLASS_MODULE_BUSY, static_cast<ULONG>(status), s, __LINE__, std::to_string(cls));
    if (const APIRET rc = Removable(s, cls, secondary))
        return rc;
    if (const APIRET rc = DropViews(s, cls, secondary))
        return rc;
    char table[19];
    if (const APIRET rc = LLsDropAVTTable(s, cls, table, secondary))
        return rc;
    std::string qualified;
    if (const APIRET rc = Qualified(s, cls, qualified, LS_RC_CLASS_UNREGISTER, secondary))
        return rc;
    // A missing registration, name or attribute row is accepted in this and the next two deletes,
    // so a class that lacks one of them can still be removed.
    sql = LdbDeleteQDTableDef(s, qualified.c_str());
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return Db(s, LS_RC_CLASS_UNREGISTER, sql, secondary, __LINE__, qualified);
    sql = LdbDeleteNLSKeyTypeByCode(s, def::kKeyClass, cls);
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return Db(s, LS_RC_CLASS_NAME_DELETE, sql, secondary, __LINE__, std::to_string(cls));
    sql = LdbDeleteClassAttrs(s, cls);
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return Db(s, LS_RC_CLASS_DELETE, sql, secondary, __LINE__, std::to_string(cls));
    // Here a missing row counts as a failure, unlike above. The row goes last because the earlier
    // steps still look the class up by its number, as LLsDropAVTTable does for the table name.
    if ((sql = LdbDeleteClassDef(s, cls)) != 0)
        return Db(s, LS_RC_CLASS_DELETE, sql, secondary, __LINE__, std::to_string(cls));
    s->fBadDLL = 1;
    return 0;
}

// The order's attribute list: each number a defined one's (positive), each flag 0 or 1.
APIRET CheckAttrs(LS_SESSION_DATA *s, const std::vector<AttrEntry> &attrs)
{
    for (const AttrEntry &e : attrs) {
        if (e.attr < 1)
            return Fail(kSource, LS_RC_ATTR_NUMBER, 0, s, __LINE__, std::to_string(e.attr));
        // The flag is stored with the attribute and decides between a nullable and a NOT NULL
        // column, so a 2, for example, is refused rather than read as one or the other.
        if (e.flags != 0 && e.flags != kNullableFlag)
            return Fail(kSource, LS_RC_ATTR_TYPE, 0, s, __LINE__, std::to_string(e.attr), std::to_string(e.flags));
    }
    return 0;
}

// The comma comes first because the statement already begins with the ITEMID column. Attribute 31
// of type 449 and length 32 adds ", ATTRIBUTE00031 VARCHAR (32)".
void AppendColumn(std::string &text, int16_t attr, const char *type)
{
    char column[16];
    LLsDeriveAttrColumnName(attr, column);
    text += ", ";
    text += column;
    text += " ";
    text += type;
}

} // namespace

extern "C" {

// The buffer needs 9 bytes: three letters, five digits and the null. Class 12 gives AVT00012. The
// cast to unsigned keeps a negative number within five digits, -1 giving 65535. A null buffer is
// returned as it is.
KQZAPI char *LLsDeriveAVTTableName(int16_t sNumber, char *pszBuffer)
{
    if (pszBuffer)
        std::snprintf(pszBuffer, 9, "AVT%.5u", static_cast<unsigned>(static_cast<uint16_t>(sNumber)));
    return pszBuffer;
}

// Works like LLsDeriveAVTTableName with a longer prefix: 9 letters, 5 digits and the null need 15
// bytes.
KQZAPI char *LLsDeriveAttrColumnName(int16_t sNumber, char *pszBuffer)
{
    if (pszBuffer)
        std::snprintf(pszBuffer, 15, "ATTRIBUTE%.5u", static_cast<unsigned>(static_cast<uint16_t>(sNumber)));
    return pszBuffer;
}

// The buffer must have LS_SQLTYPE_TEXT_SIZE bytes. Mind the argument order, scale before length.
// pfValid may be null, and then an unknown type shows only in the text.
KQZAPI char *LLsFormatSQLType(char *pszBuffer, int16_t sSqlType, int32_t lScale, int32_t lLength, int32_t *pfValid)
{
    if (!pszBuffer)
        return pszBuffer;
    // Clears the nullable bit so that one case serves both forms: 448 and 449 both reach VARCHAR,
    // and the bit is looked at again below for NOT NULL.
    const int16_t base = static_cast<int16_t>(sSqlType & ~kNullableBit);
    const auto length = static_cast<unsigned>(lLength), scale = static_cast<unsigned>(lScale);
    int valid = 1;
    switch (base) {
    case 384: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "DATE"); break;
    case 388: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "TIME"); break;
    case 392: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "TIMESTAMP"); break;
    case 448: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "VARCHAR (%u)", length); break;
    case 452: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "CHAR (%u)", length); break;
    case 480: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "FLOAT"); break;
    // Length is the precision and comes first in the text: length 9 and scale 2 give DECIMAL
    // (9,2).
    case 484: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "DECIMAL (%u,%u)", length, scale); break;
    case 496: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "INTEGER"); break;
    case 500: std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "SMALLINT"); break;
    default:
        std::snprintf(pszBuffer, LS_SQLTYPE_TEXT_SIZE, "INVALID FIELD TYPE");
        valid = 0;
        break;
    }
    // An even code means a required column: 448 with length 32 becomes "VARCHAR (32) NOT NULL",
    // 449 stays "VARCHAR (32)". The bound leaves one byte for the null, as strncat writes it after
    // the characters it appends.
    if (valid && (sSqlType & kNullableBit) == 0)
        std::strncat(pszBuffer, " NOT NULL", LS_SQLTYPE_TEXT_SIZE - std::strlen(pszBuffer) - 1);
    if (pfValid)
        *pfValid = valid;
    return pszBuffer;
}

// Stores the list in its given order. A count of 0 with a null list is valid and writes nothing.
// plSecondary is set only on failure, so the caller must start it at 0.
KQZAPI APIRET LLsInsertClassAttrs(LS_SESSION_DATA *pSession, int16_t sClassId, uint16_t usCount, const void *pAttrList,
                                  int32_t *plSecondary)
{
    if (!pSession || (usCount && !pAttrList) || !plSecondary)
        return ERROR_INVALID_PARAMETER;
    const auto *list = static_cast<const AttrEntry *>(pAttrList);
    for (uint16_t i = 0; i < usCount; ++i) {
        // Positions count from 1, so the first entry of the list gets 1.
        const int32_t sql =
            LdbInsertClassAttrs(pSession, sClassId, list[i].attr, static_cast<int16_t>(i + 1), list[i].flags);
        if (sql != 0)
            return Db(pSession, LS_RC_CLASS_ATTR_INSERT, sql, plSecondary, __LINE__, std::to_string(list[i].attr));
    }
    return 0;
}

// Builds one CREATE TABLE statement. Types and lengths come from the stored attribute definitions;
// the list supplies just the numbers and the nullable flags.
KQZAPI APIRET LLsCreateAVTTable(LS_SESSION_DATA *pSession, uint16_t usCount, const void *pAttrList, int16_t sClassId,
                                const char *pszTableName, int16_t sParentId, int32_t *plSecondary)
{
    if (!pSession || (usCount && !pAttrList) || !pszTableName || !plSecondary)
        return ERROR_INVALID_PARAMETER;
    *plSecondary = 0;
    if (usCount > def::kCapacity)
        return Fail(kSource, LS_RC_CLASS_CAPACITY, usCount, pSession, __LINE__, std::to_string(sClassId));
    const std::string table = kqz::ls::TextField(pszTableName, 18);
    // The name goes into the statement as text and cannot be a bound value, so anything but the
    // generated form is refused before the text is begun.
    if (!def::NumberedName(table, "AVT"))
        return Fail(kSource, LS_RC_AVT_NAME_READ, 0, pSession, __LINE__, std::to_string(sClassId));
    const auto *list = static_cast<const AttrEntry *>(pAttrList);
    std::string text = "CREATE TABLE " + table + " (ITEMID CHAR (16) NOT NULL";
    for (uint16_t i = 0; i < usCount; ++i) {
        int16_t type = 0;
        int32_t min = 0, max = 0;
        const int32_t sql = LdbSelectAttrDefs(pSession, list[i].attr, &type, &min, &max);
        if (sql != 0)
            return Db(pSession, LS_RC_AVT_ATTR_READ, sql, plSecondary, __LINE__, std::to_string(list[i].attr));
        // The flag can only add the nullable bit; a definition whose stored type is already odd
        // stays nullable with flag 0.
        if (list[i].flags & kNullableFlag)
            type = static_cast<int16_t>(type | kNullableBit);
        char typeText[LS_SQLTYPE_TEXT_SIZE];
        int32_t valid = 0;
        // The definition's minimum is passed as the scale and its maximum as the length: type 484
        // with minimum 2 and maximum 9 becomes DECIMAL (9,2) NOT NULL.
        LLsFormatSQLType(typeText, type, min, max, &valid);
        if (!valid)
            return Fail(kSource, LS_RC_ATTR_TYPE, static_cast<ULONG>(type), pSession, __LINE__,
                        std::to_string(list[i].attr));
        AppendColumn(text, list[i].attr, typeText);
    }
    text += ", PRIMARY KEY (ITEMID)";
    // A subclass row has the same ITEMID as its parent's row and goes with it when that is
    // deleted. For parent 5 the clause refers to AVT00005, which must exist by now.
    if (sParentId != 0)
        text += ", FOREIGN KEY (ITEMID) REFERENCES " + def::Numbered("AVT", sParentId) + " ON DELETE CASCADE";
    text += ")";
    const int32_t sql = LdbExecuteImmediate(text.c_str());
    if (sql != 0)
        return Db(pSession, LS_RC_AVT_STATEMENT, sql, plSecondary, __LINE__, table);
    return 0;
}

// Takes the name from the class's stored data, not from its number. pszName needs room for the
// checked name and its null; it stays empty if the name cannot be read or is refused, but is
// filled even when the drop itself fails.
KQZAPI APIRET LLsDropAVTTable(LS_SESSION_DATA *pSession, int16_t sClassId, char *pszName, int32_t *plSecondary)
{
    if (!pSession || !pszName || !plSecondary)
        return ERROR_INVALID_PARAMETER;
    *plSecondary = 0;
    pszName[0] = '\0';
    char stored[19] = {};
    const int32_t sql = LdbSelectClassTable(pSession, sClassId, stored);
    if (sql != 0)
        return Db(pSession, LS_RC_AVT_NAME_READ, sql, plSecondary, __LINE__, std::to_string(sClassId));
    const std::string table = kqz::ls::TextField(stored, 18);
    // Only a name of ours reaches the statement, whatever the row holds.
    if (!def::NumberedName(table, "AVT"))
        return Fail(kSource, LS_RC_AVT_NAME_READ, 0, pSession, __LINE__, std::to_string(sClassId));
    std::memcpy(pszName, table.c_str(), table.size() + 1);
    const int32_t rc = LdbExecuteImmediate(("DROP TABLE " + table).c_str());
    if (rc != 0)
        return Db(pSession, LS_RC_AVT_STATEMENT, rc, plSecondary, __LINE__, table);
    return 0;
}

// Turns the order's optional fields into the final values for LLsApplyDefIndexClassOrder and
// writes nothing to the database itself. For a delete the four results are left untouched, so the
// caller must have set them beforehand.
KQZAPI APIRET LLsCheckDefIndexClassOrder(LS_SESSION_DATA *pSession, const void *pOrder, int16_t *psObjServ,
                                         int16_t *psColl, int16_t *psMaxVersions, int32_t *plAclCode, void *pReply)
{
    if (!pSession || !pOrder || !psObjServ || !psColl || !psMaxVersions || !plAclCode || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    const char action = static_cast<char>(o[kAction]);
    const auto cls = static_cast<int16_t>(Get16(o + kClass));
    const auto parent = static_cast<int16_t>(Get16(o + kParent));
    int32_t secondary = 0;
    // Captures secondary by reference, and its argument is evaluated before its body runs, so the
    // code set by a failing Db or ResolveStorage call is already there when it is copied to the
    // reply.
    auto done = [&](APIRET rc) {
        kqz::ls::reply::SetSecondary(pReply, secondary);
        return rc;
    };
    if (action != LS_ACTION_ADD && action != LS_ACTION_CHANGE && action != LS_ACTION_DELETE)
        return done(Fail(kSource, LS_RC_DEF_ACTION, 0, s, __LINE__, std::string(1, action)));
    // An add must come with class 0, because Add chooses the number.
    if ((action == LS_ACTION_ADD && cls != 0) || cls < 0)
        return done(Fail(kSource, LS_RC_CLASS_NUMBER, 0, s, __LINE__, std::to_string(cls)));
    if (parent < 0)
        return done(Fail(kSource, LS_RC_CLASS_PARENT, 0, s, __LINE__, std::to_string(parent)));
    if (action == LS_ACTION_DELETE)
        return done(0);
    *psObjServ = *psColl = *psMaxVersions = 0;
    *plAclCode = 0;
    const bool add = action == LS_ACTION_ADD;
    // A change starts from the stored values, and the steps below replace those for which the
    // order has a flag.
    if (!add) {
        const int32_t sql = LdbSelectClassInfo(s, cls, psObjServ, psColl, psMaxVersions, plAclCode);
        if (sql != 0)
            return done(Db(s, LS_RC_CLASS_READ, sql, &secondary, __LINE__, std::to_string(cls)));
    }
    if (const APIRET rc = ResolveStorage(s, o, add, psObjServ, psColl, &secondary))
        return done(rc);
    // Without the flag an add has 0 versions and a change keeps its number.
    if (o[kVersionsFlag] == '1') {
        const auto versions = static_cast<int16_t>(Get16(o + kVersions));
        if (versions < 0)
            return done(Fail(kSource, LS_RC_CLASS_VERSIONS, 0, s, __LINE__, std::to_string(versions)));
        *psMaxVersions = versions;
    }
    if (add || o[kAclFlag] == '1') {
        // An add needs some access list, so without the flag it is treated as kind '4'. A change
        // gets here only with the flag set and uses the order's kind.
        const char kind = add && o[kAclFlag] != '1' ? '4' : static_cast<char>(o[kAclKind]);
        if (const APIRET rc = ResolveAcl(s, o, kind, plAclCode, &secondary))
            return done(rc);
    }
    return done(0);
}

// Expects the action to be checked already: whatever is neither an add nor a change is carried out
// as a delete.
KQZAPI APIRET LLsApplyDefIndexClassOrder(LS_SESSION_DATA *pSession, char chAction, int16_t sClassId,
                                         const char *pszLanguage, const char *pszName, int16_t sParentId,
                                         char chAttrsChanged, uint16_t usCount, const void *pAttrList, int16_t sObjServ,
                                         int16_t sColl, int16_t sMaxVersions, int32_t lAclCode, void *pReply)
{
    if (!pSession || !pszLanguage || !pszName || (usCount && !pAttrList) || !pReply)
        return ERROR_INVALID_PARAMETER;
    const auto *list = static_cast<const AttrEntry *>(pAttrList);
    const std::vector<AttrEntry> attrs(list, list + usCount);
    // Both texts are cut at their maximum width or at the first null, whichever comes first, so
    // longer input cannot go further than this.
    const std::string lang(pszLanguage, strnlen(pszLanguage, kLanguageWidth));
    const std::string name(pszName, strnlen(pszName, def::kNameMax));
    int32_t secondary = 0;
    APIRET rc = 0;
    // The list is checked only when it will be used, so a change of name or settings is not
    // refused over attribute entries it ignores.
    if (chAction != LS_ACTION_DELETE && (chAction == LS_ACTION_ADD || chAttrsChanged == '1'))
        rc = CheckAttrs(pSession, attrs);
    if (rc == 0) {
        if (chAction == LS_ACTION_ADD)
            rc = Add(pSession, sParentId, lang, name, attrs, sObjServ, sColl, sMaxVersions, lAclCode, pReply,
                     &secondary);
        else if (chAction == LS_ACTION_CHANGE)
            rc = Change(pSession, sClassId, lang, name, chAttrsChanged, attrs, sObjServ, sColl, sMaxVersions, lAclCode,
                        &secondary);
        else
            rc = Delete(pSession, sClassId, &secondary);
    }
    kqz::ls::reply::SetSecondary(pReply, secondary);
    return rc;
}

// Runs an order from list check to answer: hold the tables, check, apply, report. A refusal of the
// list or of a hold returns before the class is looked at.
KQZAPI APIRET LLsProcessDefIndexClassOrder(LS_SESSION_DATA *pSession, const void *pOrder, const void *pAttrList,
                                           const char *pszName, void *pReply)
{
    if (!pSession || !pOrder || !pszName || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    uint16_t count = 0;
    if (const APIRET refused = def::CheckListOrder(s, kSource, pOrder, pAttrList, kCount, kName, pReply, count))
        return refused;
    const auto *o = static_cast<const uint8_t *>(pOrder);
    // Taken one after the other in a fixed order, so two of these orders cannot each hold the
    // table the other waits for. Both are held before the check, so the values it reads and the
    // highest view number stay valid for other holders until the change is made.
    for (uint16_t table : {LS_TABLE_CLASSDEF, LS_TABLE_VIEWDEF})
        if (const APIRET held = kqz::ls::HoldTableForUnit(s, table, "Request"); held != 0)
            return kqz::ls::Answered(pReply, held);
    int16_t os = 0, coll = 0, maxver = 0;
    int32_t acl = 0;
    APIRET rc = LLsCheckDefIndexClassOrder(s, pOrder, &os, &coll, &maxver, &acl, pReply);
    if (rc == 0) {
        const std::string lang = Language(o);
        rc = LLsApplyDefIndexClassOrder(s, static_cast<char>(o[kAction]), static_cast<int16_t>(Get16(o + kClass)),
                                        lang.c_str(), pszName, static_cast<int16_t>(Get16(o + kParent)),
                                        static_cast<char>(o[kAttrsChanged]), count, pAttrList, os, coll, maxver, acl,
                                        pReply);
    }
    // An extra summary message with the reason code and the secondary value, on top of what the
    // failing step has reported itself.
    if (rc != 0)
        kqz::ls::ReportFrom(kSource, LS_RC_CLASS_REPORT, 2, static_cast<ULONG>(kqz::ls::reply::Secondary(pReply)), s,
                            __LINE__, std::to_string(rc));
    return kqz::ls::Answered(pReply, rc);
}

// Defines the attributes and classes of the samples table through the same functions as a client's
// order. It relies on the numbers being handed out as the table expects, so the library must not
// have other attributes or classes in the way. On failure plSecondary holds the number of the
// attribute or class concerned.
KQZAPI APIRET LLsDefineSystemClasses(LS_SESSION_DATA *pSession, const char *pszLanguage, int32_t lAclCode,
                                     int32_t *plSecondary)
{
    if (!pSession || !pszLanguage || !plSecondary)
        return ERROR_INVALID_PARAMETER;
    namespace samples = kqz::avtsamples;
    // One buffer serves all the calls; the number of the new attribute or class follows the
    // generic part and is read right after each success.
    uint8_t reply[LS_GENERIC_REPLY_LENGTH + sizeof(int16_t)] = {};
    auto number = [&] { return static_cast<int16_t>(Get16(reply + LS_GENERIC_REPLY_LENGTH)); };
    *plSecondary = 0;
    for (const samples::SampleClass &c : samples::kClasses) {
        std::vector<AttrEntry> attrs;
        for (int i = 0; i < c.count; ++i) {
            const samples::Attr &a = c.attrs[i];
            // The table has the nullable bit within the type, while a definition and a class entry
            // keep them apart: 449 becomes type 448 here and flag 1 in the list below.
            const auto type = static_cast<int16_t>(a.type & ~kNullableBit);
            const std::string name = "KQZ$A" + std::to_string(a.id);
            APIRET rc = LLsApplyDefAttributeOrder(pSession, LS_ACTION_ADD, 0, pszLanguage, name.c_str(), type, a.minLen,
                                                  a.maxLen, 0, reply);
            // The attribute was made but under another number. That is an error, because the class
            // list and the rest of the system refer to it by the number in the table.
            if (rc == 0 && number() != a.id)
                rc = LS_RC_ATTR_NUMBER;
            if (rc != 0) {
                *plSecondary = a.id;
                return rc;
            }
            attrs.push_back({a.id, static_cast<int16_t>(a.type & kNullableBit)});
        }
        // Class numbers start at 1 and the array at 0, so class 1 becomes KQZ$CC.
        const std::string name = std::string("KQZ$") + kSystemClassNames[c.classId - 1];
        APIRET rc =
            LLsApplyDefIndexClassOrder(pSession, LS_ACTION_ADD, 0, pszLanguage, name.c_str(), 0, '1',
                                       static_cast<uint16_t>(attrs.size()), attrs.data(), 0, 0, 0, lAclCode, reply);
        // Same test as for the attributes: a class that gets a different number stops the whole
        // run, and what was written before is not undone here.
        if (rc == 0 && number() != c.classId)
            rc = LS_RC_CLASS_NUMBER;
        if (rc != 0) {
            *plSecondary = c.classId;
            return rc;
        }
    }
    return 0;
}

} // extern "C"

namespace kqz::ls {

// Entry point for the order as received. The reply is two bytes longer than the generic one, for
// the number of a new class.
APIRET DefIndexClassHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const LS_ORDER_HEADER h = StartReply(order, static_cast<uint8_t *>(reply), LS_GENERIC_REPLY_LENGTH + 2,
                                         Wire(ReplyCode::kDefIndexClass), ppEnd);
    std::string name;
    std::vector<def::AttrEntry> attrs;
    // Reads name and list within the order's stated length and refuses an order whose parts do not
    // fit it, before any of them is used.
    if (!def::ReadDefOrder(static_cast<const uint8_t *>(order), h.ulLength, kCount, kName + def::kLengthWord, kName,
                           &name, attrs))
        return Answered(reply, Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength)));
    // The name and the list are local copies and stay alive until this call returns.
    return LLsProcessDefIndexClassOrder(s, order, attrs.data(), name.c_str(), reply);
}

} // namespace kqz::ls
