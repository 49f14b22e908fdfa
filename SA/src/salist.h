/*
 * The list-box shortcuts every dialog of the program uses. A list answers
 * its messages in 16 bits: "none" and the errors are negative only when the
 * answer is read as a signed 16-bit number, which these do, so that no
 * caller takes a "none" for the index 65535.
 */
#ifndef KQZ_SA_LIST_H
#define KQZ_SA_LIST_H

#include "kqz/win.h"

#include <string>

namespace kqz::sa {

// A list's answer as the signed index or count it stands for.
LONG SAListAnswer(MRESULT answer);
// Inserts text at position (LIT_END: at the end) with the 32-bit handle: the
// new item's index, negative when it was not inserted (no handle set then).
LONG SAListInsertItem(HWND list, LONG position, const std::string &text, ULONG handle);
// The first selected item after item after (LIT_FIRST: the first selected):
// its index, or LIT_NONE.
LONG SAListNextSelection(HWND list, LONG after = LIT_FIRST);
// The first selected item's index (LIT_NONE when none), its text and handle
// where asked.
LONG SAListQuerySelection(HWND list, std::string *text, ULONG *handle);
// The text of an item ("" for an index the list does not hold).
std::string SAListItemText(HWND list, LONG item);
// The number of items.
LONG SAListCount(HWND list);
// Selects the first item whose text is exactly text: its index, or the
// search's failure (negative).
LONG SAListSelectString(HWND list, const std::string &text);

} // namespace kqz::sa

#endif
