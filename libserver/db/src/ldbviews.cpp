/*
 * View definitions (QDTVIEWDEFS) and their attributes (QDTVIEWATTRS). The view
 * cursor gives one row per attribute of each view, the rows of a view
 * together, so a reader starts a new view whenever the view id changes.
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

#include <cstring>

using namespace kqz::ldb;

namespace {

// One more than the 18 characters that the insert binds for a view name, for the terminating null.
// Callers of the functions that read a name must pass a buffer of at least this size.
constexpr std::size_t kViewNameBuf = 19;

// The seven markers take their values in the order of the list in LdbInsertViewDefs. The other
// columns start fixed: zero numbers, blank DLL names, and a change stamp set by the database.
const StatementText kInsView("INSERT INTO QDTVIEWDEFS (VIEWID, CLASSID, VIEWNAME, ACCESSLISTCODE, VIEWFLAGS, "
                             "OWNERUSERID, SECURITY, VIEWDATA, CHANGED, DLLNAME, PREVDLLNAME, DLLSTATUS, "
                             "SECONDARYCODE, DLLGENERATION) VALUES (?, ?, ?, ?, ?, ?, ?, 0, CURRENT TIMESTAMP, ' ', "
                             "' ', 0, 0, 0)");
const StatementText kViewName("SELECT VIEWNAME FROM QDTVIEWDEFS WHERE VIEWID = ?");
// On an empty table MAX still gives one row, holding a null, rather than no row.
const StatementText kMaxView("SELECT MAX(VIEWID) FROM QDTVIEWDEFS");
const StatementText kViewClass("SELECT CLASSID FROM QDTVIEWDEFS WHERE VIEWID = ?");
// The marker is a lower bound, not a match: with views 3, 5 and 9, a value of 5 gives the rows of
// 5 and then those of 9. The joins are inner, so a view without attributes gives no row at all.
// The column order is fixed by the output lists of both fetch functions below; a change here must
// be made in both.
#define KQZ_VIEW_CURSOR                                                                                      \
    "SELECT V.VIEWID, V.CLASSID, V.VIEWNAME, V.VIEWFLAGS, V.VIEWDATA, V.CHANGED, V.DLLNAME, V.PREVDLLNAME, " \
    "V.DLLSTATUS, V.SECONDARYCODE, V.DLLGENERATION, V.SECURITY, V.OWNERUSERID, V.ACCESSLISTCODE, "           \
    "A.SEQUENCENUM, A.ATTRIBUTEID, A.VIEWATTRFLAGS, D.SQLTYPE, D.MINIMUMSIZE, D.MAXIMUMSIZE "                \
    "FROM QDTVIEWDEFS V JOIN QDTVIEWATTRS A ON A.VIEWID = V.VIEWID JOIN QDTATTRDEFS D "                      \
    "ON D.ATTRIBUTEID = A.ATTRIBUTEID WHERE V.VIEWID >= ? ORDER BY V.VIEWID, A.SEQUENCENUM"
// Two cursors over the same rows, each with its own state.
const StatementText kViewCursor(KQZ_VIEW_CURSOR);
const StatementText kViewCursorNls(KQZ_VIEW_CURSOR);
const StatementText kViewAttrCursor("SELECT A.SEQUENCENUM, A.ATTRIBUTEID, A.VIEWATTRFLAGS, D.SQLTYPE, D.MINIMUMSIZE, "
                                    "D.MAXIMUMSIZE FROM QDTVIEWATTRS A JOIN QDTATTRDEFS D "
                                    "ON D.ATTRIBUTEID = A.ATTRIBUTEID WHERE A.VIEWID = ? ORDER BY A.SEQUENCENUM");
// Here the view flags come last, while kViewAttrCursor has them before the type, so the output
// lists of the two statements cannot be exchanged.
const StatementText kQueryViewAttrs("SELECT A.ATTRIBUTEID, D.SQLTYPE, D.MINIMUMSIZE, D.MAXIMUMSIZE, A.VIEWATTRFLAGS "
                                    "FROM QDTVIEWATTRS A JOIN QDTATTRDEFS D ON D.ATTRIBUTEID = A.ATTRIBUTEID "
                                    "WHERE A.VIEWID = ? ORDER BY A.SEQUENCENUM");
const StatementText kDelView("DELETE FROM QDTVIEWDEFS WHERE VIEWID = ?");
const StatementText kInsViewAttr("INSERT INTO QDTVIEWATTRS (VIEWID, ATTRIBUTEID, SEQUENCENUM, VIEWATTRFLAGS) "
                                 "VALUES (?, ?, ?, ?)");
const StatementText kDelViewAttrs("DELETE FROM QDTVIEWATTRS WHERE VIEWID = ?");

constexpr int32_t kNoViewAttributes = 7571;
// The five fields filled in LdbQueryViewAttrs take 2 + 2 + 4 + 4 + 2 = 14 bytes only when packed.
// With 4-byte alignment the size would be a multiple of 4, such as 16, and the build stops here.
static_assert(sizeof(LS_VIEWATTR_ENTRY) == 14, "a view attribute entry is 14 bytes");

} // namespace

extern "C" {

int32_t LdbInsertViewDefs(LS_SESSION_DATA *, int16_t view, int16_t cls, const char *name, int32_t acl, int16_t flags,
                          int32_t owner, int16_t sec)
{
    // Writes to the view tables pass their result through Stale with LS_TABLE_VIEWDEF. A new write
    // needs the same, because LdbSelectViewClassID and LdbQueryViewAttrs ask memory before the
    // database.
    return Stale(Exec(kInsView, {Num(view), Num(cls), Char(name, 18), Num(acl), Num(flags), Num(owner), Num(sec)}),
                 {LS_TABLE_VIEWDEF});
}

int32_t LdbSelectViewDBMSViewName(LS_SESSION_DATA *, int16_t view, char *name)
{
    return SelectInto(kViewName, {Num(view)}, {OVarchar(name, kViewNameBuf)});
}

int32_t LdbSelectMaxViewID(LS_SESSION_DATA *, int16_t *max)
{
    return SelectInto(kMaxView, {}, {OSmall(max)});
}

int32_t LdbSelectViewClassID(LS_SESSION_DATA *s, int16_t view, int16_t *cls)
{
    // Only the class is wanted, so the other outputs are null. Any result but 0 leads to the
    // database query.
    if (LLiSelectViewDef(s, view, cls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0)
        return 0;
    return SelectInto(kViewClass, {Num(view)}, {OSmall(cls)});
}

// Gives the same columns as LdbFetchViewDefsRow through a separate cursor, so a walk with one does
// not move the other. The unnamed string and pointer parameters have no effect.
int32_t LdbFetchViewDefsRowWithNLSInfo(LS_SESSION_DATA *, int16_t mode, const char *, int16_t low, int16_t *view,
                                       int16_t *cls, char *name, int16_t *flags, int32_t *data, char *changed,
                                       char *dll, char *prevdll, int16_t *dllstatus, int32_t *seccode, int16_t *gen,
                                       int16_t *sec, int32_t *owner, int32_t *acl, void *, int16_t *seq, int16_t *attr,
                                       int16_t *aflags, int16_t *type, int32_t *min, int32_t *max, void *)
{
    return ActionSelfOpeningCursor(kViewCursorNls, mode, {Num(low)},
                                   {OSmall(view),  OSmall(cls),       OVarchar(name, kViewNameBuf),
                                    OSmall(flags), OInt(data),        OChar(changed, 26),
                                    OChar(dll, 8), OChar(prevdll, 8), OSmall(dllstatus),
                                    OInt(seccode), OSmall(gen),       OSmall(sec),
                                    OInt(owner),   OInt(acl),         OSmall(seq),
                                    OSmall(attr),  OSmall(aflags),    OSmall(type),
                                    OInt(min),     OInt(max)},
                                   true);
}

int32_t LdbFetchViewDefsRow(LS_SESSION_DATA *, int16_t mode, int16_t low, int16_t *view, int16_t *cls, char *name,
                            int16_t *flags, int32_t *data, char *changed, char *dll, char *prevdll, int16_t *dllstatus,
                            int32_t *seccode, int16_t *gen, int16_t *sec, int32_t *owner, int32_t *acl, int16_t *seq,
                            int16_t *attr, int16_t *aflags, int16_t *type, int32_t *min, int32_t *max)
{
    return ActionSelfOpeningCursor(kViewCursor, mode, {Num(low)},
                                   {OSmall(view),  OSmall(cls),       OVarchar(name, kViewNameBuf),
                                    OSmall(flags), OInt(data),        OChar(changed, 26),
                                    OChar(dll, 8), OChar(prevdll, 8), OSmall(dllstatus),
                                    OInt(seccode), OSmall(gen),       OSmall(sec),
                                    OInt(owner),   OInt(acl),         OSmall(seq),
                                    OSmall(attr),  OSmall(aflags),    OSmall(type),
                                    OInt(min),     OInt(max)},
                                   true);
}

// Gives one attribute per fetch, in sequence order, and reads the database without trying memory
// first.
int32_t LdbFetchViewAttrDef(LS_SESSION_DATA *, int16_t mode, int16_t view, int16_t *seq, int16_t *attr, int16_t *aflags,
                            int16_t *type, int32_t *min, int32_t *max)
{
    return ActionCursor(kViewAttrCursor, mode, {Num(view)},
                        {OSmall(seq), OSmall(attr), OSmall(aflags), OSmall(type), OInt(min), OInt(max)});
}

// The count is every attribute of the view, from memory as from the database.
int32_t LdbQueryViewAttrs(LS_SESSION_DATA *s, int16_t view, int16_t capacity, int16_t *count,
                          LS_VIEWATTR_ENTRY *entries)
{
    if (LLiQueryViewAttrs(s, view, capacity, count, entries) == 0)
        return 0;
    kqz::sql::Query q(kQueryViewAttrs);
    // Bind and Open must start from a closed cursor, whatever an earlier run left behind.
    q.Close();
    Bind(q, {Num(view)});
    int32_t rc = q.Open();
    if (rc != 0)
        return rc;
    int n = 0;
    while (q.Fetch() == 0) {
        // Rows beyond the capacity are counted but not stored. With 5 attributes and room for 3,
        // entries 0 to 2 are filled, the count is 5 and the result is 0, so a caller must compare
        // the count with its capacity. Null entries give the count alone.
        if (n < capacity && entries) {
            LS_VIEWATTR_ENTRY e{};
            // In a packed entry a 32-bit field can lie at an unaligned address, so the columns are
            // read into plain locals and then assigned.
            int16_t id = 0, type = 0, flags = 0;
            int32_t min = 0, max = 0;
            CopyOut(q, {OSmall(&id), OSmall(&type), OInt(&min), OInt(&max), OSmall(&flags)});
            e.sAttrId = id;
            e.sSqlType = type;
            e.lMinSize = min;
            e.lMaxSize = max;
            e.sViewFlags = flags;
            entries[n] = e;
        }
        ++n;
    }
    q.Close();
    if (count)
        *count = static_cast<int16_t>(n);
    // A view that does not exist and one that has no attributes both end here with 7571, after a
    // count of 0 has been stored.
    return n > 0 ? 0 : kNoViewAttributes;
}

// The statement names QDTVIEWDEFS only; attribute rows are the business of LdbDeleteViewAttrs. Any
// that stay behind drop out of the view cursors through the join, but the two attribute queries
// still find them, as they do not look at QDTVIEWDEFS.
int32_t LdbDeleteViewDef(LS_SESSION_DATA *, int16_t view)
{
    return Stale(Exec(kDelView, {Num(view)}), {LS_TABLE_VIEWDEF, LS_TABLE_STATQRYS});
}

// The attribute id comes before the sequence number, the reverse of the fetch functions. Both are
// 16-bit, so the compiler accepts them swapped.
int32_t LdbInsertViewAttrs(LS_SESSION_DATA *, int16_t view, int16_t attr, int16_t seq, int16_t flags)
{
    return Stale(Exec(kInsViewAttr, {Num(view), Num(attr), Num(seq), Num(flags)}), {LS_TABLE_VIEWDEF});
}

// Removes every attribute of the view at once. Until new ones are inserted, the view cursors skip
// the view even though its definition row remains.
int32_t LdbDeleteViewAttrs(LS_SESSION_DATA *, int16_t view)
{
    return Stale(Exec(kDelViewAttrs, {Num(view)}), {LS_TABLE_VIEWDEF, LS_TABLE_STATQRYS});
}

} // extern "C"
