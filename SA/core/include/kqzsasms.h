/*
 * The storage-management windows' window-free rules: what an error shows,
 * how a long volume path is shown, and how a storage group's volume line
 * is read back.
 */
#ifndef KQZ_SA_SMS_CORE_H
#define KQZ_SA_SMS_CORE_H

#include "kqzfmrec.h"

#include <string>
#include <string_view>
#include <vector>

namespace kqz::sa {

// What a storage-management error shows: the message, its inserts, and
// whether a problem report is written (with the code as its value).
struct SmsErrorBox {
    ULONG message = 0;
    std::vector<std::string> inserts;
    bool report = false;
};
SmsErrorBox SmsErrorFor(ULONG kind, ULONG code);
// Whether a failed delete shows the storage-management code as its own message.
bool SmsDeleteShowsCode(ULONG code);

// A volume path as its record shows it and is looked up by: whole up to 80
// characters, else its last 79.
std::string SmsShownPath(std::string_view path);

// A line of a storage group's volume list, "class status volume": the class
// and the volume it names; the outside storage manager's volumes ("Holdrim:"
// and a name) keep both words.
struct SmsGroupItem {
    bool ok = false;
    std::string storageClass, volume;
};
SmsGroupItem SmsParseGroupVolumeItem(const std::string &text);

} // namespace kqz::sa

#endif
