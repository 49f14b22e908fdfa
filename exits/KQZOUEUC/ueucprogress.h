// The progress text of the search dialog: one "." more on every tick,
// back to "." once it is longer than 40 characters.
#ifndef KQZ_UEUCPROGRESS_H
#define KQZ_UEUCPROGRESS_H

#include "kqzoueuc.h"

#include <string>

namespace kqz::ueuc {

inline void NextProgress(std::string &text)
{
    if (text.size() > UEUC_PROGRESS_CHARS - 1)
        text = ".";
    else
        text += '.';
}

} // namespace kqz::ueuc

#endif
