/*
 * What the logon module's parts share: the module state of one process (the
 * resource module, the stored password and privilege string), the dialog
 * helpers of its own dialogs, and the bounded text copies its boxes and
 * records use.
 */
#ifndef KQZ_LGINT_H
#define KQZ_LGINT_H

#include "kqzolg.h"

#include "kqz/alarm.h"
#include "kqz/win.h"

#include <cstddef>
#include <string_view>

namespace kqz::lg {

// The resource module KQZOLGAR, loaded by name (0 until then). Shared by the
// logo and the logon dialog.
HMODULE ResourceModule();
// Loads it by name when it is not loaded yet: 0, or the platform's code.
APIRET LoadResourceModule();
void SetResourceModule(HMODULE h);

// The stored password (1 to 8 characters) and privilege string (1 to 400):
// 1 when stored, 0 for an empty or longer text (the stored one stays).
ULONG SetPassword(const char *psz);
ULONG SetPrivString(const char *psz);

// Copies src into dst (cap bytes with the terminator), cut on a character
// boundary when it does not fit: the caption and text buffers of the boxes,
// the text fields of the logon record.
void CopyCut(char *dst, size_t cap, std::string_view src);
// The bytes of text up to its terminator but no further than cap.
std::string_view Bounded(const char *text, size_t cap);
// Trailing blanks become terminators.
void StripTrailingBlanks(char *text);

// The dialog helpers of the logon module's dialogs.
void CenterDialog(HWND parent, HWND window, BOOL show);
void MakeDefaultButton(HWND dialog, ULONG buttonId);
ULONG TabToCancel(HWND dialog, USHORT vkey, USHORT keyFlags, ULONG defaultId, ULONG cancelId, ULONG firstId,
                  ULONG lastId);

// The message file of the client's texts.
inline constexpr const char *kMessageFile = "KQZOUTMS.MSG";
inline constexpr size_t kMsgTextSize = 256;
inline constexpr size_t kMsgCaptionChars = 83;
inline constexpr size_t kErrCaptionChars = 79;
inline constexpr size_t kMaxInserts = 9;
// Fetches message msgno with the inserts into a zero-filled buffer of
// kMsgTextSize bytes, always terminated, cut on a character boundary.
void FetchMessage(ULONG msgno, const char *const *inserts, size_t count, char (&text)[kMsgTextSize]);

} // namespace kqz::lg

#endif
