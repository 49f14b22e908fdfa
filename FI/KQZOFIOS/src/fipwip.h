// The few work-in-process steps that the folder calls take: the next work
// basket's check, the awaited class's name, the workslip of a released
// folder, its history event, and the submission of an update around a
// check-out. The work-flow calls build the whole of this machinery; these
// are the parts that moving a released folder on needs, with the same
// orders and codes.
#ifndef KQZ_FIPWIP_H
#define KQZ_FIPWIP_H

#include "fiptocint.h"
#include "kqzfmcheckout.h"
#include "kqzfmlookup.h"
#include "kqzfmtrans.h"

namespace kqz::fip::toc {

inline constexpr uint16_t kSuspendDelete = 3;
// The delete of one suspension row, keyed by its awaited class.
inline constexpr uint16_t kSuspendDeleteAwaited = 0;
inline constexpr uint16_t kWorkslipInsert = 1, kWorkslipUpdate = 2;
inline constexpr USHORT kLeaveOut = 0xFFFF;

// 0 when the work basket is known: in the session's cache when it keeps one
// (8470 otherwise).
USHORT CheckWorkBasketKnown(QX3SESSION *s, RCSTRUCT *pRC, const char *pszWB);
// The index class's name (from GetClassInfo) into pszName (FM_LK_NAME_SIZE).
USHORT ClassNameOf(QX3SESSION *s, RCSTRUCT *pRC, USHORT usClass, char *pszName);
// The item's status made usStatus.
USHORT SetItemWipStatus(Request &req, const char *pszItemID, USHORT usStatus);
// One define-workslip order; kLeaveOut leaves a number out.
USHORT DefineItemWorkslip(Request &req, uint16_t usAction, const char *pszWF, const char *pszWB, const char *pszItemID,
                          USHORT usOrder, USHORT usClass, USHORT usPriority, USHORT usStatus, bool fStampWB,
                          bool fStampWF);
// History event of a folder: two quoted fields; *pfAdded set when an order
// was added.
USHORT RecordFolderEvent(Request &req, QX3SESSION *s, int16_t sEvent, const char *pszItemID, const char *pszText1,
                         const char *pszText2, bool *pfAdded);
// Submits an update (transaction action 1): a check-in first when the call
// checked the item out; 6261 becomes 6250; then the check-out fix-up.
USHORT SubmitWipUpdate(Request &req, QX3SESSION *s, ULONG ulFunction, const char *pszItemID, USHORT usKind,
                       BOOL32 fCheckInFirst, ITEMCHECKOUTLIST *pEntry, RCSTRUCT *pRC);

} // namespace kqz::fip::toc

#endif
