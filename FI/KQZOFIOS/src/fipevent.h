// The history events that calls record for the items they change. Each
// recorder writes its event's text as double-quoted fields separated by
// commas (the form the history listing reads) and hands it to the one
// recorder of the session, AddHistoryEvent, which adds the record-event
// order to the call's open request unless the session records no events.
// Nothing is sent here: the event goes with the request of the change, so
// that both are kept or neither.
#ifndef KQZ_FIPEVENT_H
#define KQZ_FIPEVENT_H

#include "kqzfmrec.h"
#include "kqzfmsess.h"

#include <cstddef>

namespace kqz::fip {

// Room of an event's text, its terminator included.
inline constexpr size_t kEventTextSize = 221;

// The event order for the item, on the call's library session, when the
// session's event control is not 0; pszText and pszLocation may be null.
// *pfAdded (when given) is set, never cleared, when an order was added.
// 0, or 6288 naming "LibRecordEvent".
USHORT AddHistoryEvent(QX3SESSION *s, SHORT sEventCode, const char *pszText, const char *pszLocation,
                       const char *pszItemID, RCSTRUCT *pRC, bool *pfAdded = nullptr);

// An event whose one field is the session's user id (check-in, check-out,
// the ends of a work flow).
USHORT RecordItemEvent(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID, SHORT sEventCode, bool *pfAdded = nullptr);

// A folder's event (released by an arrived item): two texts of the caller.
USHORT RecordFolderEvent(QX3SESSION *s, RCSTRUCT *pRC, SHORT sEventCode, const char *pszItemID, const char *pszText1,
                         const char *pszText2, bool *pfAdded = nullptr);

} // namespace kqz::fip

#endif
