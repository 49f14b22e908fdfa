// What the session operations share among themselves and export to nobody.
#ifndef KQZ_FIPINT_H
#define KQZ_FIPINT_H

#include "kqzfmcache.h"
#include "kqzfmsess.h"

#include "kqzlc.h"

#include <cstddef>

struct ATTRVALUELIST;

namespace kqz::fip {

inline constexpr const char *kComponent = "KQZFM";
inline constexpr const char *kSourceLogon = "FI\\FIPLOGN2";
inline constexpr const char *kSourceLogoff = "FI\\FIPLOGF2";
inline constexpr const char *kSourceCache = "FI\\FIPCACHE";

// A class entry that kept no view (the insert: the entry's index).
inline constexpr USHORT kRcClassWithoutView = 8181;

// Files a problem report (severity 1, the code as insert) and answers usMsg.
USHORT Report(USHORT usMsg, ULONG ulLine, ULONG ulCode, const char *pszSource = kSourceCache);

// One line of the process trace of the client interface, when it is on.
void Trace(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));

// ---- the session check-out list, as logon and logoff use it ------------------
//
// The list and its entries belong to the check-out list of the session. Until
// that is linked in, a session keeps no list: logon reads the permanent
// check-outs of the user without listing them, and logoff finds nothing held.

// Adds usCount free entries. 0 or 5001.
USHORT CheckoutAddFreeEntries(QX3SESSION *s, USHORT usCount);
// Lists an item the user has checked out for good. 0 or 5001.
USHORT CheckoutAddPermanent(QX3SESSION *s, const char *pszItemId);
// Adds a check-in order for every item held by an open reference (items
// checked out for good stay) and releases and closes each entry's mutex.
// *pcCheckedIn: the orders added. 0, or 6288 with the extended error on pRC.
USHORT CheckoutCheckInHeld(QX3SESSION *s, PLIBSESSION pLib, RCSTRUCT *pRC, ULONG *pcCheckedIn);
// Frees every entry with its parts.
void CheckoutFreeList(QX3SESSION *s);

// Frees a session handle with everything it owns (not its mutexes, not its
// library-client session); null does nothing. 0.
USHORT FreeSession(SIMSESSION *hSession);

// ---- row readers that many operations share (ProcessQueryRows callbacks) ----

// The row's first 16 characters (an item id) and a NUL into the 17-byte slot
// at the cursor (user data: char **), which moves on one slot.
USHORT ProcessItemIDRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT, const void *);
// The first column as a decimal number into the 16-bit slot at the cursor
// (user data: USHORT **), which moves on one slot; a null value stores 0.
USHORT ProcessShortValueRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// The ninth column's leading number into the 16-bit value pointed to (user
// data: USHORT **); a row of fewer columns stores nothing.
USHORT ProcessClassPriorityRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns,
                               const void *pColumns);

// The one-way check value of an upper-cased password that a handle keeps.
void PasswordCheck(const char *pszUpperPassword, UCHAR *pCheck);
// 1 when the check values match (in constant time).
bool PasswordCheckMatches(const UCHAR *a, const UCHAR *b);

// ---- items and open-attribute handles ----------------------------------------
//
// The attribute lists of an open-attribute handle are arrays of ATTRDATA
// ended by an entry whose sConstant is -1; a list owns its entries' value
// texts (malloc'ed). The system list has the nine system attributes, the
// user list the attributes of the current view of the item's class.

// The item row of the item-information query (kind 0): its item type (the
// SEMTYPE column) into the USHORT the user data points to. Always 0.
USHORT ProcessItemTypeRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// The same row into the ITEMINFOSTRUCT the user data points to: type, class,
// name, suspension and, when one of its bits is set, the work status. 0.
USHORT ProcessItemInfoRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// The system attributes of the item row into a handle's system list (user
// data: the list). 0 or the code of the first value refused.
USHORT ProcessItemSysAttrRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);
// The attribute columns of a view-search row into a handle's user list (user
// data: the list); the changed flags are cleared afterwards. 0 or a code.
USHORT ProcessItemAttrRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns);

// The bytes of a described row by its column descriptors (text decimals).
size_t DescribedRowWidth(USHORT usColumns, const void *pColumns);

// The item type and the index class of an item row (its full width).
USHORT ItemTypeOfRow(const void *pRow);
USHORT ItemClassOfRow(const void *pRow);

// The work status (0, 1, 2, 4 or 8) of an item row's work-status bits.
USHORT WorkStatusOfBits(long lBits);

// Adds the search of the item's row in the view, with its attribute values.
// 0, or 6288 with the library client's failure on pRC.
USHORT SearchItemByID(PLIBSESSION pLib, const char *pszItemID, USHORT usView, RCSTRUCT *pRC);

// A new system list without values; null when memory runs out.
ATTRDATA *BuildSysAttrList();
// The user list of the current view of the class (its entries copied from
// the session's attributes, each with the view's style): *ppList, *pusCount
// and *pusView; an empty list for a view without attributes. 0, 5001, or
// 6289 when the class or its current view is not in the cache.
USHORT BuildOpenAttrList(const QX3SESSION *s, USHORT usClass, ATTRDATA **ppList, USHORT *pusCount, USHORT *pusView);
// The entry of the id, or null; the walk stops at the end mark.
ATTRDATA *FindOpenAttr(ATTRDATA *pList, USHORT usAttrId);
// Stores a value (length characters of pszValue; null or 0: no value) into
// the entry of the id (fFind) or into pList itself. 0, 6216, 6228, 6229, 5001.
USHORT SetOpenAttrValue(ATTRDATA *pList, USHORT usAttrId, bool fFind, const char *pszValue, size_t cbLength);
// The entry's value into the caller's text of cbText bytes (cut to fit). 0,
// 6216 not in the list, 6249 no value.
USHORT GetOpenAttrValue(ATTRDATA *pList, USHORT usAttrId, char *pszText, size_t cbText);
// Frees every value text and then the list; null does nothing.
void FreeOpenAttrList(ATTRDATA *pList);
// The value check of an entry's pvData against its data type: 0, 6228, 6229.
USHORT CheckAttrValue(const ATTRDATA *pEntry);
// 0 for a valid date (Gregorian calendar) or time, else 6229.
USHORT CheckDateText(const char *pszText);
USHORT CheckTimeText(const char *pszText);
// 6228 when an entry of the list is required and has no value, else 0.
USHORT CheckRequiredValues(const ATTRDATA *pList);
// Fills a value entry of the set-attribute-values order from a list entry;
// the text is not copied: the entry must outlive the order's adding. 0.
USHORT BuildAttrValueEntry(struct ATTRVALUELIST *pValue, const ATTRDATA *pEntry);

// Whether the id is the session's open folder or search folder (false when
// the session's mutex cannot be had, which is reported).
bool IsOpenFolder(QX3SESSION *s, const char *pszItemID);
bool IsSearchFolder(QX3SESSION *s, const char *pszItemID);

} // namespace kqz::fip

#endif
