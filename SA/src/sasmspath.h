/*
 * What the subclass of a path volume's dialog (a file system of a server in
 * the swapped byte order) shares of the dialog's own state: the one count of
 * replies owed, its mode, whether it let go, its completeness word and its
 * working record. Kept apart from the headers of the two dialog groups,
 * which the subclass cannot both include.
 */
#ifndef KQZ_SA_SMS_PATH_H
#define KQZ_SA_SMS_PATH_H

#include "sasms.h"

namespace kqz::sa {

// The count of replies the dialog owes, changed by delta (0 without a dialog's state).
int SAPathVolumeBusy(HWND dlg, int delta);
// The dialog makes new volumes.
bool SAPathVolumeCreating(HWND dlg);
// The dialog let go (closed, its close flag set, or its state gone): replies are only freed.
bool SAPathVolumeClosing(HWND dlg);
// The subclass's bits of the completeness word set or cleared, and the buttons following it.
void SAPathVolumeSetBits(HWND dlg, uint32_t bits, bool on);
// The working record that OK or Apply writes (none without a dialog's state).
SMSVOLUME *SAPathVolumeRecord(HWND dlg);

} // namespace kqz::sa

#endif
