// What the check-out, transaction and definition operations share with each
// other and with the operations of folders, work flows and tables of
// contents: the item-name query, the row readers of item rows and check-out
// lists, and the dropping of a check-out that the library no longer holds
// for the session.
#ifndef KQZ_FIPTRANS_H
#define KQZ_FIPTRANS_H

#include "kqzfmreply.h"
#include "kqzfmsess.h"
#include "kqzlc.h"

#include <cstddef>

namespace kqz::fip {

// Replies, counted from the first order of a request.
inline constexpr SHORT kReplyFirst = 1;
inline constexpr SHORT kReplySecond = 2;
// The row limit of the walks that learn a reply's row count.
inline constexpr USHORT kCountRowsLimit = 64000;
// The row limit that queries of lists ask for.
inline constexpr USHORT kListRows = 10000;
// Rows of the library's queries in text form.
inline constexpr uint32_t kRowsAsText = 1;

// The item row of the item-information order in text form: its index class
// and its work-in-process status.
inline constexpr size_t kItemRowClass = 60;
inline constexpr size_t kItemRowWipStatus = 124;
// The work-in-process bit of an item that is in a work flow.
inline constexpr long kWipInWorkFlow = 0x2;

// Adds statistics query 1 (the item rows of an item name) to the open
// request. 0, or 6288 naming "LibStatQuery".
USHORT QueryItemsByName(QX3SESSION *s, PLIBSESSION pLib, const char *pszName, ULONG ulMaxRows, RCSTRUCT *pRC);

// Row readers (ProcessQueryRows callbacks).
// The row's item id into the next 17-byte slot at the cursor (char **).
USHORT ProcessCheckedOutItemRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT, const void *);
// The item row's work-in-process status into the USHORT the user data
// points to.
USHORT ProcessItemFlagsRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT, const void *);

// Frees the session's check-out list entry of an item that the library no
// longer holds checked out for the session's user. 0 or a code.
USHORT DropLostCheckOut(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID);

// The query text that selects the check-out rows of one item: the item id
// as a literal with every quote doubled. False (nothing written) for an id
// that holds a NUL before its 16 characters end or a control character, or
// a text that does not fit cbText.
bool CheckedOutQueryText(const char *pszItemID, char *pszText, size_t cbText);

} // namespace kqz::fip

#endif
