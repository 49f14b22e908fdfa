/*
 * Items (QDTITEMS) and the check-out row written with them. The functions
 * that pass several columns use one parameter order (not the column order):
 * item id, container, semantic type, owner, status, access-list code,
 * security, index class, created, changed, user time stamp, user flags, item
 * flags, item name (a 51-byte buffer).
 */
#include "kqzldb.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

constexpr std::size_t kId = 16;
constexpr std::size_t kTs = 26;
// Fifty bytes of name and the closing NUL that varying outputs get.
constexpr std::size_t kNameBuf = 51;

const StatementText kSelId("SELECT ITEMID FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kSelWip("SELECT WIPSTATUS FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kSelCont("SELECT CONTAINER FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kSelClass("SELECT INDXCLASCODE FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kSelClassCont("SELECT INDXCLASCODE, CONTAINER FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kSel1("SELECT CONTAINER, SEMTYPE, OWNERUSERID, ITEMNAME FROM QDTITEMS WHERE ITEMID = ?");
// The columns stand in the order of the output list in LdbSelectItems2. Several are smallints, so
// a swap on one side would still compile and mix up the values.
const StatementText kSel2("SELECT CONTAINER, SEMTYPE, OWNERUSERID, USERTS, USERFLAGS, ITEMNAME, SECURITY, ITEMFLAGS, "
                          "INDXCLASCODE, ACCESSLISTCODE FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kSelAll("SELECT CONTAINER, SEMTYPE, OWNERUSERID, WIPSTATUS, ACCESSLISTCODE, SECURITY, "
                            "INDXCLASCODE, CREATED, CHANGED, USERTS, USERFLAGS, ITEMFLAGS, ITEMNAME FROM QDTITEMS "
                            "WHERE ITEMID = ?");
const StatementText kSelByCont("SELECT ITEMID, CONTAINER FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kSelByName("SELECT ITEMID FROM QDTITEMS WHERE ITEMNAME = ?");
const StatementText kCountClass("SELECT COUNT(*) FROM QDTITEMS WHERE INDXCLASCODE = ?");
// Suspended items waiting for an item of the class also depend on it.
const StatementText kCountClass2("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE AWAITINGCLASSCODE = ?");
const StatementText kFetchByCont("SELECT ITEMID FROM QDTITEMS WHERE CONTAINER = ? ORDER BY ITEMID");
const StatementText kInsert("INSERT INTO QDTITEMS (ITEMID, CONTAINER, SEMTYPE, OWNERUSERID, WIPSTATUS, ACCESSLISTCODE, "
                            "SECURITY, INDXCLASCODE, CREATED, CHANGED, USERTS, USERFLAGS, ITEMFLAGS, ITEMNAME) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const StatementText kDelete("DELETE FROM QDTITEMS WHERE ITEMID = ?");
const StatementText kUpdUserTs("UPDATE QDTITEMS SET USERTS = ? WHERE ITEMID = ?");
const StatementText kUpdChanged("UPDATE QDTITEMS SET CHANGED = ? WHERE ITEMID = ?");
const StatementText kUpdWip("UPDATE QDTITEMS SET WIPSTATUS = ? WHERE ITEMID = ?");
// Neither this update nor kUpd2 sets CHANGED or WIPSTATUS; LdbUpdateItemsChanged and
// LdbUpdateItemsWIPStatus do that.
const StatementText kUpd1("UPDATE QDTITEMS SET CONTAINER = ?, SEMTYPE = ?, ACCESSLISTCODE = ?, ITEMNAME = ? "
                          "WHERE ITEMID = ?");
const StatementText kUpd2("UPDATE QDTITEMS SET CONTAINER = ?, SEMTYPE = ?, OWNERUSERID = ?, USERTS = ?, USERFLAGS = ?, "
                          "ITEMNAME = ?, SECURITY = ?, ITEMFLAGS = ?, INDXCLASCODE = ?, ACCESSLISTCODE = ? "
                          "WHERE ITEMID = ?");
const StatementText kUpdCont("UPDATE QDTITEMS SET CONTAINER = ? WHERE CONTAINER = ?");
const StatementText kInsCheckout("INSERT INTO QDTCHECKEDOUT (ITEMID, USERNAME, GROUPID, CREATED, EXPIRES) "
                                 "VALUES (?, ?, ?, CURRENT TIMESTAMP, ?)");
const StatementText kSelCheckout("SELECT USERNAME, GROUPID, CREATED, EXPIRES FROM QDTCHECKEDOUT WHERE ITEMID = ?");

} // namespace

extern "C" {

// An existence test: item is both the key and the output, so it must be a writable buffer of 16
// bytes. The return value gives the answer.
int32_t LdbSelectItemsItemID(LS_SESSION_DATA *, char *item)
{
    return SelectInto(kSelId, {Char(item, kId)}, {OChar(item, kId)});
}

// When no row matches, status is not written and only the return value tells; the other selects by
// item id leave their outputs alone in the same way.
int32_t LdbSelectItemsWIPStatus(LS_SESSION_DATA *, const char *item, int16_t *status)
{
    return SelectInto(kSelWip, {Char(item, kId)}, {OSmall(status)});
}

int32_t LdbSelectItemContainer(LS_SESSION_DATA *, const char *item, char *container)
{
    return SelectInto(kSelCont, {Char(item, kId)}, {OChar(container, kId)});
}

int32_t LdbSelectItemsIndexClass(LS_SESSION_DATA *, const char *item, int16_t *cls)
{
    return SelectInto(kSelClass, {Char(item, kId)}, {OSmall(cls)});
}

int32_t LdbSelectItemClassAndContainer(LS_SESSION_DATA *, const char *item, int16_t *cls, char *container)
{
    return SelectInto(kSelClassCont, {Char(item, kId)}, {OSmall(cls), OChar(container, kId)});
}

// The unnamed pointer is not used, and nothing is written through it.
int32_t LdbSelectItems1(LS_SESSION_DATA *, const char *item, char *container, int16_t *sem, int32_t *owner, void *,
                        char *name)
{
    return SelectInto(kSel1, {Char(item, kId)},
                      {OChar(container, kId), OSmall(sem), OInt(owner), OVarchar(name, kNameBuf)});
}

// This parameter order is its own: userts, uflags and name come before sec, and acl comes last. It
// follows the SELECT list, not the order of LdbSelectItems.
int32_t LdbSelectItems2(LS_SESSION_DATA *, const char *item, char *container, int16_t *sem, int32_t *owner,
                        char *userts, int16_t *uflags, char *name, int16_t *sec, int16_t *iflags, int16_t *cls,
                        int32_t *acl)
{
    return SelectInto(kSel2, {Char(item, kId)},
                      {OChar(container, kId), OSmall(sem), OInt(owner), OChar(userts, kTs), OSmall(uflags),
                       OVarchar(name, kNameBuf), OSmall(sec), OSmall(iflags), OSmall(cls), OInt(acl)});
}

int32_t LdbSelectItems(LS_SESSION_DATA *, const char *item, char *container, int16_t *sem, int32_t *owner,
                       int16_t *status, int32_t *acl, int16_t *sec, int16_t *cls, char *created, char *changed,
                       char *userts, int16_t *uflags, int16_t *iflags, char *name)
{
    return SelectInto(kSelAll, {Char(item, kId)},
                      {OChar(container, kId), OSmall(sem), OInt(owner), OSmall(status), OInt(acl), OSmall(sec),
                       OSmall(cls), OChar(created, kTs), OChar(changed, kTs), OChar(userts, kTs), OSmall(uflags),
                       OSmall(iflags), OVarchar(name, kNameBuf)});
}

// The key is an item id: folder is matched against ITEMID, not CONTAINER. The row found is the
// folder's own, and container receives what that folder itself lies in.
int32_t LdbSelectItemsByContainer(LS_SESSION_DATA *, const char *folder, char *item, char *container)
{
    return SelectInto(kSelByCont, {Char(folder, kId)}, {OChar(item, kId), OChar(container, kId)});
}

// Should several items bear the name, the more-than-one-row code comes back with item filled from
// one of them; without an ORDER BY it is not settled which.
int32_t LdbSelectItemByItemName(LS_SESSION_DATA *, const char *name, char *item)
{
    return SelectInto(kSelByName, {Varchar(name)}, {OChar(item, kId)});
}

int32_t LdbSelectNumItemsInClass(LS_SESSION_DATA *, int16_t cls, int32_t *count)
{
    // Zeroed first, so that a failing select does not leave an old number behind.
    if (count)
        *count = 0;
    int32_t rc = SelectInto(kCountClass, {Num(cls)}, {OInt(count)});
    // The suspended items are counted only when no item has the class, and their number replaces
    // the 0: 3 items and 2 suspended ones give 3, while 0 and 2 give 2. The result thus shows
    // whether the class is in use and is no total. With a null count this second select is
    // skipped.
    if (rc == 0 && count && *count == 0)
        rc = SelectInto(kCountClass2, {Num(cls)}, {OInt(count)});
    return rc;
}

// Each call gives the next item in id order, and 100 marks the end. The container counts only in
// the call that opens the cursor: another one passed in the middle of a walk does not restart it,
// so a walk should reach its end before the next begins.
int32_t LdbFetchItemByContainer(LS_SESSION_DATA *, const char *container, char *item)
{
    return SelfOpeningCursor(kFetchByCont, {Char(container, kId)}, {OChar(item, kId)});
}

// The two unnamed strings, in the places of the created and changed stamps, are ignored.
int32_t LdbInsertItems(LS_SESSION_DATA *, const char *item, const char *container, int16_t sem, int32_t owner,
                       int16_t status, int32_t acl, int16_t sec, int16_t cls, const char *, const char *,
                       const char *userts, int16_t uflags, int16_t iflags, const char *name)
{
    // Made and changed at the one stamp.
    const FreshStamp now;
    // One object is bound twice, because a second FreshStamp would draw a stamp of its own. It
    // also has to outlive the call, since Bound hands out a pointer into it.
    return Exec(kInsert,
                {Char(item, kId), Char(container, kId), Num(sem), Num(owner), Num(status), Num(acl), Num(sec), Num(cls),
                 now.Bound(), now.Bound(), Char(userts, kTs), Num(uflags), Num(iflags), Varchar(name)});
}

// The statement names the item row alone; descriptions, properties, names and links have their own
// deletes.
int32_t LdbDeleteItem(LS_SESSION_DATA *, const char *item)
{
    return Exec(kDelete, {Char(item, kId)});
}

int32_t LdbUpdateItemsUserTS(LS_SESSION_DATA *, const char *item, const char *userts)
{
    return Exec(kUpdUserTs, {Char(userts, kTs), Char(item, kId)});
}

// The stamp passed in is ignored; the value comes from the change clock.
int32_t LdbUpdateItemsChanged(LS_SESSION_DATA *, const char *item, const char *)
{
    return Exec(kUpdChanged, {FreshStamp().Bound(), Char(item, kId)});
}

int32_t LdbUpdateItemsWIPStatus(LS_SESSION_DATA *, const char *item, int16_t status)
{
    return Exec(kUpdWip, {Num(status), Char(item, kId)});
}

int32_t LdbUpdateItems1(LS_SESSION_DATA *, const char *item, const char *container, int16_t sem, int32_t acl,
                        const char *name)
{
    return Exec(kUpd1, {Char(container, kId), Num(sem), Num(acl), Varchar(name), Char(item, kId)});
}

// Ten columns are overwritten, so the caller must pass the present values of those it does not
// mean to change; a null text becomes empty text. The last argument is not used.
int32_t LdbUpdateItems2(LS_SESSION_DATA *, const char *item, const char *container, int16_t sem, int32_t owner,
                        const char *userts, int16_t uflags, const char *name, int16_t sec, int16_t iflags, int16_t cls,
                        int32_t acl, const char *)
{
    return Exec(kUpd2, {Char(container, kId), Num(sem), Num(owner), Char(userts, kTs), Num(uflags), Varchar(name),
                        Num(sec), Num(iflags), Num(cls), Num(acl), Char(item, kId)});
}

// Moves all the items of oldc to newc in one statement. The list runs newc, oldc, the reverse of
// the parameters, because the SET mark comes first.
int32_t LdbUpdateItemsContainer(LS_SESSION_DATA *, const char *oldc, const char *newc)
{
    return Exec(kUpdCont, {Char(newc, kId), Char(oldc, kId)});
}

int32_t LdbInsertCheckedout(LS_SESSION_DATA *, char refflag, const char *item, const char *user, const char *group,
                            const char *expires)
{
    // The flag is the character '1', not the number. The refresh runs first, and here not-found is
    // returned as well, unlike in TouchFirst: an item that does not exist gets no check-out row
    // when the flag is set.
    if (refflag == '1') {
        int32_t rc = Exec(kUpdChanged, {FreshStamp().Bound(), Char(item, kId)});
        if (rc != 0)
            return rc;
    }
    // The 26 given for user is the width of a name, separate from kTs though equal to it;
    // LdbSelectCheckedout reads the name back at the same width.
    return Exec(kInsCheckout, {Char(item, kId), Char(user, 26), Char(group, kId), Char(expires, kTs)});
}

// EXPIRES is handed back but not tested: a row past its time is returned like any other.
int32_t LdbSelectCheckedout(LS_SESSION_DATA *, const char *item, char *user, char *group, char *created, char *expires)
{
    return SelectInto(kSelCheckout, {Char(item, kId)},
                      {OChar(user, 26), OChar(group, kId), OChar(created, kTs), OChar(expires, kTs)});
}

} // extern "C"
