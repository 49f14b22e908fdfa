/*
 * FXSAPI: the router interface over the faxes that a route exit kept. A
 * listing is the kept faxes of one exit as they stood at Fr2ListFirst; a fax
 * deleted meanwhile is passed over.
 */
#include "kqz/fxsapi.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kqz/kqzroot.h"
#include "spool.h"

namespace {

namespace fax = kqz::fax;

// One open listing: the names found when it was opened and the index of the next one to hand out.
// Names are not removed when their fax goes; Fr2ListNext checks each again when it reaches it.
struct Listing {
    std::string exitFile;
    std::vector<std::string> names;
    size_t next = 0;
};

// Guards both the map and the id counter below, which all callers in the process share.
std::mutex gLock;
std::map<uint32_t, Listing> gListings;
uint32_t gLastList = 0;

std::string InDir()
{
    return fax::SpoolDirsOf(KqzRootDir()).in;
}

// Needed before ulList or the entry is used. The size fields catch a caller built with a different
// structure layout.
bool BlocksValid(const FR2LISTCTL *ctl)
{
    return ctl != nullptr && ctl->cb == sizeof(FR2LISTCTL) && ctl->usOne == 1 && ctl->pEntry != nullptr &&
           ctl->pEntry->cb == sizeof(FR2LISTENTRY);
}

// The receipt of a kept fax NAME, when it was kept for exitFile and its file is there.
std::optional<fax::ReceiptRecord> KeptFor(const std::string &dir, const std::string &name, const std::string &exitFile)
{
    const auto bytes = fax::ReadRecordFile(dir, name, fax::kRcvExt);
    if (!bytes)
        return std::nullopt;
    auto r = fax::DecodeReceipt(*bytes);
    // The empty test keeps a receipt that was kept for no exit from matching an empty exitFile.
    // The comparison is exact, including upper and lower case.
    if (!r || r->keptFor.empty() || r->keptFor != exitFile)
        return std::nullopt;
    if (::access((dir + "/" + name + fax::kFaxExt).c_str(), F_OK) != 0)
        return std::nullopt;
    return r;
}

bool PutName(char *buf, uint32_t cb, const std::string &s)
{
    // Using >= leaves room for the terminating zero: a 14-character name needs a buffer of at
    // least 15 bytes.
    if (buf == nullptr || s.size() >= cb)
        return false;
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return true;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) uint16_t Fr2ListFirst(uint16_t zero, const char *exitFile, uint16_t one,
                                                             FR2LISTCTL *ctl)
{
    if (zero != 0 || one != 1 || exitFile == nullptr || !BlocksValid(ctl) ||
        ::strnlen(exitFile, fax::kRcvExitLen) >= fax::kRcvExitLen)
        return fax::kFr2BadBlock;
    Listing l;
    l.exitFile = exitFile;
    const std::string dir = InDir();
    for (const std::string &name : fax::NamesWith(dir, fax::kRcvExt))
        if (KeptFor(dir, name, l.exitFile))
            l.names.push_back(name);
    // The folder is scanned before the lock is taken, so a long scan does not hold up calls on
    // other listings.
    std::lock_guard<std::mutex> hold(gLock);
    uint32_t id = ++gLastList;
    // When the counter wraps round to 0 that value is skipped, because 0 in ulList stands for a
    // closed listing.
    if (id == 0)
        id = ++gLastList;
    ctl->ulList = id;
    ctl->pEntry->ulFirst = 1;
    // A listing with no faxes is still opened, with a count of 0, and stays in the map until
    // Fr2ListClose.
    ctl->pEntry->ulCount = static_cast<uint32_t>(l.names.size());
    gListings[id] = std::move(l);
    return fax::kFr2Ok;
}

__attribute__((visibility("default"))) uint16_t Fr2ListNext(FR2LISTCTL *ctl)
{
    if (!BlocksValid(ctl))
        return fax::kFr2BadBlock;
    // Held to the end of the call, because l and name refer into the map and a close from another
    // thread would destroy them.
    std::lock_guard<std::mutex> hold(gLock);
    const auto it = gListings.find(ctl->ulList);
    if (it == gListings.end())
        return fax::kFr2NoList;
    Listing &l = it->second;
    FR2LISTENTRY *e = ctl->pEntry;
    const std::string dir = InDir();
    while (l.next < l.names.size()) {
        const std::string &name = l.names[l.next];
        const auto kept = KeptFor(dir, name, l.exitFile);
        if (!kept) {
            ++l.next; // deleted since the listing began
            continue;
        }
        // The position has not moved yet, so after kFr2BufferSmall the caller can enlarge its
        // buffers and get the same fax again.
        if (!PutName(e->pszFile, e->cbFile, dir + "/" + name + fax::kFaxExt) ||
            !PutName(e->pszBasket, e->cbBasket, kept->basket))
            return fax::kFr2BufferSmall;
        // Clearing the whole array keeps the tail of a longer earlier identification from showing
        // behind a shorter one.
        std::memset(e->achId, 0, sizeof e->achId);
        std::memcpy(e->achId, name.c_str(), name.size());
        ++l.next;
        // With three names, the first call leaves 2. Faxes deleted meanwhile but not yet reached
        // are still counted, so this is an upper bound.
        e->ulCount = static_cast<uint32_t>(l.names.size() - l.next);
        return fax::kFr2Ok;
    }
    e->ulCount = 0;
    return fax::kFr2EndOfList;
}

// Needs an open listing only to learn the exit: any fax kept for that exit can be deleted, even
// one that arrived after the listing began. The listing's position and count do not change.
__attribute__((visibility("default"))) uint16_t Fr2Delete(const char *id, uint16_t one, FR2LISTCTL *ctl)
{
    if (id == nullptr || one != 1 || !BlocksValid(ctl))
        return fax::kFr2BadBlock;
    std::string exitFile;
    {
        std::lock_guard<std::mutex> hold(gLock);
        const auto it = gListings.find(ctl->ulList);
        if (it == gListings.end())
            return fax::kFr2NoList;
        // Copied so that the lock can be released before the file work; the listing may be closed
        // by another thread after that.
        exitFile = it->second.exitFile;
    }
    // The identification is only ever a name the spool made: never a path.
    const std::string name(id, ::strnlen(id, FR2_ID_LEN));
    if (!fax::SpoolName(name))
        return fax::kFr2NotKept;
    const std::string dir = InDir();
    // Checked afresh on disk, so a second delete of the same fax gets kFr2NotKept, as does a fax
    // kept for another exit.
    if (!KeptFor(dir, name, exitFile))
        return fax::kFr2NotKept;
    // The record goes first: a fax file without one is never listed again.
    if (::unlink((dir + "/" + name + fax::kRcvExt).c_str()) != 0 ||
        ::unlink((dir + "/" + name + fax::kFaxExt).c_str()) != 0)
        return fax::kFr2SpoolFailed;
    return fax::kFr2Ok;
}

__attribute__((visibility("default"))) uint16_t Fr2ListClose(FR2LISTCTL *ctl)
{
    if (!BlocksValid(ctl))
        return fax::kFr2BadBlock;
    std::lock_guard<std::mutex> hold(gLock);
    // A second close with the same block ends here, since the first one set ulList to 0 and no
    // listing has that id.
    if (gListings.erase(ctl->ulList) == 0)
        return fax::kFr2NoList;
    ctl->ulList = 0;
    return fax::kFr2Ok;
}

} // extern "C"
