// The export's rules that need no window: which message asks about an
// item's failure, what a failed copy's kernel code means for the item, and
// the language an interchange file is written with.
#ifndef KQZOEM_EXPORTRULES_H
#define KQZOEM_EXPORTRULES_H

#include "kqz/dos_base.h"

#include <string>

namespace kqz::em {

// Messages shown.
inline constexpr ULONG kMsgStopPending = 2936, kMsgNoBaseParts = 4476, kMsgNoName = 4479, kMsgPathGone = 4480,
                       kMsgItemFailed = 4478, kMsgNotFound = 6854, kMsgDriveUnusable = 6917, kMsgDriveNotReady = 6918,
                       kMsgNoDrives = 6919, kMsgStartFailed = 6938, kMsgBadTarget = 6939;

// Codes of an item.
inline constexpr ULONG kRcNoPrivilege = 2937, kRcNoBaseParts = 6940, kRcTargetInvalid = 6939, kRcDiskFull = 6937,
                       kRcNoFileName = 4479, kRcCifNotWritten = 9415, kRcItemGone = 6238;

// The message that asks about an item that failed with the code.
ULONG ItemMessage(ULONG rc);
// The item's code for a failed copy's kernel code (0 for none).
ULONG CopyCode(ULONG kernel);
// The language an interchange file is written with: the first three
// characters of the value, or empty.
std::string Language(const char *value);

} // namespace kqz::em

#endif
