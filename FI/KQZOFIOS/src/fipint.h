// What the session operations share among themselves and export to nobody.
#ifndef KQZ_FIPINT_H
#define KQZ_FIPINT_H

#include "kqzfmsess.h"

#include "kqzlc.h"

#include <cstddef>
#include <mutex>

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

// Held around the starts and ends of library-client sessions: the library
// client's element store refuses a process's sessions that start or end at
// the same moment (9100), so they take turns; everything between runs at once.
std::mutex &LibSessionTurns();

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

} // namespace kqz::fip

#endif
