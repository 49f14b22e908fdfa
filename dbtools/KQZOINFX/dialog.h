/*
 * Dialog 2230: asks for the database to convert and the direction. Its
 * resources are the program's own (KQZOINFX.rc).
 */
#ifndef KQZ_INFX_DIALOG_H
#define KQZ_INFX_DIALOG_H

#include <string>

#include "convert.h"
#include "kqz/win.h"

namespace kqz::infx {

// Shows the dialog owned by owner: true with the name (upper-cased; double-byte
// characters as they are) and the direction chosen, false when it was cancelled.
bool AskDatabase(HWND owner, std::string &name, Direction &direction);

} // namespace kqz::infx

#endif
