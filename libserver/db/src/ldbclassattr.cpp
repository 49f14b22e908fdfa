/*
 * The attributes of index classes (QDTCLASSATTRS), the class and access list
 * an item carries, and the membership checks between classes, views and
 * attributes. Listing a class's attributes asks the in-memory class table
 * first and reads the database only when the table cannot answer; the count
 * it gives is always every attribute of the class, so a caller with too
 * small an array learns that it missed some instead of dropping them.
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

constexpr int kOpen = 1;
constexpr int kFetch = 2;
constexpr int kClose = 3;
// The class-attribute list read from the database came up empty.
constexpr int32_t kNoClassAttrs = 7570;

const StatementText kInsClassAttr("INSERT INTO QDTCLASSATTRS (CLASSID, ATTRIBUTEID, SEQUENCENUM, ATTRFLAGS) "
                                  "VALUES (?, ?, ?, ?)");
const StatementText kDelClassAttrs("DELETE FROM QDTCLASSATTRS WHERE CLASSID = ?");
const StatementText kSelClassAttr("SELECT ATTRFLAGS FROM QDTCLASSATTRS WHERE CLASSID = ? AND ATTRIBUTEID = ?");
const StatementText kClassAttrIds("SELECT ATTRIBUTEID FROM QDTCLASSATTRS WHERE CLASSID = ? ORDER BY SEQUENCENUM");
#define KQZ_CLASS_ATTR_DEFS                                                                         \
    "SELECT A.SEQUENCENUM, A.ATTRIBUTEID, A.ATTRFLAGS, D.SQLTYPE, D.MINIMUMSIZE, D.MAXIMUMSIZE "    \
    "FROM QDTCLASSATTRS A JOIN QDTATTRDEFS D ON D.ATTRIBUTEID = A.ATTRIBUTEID WHERE A.CLASSID = ? " \
    "ORDER BY A.SEQUENCENUM"
// The listing has its own cursor, so that it can run while a caller's scan is open.
const StatementText kClassAttrDefs(KQZ_CLASS_ATTR_DEFS);
const StatementText kClassAttrDefsList(KQZ_CLASS_ATTR_DEFS);
const StatementText kItemClassInfo("SELECT INDXCLASCODE, ACCESSLISTCODE FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kItemAcl("SELECT ACCESSLISTCODE FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kUpdItemClass("UPDATE QDTITEMS SET INDXCLASCODE = ?, ACCESSLISTCODE = ?, CHANGED = ? "
                                  "WHERE ITEMID = ?");
const StatementText kUpdItemClassNow("UPDATE QDTITEMS SET INDXCLASCODE = ?, ACCESSLISTCODE = ?, "
                                     "CHANGED = CURRENT TIMESTAMP WHERE ITEMID = ?");
const StatementText kViewClass("SELECT CLASSID FROM QDTVIEWDEFS WHERE VIEWID = ?");
const StatementText kAttrInView("SELECT VIEWATTRFLAGS FROM QDTVIEWATTRS WHERE VIEWID = ? AND ATTRIBUTEID = ?");
const StatementText kClassAcl("SELECT DFLTACCLISTCODE FROM QDTCLASSDEFS WHERE CLASSID = ?");
// Class 0 is its own parent: it is nobody's subclass.
const StatementText kSubclasses("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE PARENTCLASSID = ? AND CLASSID <> ?");
const StatementText kViewsOfClass("SELECT VIEWID FROM QDTVIEWDEFS WHERE CLASSID = ? ORDER BY VIEWID");
const StatementText kKeyword("SELECT KEYWORDSTRING FROM QDTNLSKEYWORDS "
                             "WHERE LANGUAGECODE = ? AND KEYWORDCLASSFI = ? AND KEYWORDCODE = ?");
constexpr std::size_t kLanguageWidth = 3;
constexpr std::size_t kKeywordBuffer = 33;

constexpr std::size_t kItemIdWidth = 16;
constexpr std::size_t kTimestampWidth = 26;

} // namespace

extern "C" {

int32_t LdbInsertClassAttrs(LS_SESSION_DATA *, int16_t cls, int16_t attr, int16_t seq, int16_t flags)
{
    return Stale(Exec(kInsClassAttr, {Num(cls), Num(attr), Num(seq), Num(flags)}), {LS_TABLE_CLASSDEF});
}

int32_t LdbDeleteClassAttrs(LS_SESSION_DATA *, int16_t cls)
{
    return Stale(Exec(kDelClassAttrs, {Num(cls)}), {LS_TABLE_CLASSDEF});
}

int32_t LdbSelectClassAttr(LS_SESSION_DATA *, int16_t cls, int16_t attr)
{
    int16_t flags = 0;
    return SelectInto(kSelClassAttr, {Num(cls), Num(attr)}, {OSmall(&flags)});
}

int32_t LdbFetchClassAttr(LS_SESSION_DATA *, char action, int16_t cls, int16_t *attr)
{
    return ActionCursor(kClassAttrIds, action, {Num(cls)}, {OSmall(attr)});
}

int32_t LdbFetchClassAttrDef(LS_SESSION_DATA *, char action, int16_t cls, int16_t *first, int16_t *attr, int16_t *flags,
                             int16_t *type, int32_t *min, int32_t *max)
{
    return ActionCursor(kClassAttrDefs, action, {Num(cls)},
                        {OSmall(first), OSmall(attr), OSmall(flags), OSmall(type), OInt(min), OInt(max)});
}

int32_t LdbQueryClassAttrs(LS_SESSION_DATA *s, int16_t cls, int16_t capacity, int16_t *count,
                           LS_CLASSATTR_ENTRY *entries)
{
    if (!count)
        return kNoClassAttrs;
    *count = 0;
    if (LLiQueryClassAttrs(s, cls, capacity, count, entries) == 0)
        return 0;
    *count = 0;
    int32_t rc = ActionCursor(kClassAttrDefsList, kOpen, {Num(cls)}, {});
    if (rc != 0)
        return rc;
    int16_t n = 0;
    for (;;) {
        int16_t seq = 0, attr = 0, flags = 0, type = 0;
        int32_t min = 0, max = 0;
        rc = ActionCursor(kClassAttrDefsList, kFetch, {},
                          {OSmall(&seq), OSmall(&attr), OSmall(&flags), OSmall(&type), OInt(&min), OInt(&max)});
        if (rc != 0)
            break;
        if (entries && n < capacity)
            entries[n] = LS_CLASSATTR_ENTRY{attr, type, min, max, flags};
        if (n < INT16_MAX)
            ++n;
    }
    *count = n;
    (void)ActionCursor(kClassAttrDefsList, kClose, {}, {});
    return n > 0 ? 0 : kNoClassAttrs;
}

int32_t LdbSelectItemsClassInfo(LS_SESSION_DATA *, const char *item, int16_t *cls, int32_t *acl)
{
    int16_t c = 0;
    int32_t a = 0;
    const int32_t rc = SelectInto(kItemClassInfo, {Char(item, kItemIdWidth)}, {OSmall(&c), OInt(&a)});
    if (rc == 0) {
        if (cls)
            *cls = c;
        if (acl)
            *acl = a;
    }
    return rc;
}

int32_t LdbGetACLcode(LS_SESSION_DATA *, const char *item, int32_t *acl)
{
    int32_t a = 0;
    const int32_t rc = SelectInto(kItemAcl, {Char(item, kItemIdWidth)}, {OInt(&a)});
    if (rc == 0 && acl)
        *acl = a;
    return rc;
}

int32_t LdbUpdateItemsClassInfo(LS_SESSION_DATA *, const char *item, int16_t cls, int32_t acl, const char *stamp)
{
    if (!stamp || !*stamp)
        return Exec(kUpdItemClassNow, {Num(cls), Num(acl), Char(item, kItemIdWidth)});
    return Exec(kUpdItemClass, {Num(cls), Num(acl), Char(stamp, kTimestampWidth), Char(item, kItemIdWidth)});
}

int32_t LdbValidateViewInClass(LS_SESSION_DATA *, int16_t cls, int16_t view)
{
    int16_t owner = 0;
    const int32_t rc = SelectInto(kViewClass, {Num(view)}, {OSmall(&owner)});
    if (rc == 0 && owner != cls)
        return kqz::sql::kNotFound;
    return rc;
}

int32_t LdbValidateAttrInView(LS_SESSION_DATA *, int16_t view, int16_t attr, int16_t *flags)
{
    return SelectInto(kAttrInView, {Num(view), Num(attr)}, {OSmall(flags)});
}

// Both rows from the catalogue tables in memory where they hold them, as the
// other view and class lookups read them.
int32_t LdbClassFromView(LS_SESSION_DATA *s, int16_t view, int16_t *cls, int32_t *acl)
{
    int16_t c = 0;
    int32_t rc = LLiSelectViewDef(s, view, &c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0
                     ? 0
                     : SelectInto(kViewClass, {Num(view)}, {OSmall(&c)});
    if (rc != 0)
        return rc;
    if (cls)
        *cls = c;
    int32_t a = 0;
    rc = LLiSelectClassDef(s, c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &a,
                           nullptr, nullptr) == 0
             ? 0
             : SelectInto(kClassAcl, {Num(c)}, {OInt(&a)});
    if (rc == 0 && acl)
        *acl = a;
    return rc;
}

int32_t LdbSelectNumSubclasses(LS_SESSION_DATA *, int16_t cls, int32_t *count)
{
    return SelectInto(kSubclasses, {Num(cls), Num(cls)}, {OInt(count)});
}

int32_t LdbFetchViewsOfClass(LS_SESSION_DATA *, char action, int16_t cls, int16_t *view)
{
    return ActionCursor(kViewsOfClass, action, {Num(cls)}, {OSmall(view)});
}

int32_t LdbSelectNLSKeyword(LS_SESSION_DATA *, const char *lang, int16_t keyClass, int16_t code, char *text)
{
    return SelectInto(kKeyword, {Char(lang, kLanguageWidth), Num(keyClass), Num(code)},
                      {OVarchar(text, kKeywordBuffer)});
}

} // extern "C"
