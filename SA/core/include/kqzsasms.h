/*
 * The storage-management windows' window-free rules: what an error shows,
 * how a long volume path is shown, how a storage group's volume line
 * is read back, and which object servers the choice offers.
 */
#ifndef KQZ_SA_SMS_CORE_H
#define KQZ_SA_SMS_CORE_H

#include "kqzfmrec.h"

#include <cstdint>
#include <functional>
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

// A server the isolator lists: its name and its name server's type text.
struct SmsNetServer {
    std::string name, type;
};
// An object server offered in the choice: the name the library defines it
// under and the platform code its type gives.
struct SmsOffer {
    std::string name;
    int16_t platform = 0;
    bool operator==(const SmsOffer &) const = default;
};
// The choice's offers, in the order they go into its sorted list: for every
// listed server from the last to the first, every defined server of its name
// (compared by same, 0 when equal); a server the isolator lists twice is
// offered twice, one it does not list never, and the kind no window manages
// not at all.
using SmsSameName = int (*)(const char *, const char *);
std::vector<SmsOffer> SmsOfferedServers(const std::vector<SmsNetServer> &listed,
                                        const std::vector<std::string> &defined, SmsSameName same);

// A connection to the isolator made under a fresh name (the logon and the
// choice of object server): a new name is drawn for as long as
// the answer is that the name is in use; the first other answer.
APIRET ConnectUnderFreshName(const std::function<std::string()> &freshName,
                             const std::function<APIRET(const std::string &)> &connect);

} // namespace kqz::sa

#endif
