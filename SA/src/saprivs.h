/*
 * The two windows of the privilege-set record: the notebook that works in
 * privilege numbers and the bits dialog that works in string positions.
 * Both list the sets, create them through the privilege exit, and show the
 * same errors.
 */
#ifndef KQZ_SA_PRIVS_H
#define KQZ_SA_PRIVS_H

#include "sacnr.h"

namespace kqz::sa {

// Completions of the privilege-set calls, posted to the window that asked.
inline constexpr ULONG kMsgPrivCreated = WM_USER + 23, kMsgPrivModified = WM_USER + 24, kMsgPrivListed = WM_USER + 25,
                       kMsgPrivDeleted = WM_USER + 70, kMsgPrivCopied = WM_USER + 71;

// The errors both windows show: a window-system error id, an interface
// code, a missing completion record, no memory; any other is a message.
inline constexpr ULONG kPrivErrWindow = 2003, kPrivErrApi = 2004, kPrivErrNoReply = 2005, kPrivErrNoMemory = 2006;
void SAPrivSetError(HWND owner, ULONG code, ULONG value);

// A create's failure: 8403 and 8125 are shown as they are.
void SAPrivCreateFailed(HWND owner, ULONG rc);

// Starts an asynchronous privilege-set call whose completion posts msg to
// win; the set (owned by the call, freed by its completion) rides in the
// reply. false when it did not start (error shown, set freed).
enum class PrivCall { kList, kCreate, kModify, kDelete };
bool SAStartPrivCall(HWND win, ULONG msg, PrivCall call, PRIVILEGESTRUCT *set, const char *name);
// A zeroed set of the record's size; none (no memory shown) when it cannot be had.
PRIVILEGESTRUCT *SANewPrivSet(HWND win);
// A create through the privilege exit, which may change the string first.
bool SACreatePrivSet(HWND win, ULONG msg, PRIVILEGESTRUCT *set);
// The set a completion carries, and the reply freed.
void SAEndPrivCall(RCSTRUCT *rc, bool freeSet);
// The control of both windows that holds the record they were opened from.
inline constexpr ULONG kPrivRecordHolder = 191;
// A reply that came to a window that has closed, freed with its set.
void SAFreePrivReply(RCSTRUCT *rc);
// The record a privilege-set window (win) was opened from is free again,
// and the window holds it no longer.
void SAPrivSetWindowClosed(SaCnrRecord *rec, HWND win);

// The name and description of a copy (dialog 174): false when cancelled.
bool SAAskNameText(HWND owner, char name[FM_PRIVNAME_SIZE], char text[FM_PRIVDESC_SIZE]);

// Blanks off both ends, upper-cased, at most max characters.
std::string SAPrivSetName(const std::string &typed, size_t max);

LONG SAOpenPrivBits(SaCnrRecord *rec, HWND client);
LONG SAOpenPrivSetNotebook(SaCnrRecord *rec, HWND client);

// The window a listed object's settings open in, by its type.
LONG SAOpenSettings(SaCnrRecord *rec, HWND client);

} // namespace kqz::sa

#endif
