/*
 * Content classes by name, from a table built once per broker process in
 * named shared memory (\SHAREMEM\CCTABLE.DAT, 11 bytes a class: the name,
 * 8 characters and a NUL, then the 16-bit id). The table does not follow
 * later changes of the library's content classes.
 */
#include "svattrs.h"
#include "svroutines.h"

#include "kqzfmadmin.h"
#include "kqzfmlookup.h"

#include "kqz/dos_mem.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::wfsv {
namespace {

// Build allocates the table under this name and GetContentClass opens it by the same name, so both
// must use this constant.
constexpr const char *kTableName = "\\SHAREMEM\\CCTABLE.DAT";
// Entry i starts at i * 11 and its id sits 9 bytes in: the third class (i = 2) has its name at 22
// and its id at 31.
constexpr size_t kEntryName = 9, kEntrySize = kEntryName + 2;
// The lookup starts from this code and replaces it with 0 on a match, so an empty table also
// answers 921.
constexpr ULONG kRcUnsupported = 921;
constexpr USHORT kAllContentClasses = 0;

// Held across the test of g_built and the whole of Build, so two first requests cannot both build.
// Lookups read g_count after releasing it, which works because the count does not change once
// g_built is set.
std::mutex g_tableLock;
// Set only by a Build that ends with 0; after a failure it stays false and the next request tries
// again.
bool g_built = false;
size_t g_count = 0;

// Builds the table once for the process: 0, or the library's code or 916.
ULONG Build(Frame &f)
{
    // The library answers through this record: on success ulParam1 is the list and ulParam2 its
    // length. The list belongs to the library and goes back through ZarUdiFree on the failure path
    // as well.
    RCSTRUCT *rc = f.Call("Qx3ListContentClasses");
    if (LONG r = Qx3ListContentClasses(f.session(), kAllContentClasses, nullptr, rc); r != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Exit - API call failed. Session:[%d]", 0);
        f.Returned(text);
        if (rc->ulParam1) {
            RCSTRUCT frc{};
            ZarUdiFree(f.session(), reinterpret_cast<void *>(rc->ulParam1), &frc);
        }
        return static_cast<ULONG>(r);
    }
    const auto *list = reinterpret_cast<const CONTENTCLASSINFO *>(rc->ulParam1);
    // Without a list the count is 0 whatever ulParam2 holds, so the loop below never touches a
    // null pointer.
    const size_t count = list ? static_cast<size_t>(rc->ulParam2) : 0;
    void *pb = nullptr;
    // With no classes one entry of 11 bytes is still asked for, because an allocation of size 0
    // would not create the named object that lookups open.
    APIRET arc = DosAllocSharedMem(&pb, kTableName, static_cast<ULONG>(std::max<size_t>(count, 1) * kEntrySize),
                                   PAG_COMMIT | PAG_READ | PAG_WRITE);
    ULONG result = 0;
    // Only memory allocated by this call is filled. If the name already exists its contents are
    // left as they are and the build still counts as successful.
    if (arc == NO_ERROR) {
        f.Misc("Item#  ClassID  Name      Description");
        f.Misc("_____  _______  ________  ___________");
        auto *t = static_cast<uint8_t *>(pb);
        for (size_t i = 0; i < count; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, " %3d    %5d   %-8s  %s", static_cast<int>(i + 1), list[i].usContentClsID,
                          list[i].szCCName, list[i].szCCDesc);
            f.Misc(line);
            // Zeroing first and copying at most 8 characters guarantees a NUL in the ninth byte,
            // which the comparison in GetContentClass relies on.
            std::memset(t + i * kEntrySize, 0, kEntrySize);
            std::memcpy(t + i * kEntrySize, list[i].szCCName, strnlen(list[i].szCCName, kEntryName - 1));
            bytes::PutLe16(t + i * kEntrySize + kEntryName, list[i].usContentClsID);
        }
        // The process keeps its mapping: the table lives as long as the broker.
    } else if (arc != ERROR_ALREADY_EXISTS) {
        char text[96];
        std::snprintf(text, sizeof text, "Exit - Not enough memory to build Content Class table. rc:%ld",
                      static_cast<long>(arc));
        f.Misc(text, WF_RC_NO_MEMORY);
        result = WF_RC_NO_MEMORY;
    }
    // The list is released only here because the loop above still reads names and descriptions
    // from it.
    if (rc->ulParam1) {
        RCSTRUCT frc{};
        ZarUdiFree(f.session(), reinterpret_cast<void *>(rc->ulParam1), &frc);
    }
    // A library with no classes also counts as built, so it is not listed again for later
    // requests.
    if (result == 0) {
        g_built = true;
        g_count = count;
    }
    return result;
}

} // namespace

// Builds the table on first use, then opens it by name and scans it in order. *classId is written
// only on a match; on any other outcome the caller's value stays untouched.
ULONG GetContentClass(Frame &f, const char *name, USHORT *classId)
{
    {
        std::lock_guard lk(g_tableLock);
        if (!g_built)
            if (ULONG rc = Build(f))
                return rc;
    }
    void *pb = nullptr;
    if (DosGetNamedSharedMem(&pb, kTableName, PAG_READ) != NO_ERROR) {
        f.Misc("Cannot access shared memory of Content Class table.", WF_RC_NO_MEMORY);
        return WF_RC_NO_MEMORY;
    }
    ULONG size = 0, flags = 0;
    DosQueryMem(pb, &size, &flags);
    // The smaller bound wins: the count from the build, or the whole entries that fit the size
    // reported for the memory. A size of 60 holds five entries, since 60 / 11 is 5.
    const size_t count = std::min<size_t>(g_count, size / kEntrySize);
    const auto *t = static_cast<const uint8_t *>(pb);
    ULONG result = kRcUnsupported;
    for (size_t i = 0; i < count; ++i) {
        const char *entry = reinterpret_cast<const char *>(t + i * kEntrySize);
        // Nine bytes take in the stored NUL, so the match is exact and case-sensitive: ABC does
        // not match ABCD, and a name of nine or more characters matches nothing.
        if (std::strncmp(entry, name, kEntryName) == 0) {
            *classId = bytes::GetLe16(t + i * kEntrySize + kEntryName);
            result = 0;
            break;
        }
    }
    // The loop leaves by break, not return, so a hit and a miss both pass through this release.
    DosFreeMem(pb);
    if (result) {
        char text[96];
        std::snprintf(text, sizeof text, "Exit - Specified Content Class [%.8s] is UNSUPPORTED or NOT FOUND", name);
        f.Misc(text, static_cast<long>(result));
    }
    return result;
}

} // namespace kqz::wfsv

extern "C" KQZAPI ULONG Service_GetContentClass(SRVCALLSTRUCT *pCall, const char *pszName, USHORT *pusClassId)
{
    // Declared before the frame, which is given its address, so that it outlives the frame. The
    // capacity of 0 says there is no reply area; the answer goes out through pusClassId.
    ULONG cb = 0;
    kqz::wfsv::Frame f(pCall, nullptr, &cb, 0, "GetContentClass");
    return kqz::wfsv::GetContentClass(f, pszName ? pszName : "", pusClassId);
}

namespace kqz::wfsv {
namespace {
// The block is 183 bytes: its own size in the first four, and the collection name from byte 8, at
// most 44 characters and a NUL, ending at byte 52.
constexpr size_t kSmsSize = 183, kSmsCollectionAt = 8, kSmsCollectionField = 45;
constexpr ULONG kRcNoClass = 905;
// What the library answers when a part is filed in a collection no object server stores.
constexpr ULONG kLibNoCollection = 8107;

std::string Trimmed(const char *field, size_t size)
{
    // The field need not hold a NUL, so its size bounds the length. Trailing blanks go: "AB  "
    // gives "AB", and a field of blanks gives an empty text.
    std::string out(field, strnlen(field, size));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Whether an object server of the library stores the collection: 0 one
// does, 8107 none does (a part filed there would be refused), or the
// library's code.
ULONG CollectionStored(Frame &f, const std::string &collection)
{
    RCSTRUCT *rc = f.Call("Qx3ListObjServ");
    LONG r = Qx3ListObjServ(f.session(), nullptr, rc);
    if (r != 0) {
        f.Returned("Exit - API call failed.");
        FreeResult(f, *rc);
        return static_cast<ULONG>(r);
    }
    // The names are copied out because the list is freed before the servers are asked one by one,
    // each with a result record of its own.
    std::vector<std::string> servers;
    const auto *list = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc->ulParam1);
    for (ULONG i = 0; list && i < rc->ulParam2; ++i)
        servers.push_back(Trimmed(list[i].szObjServName, sizeof list[i].szObjServName));
    FreeResult(f, *rc);
    for (std::string &server : servers) {
        rc = f.Call("Qx3ListObjServColl");
        r = Qx3ListObjServColl(f.session(), server.data(), nullptr, rc);
        if (r != 0) {
            f.Returned("Exit - API call failed.");
            FreeResult(f, *rc);
            continue; // a server that cannot be asked stores nothing the caller can use
        }
        // Both sides are trimmed before comparing, so blank padding in the library's field does
        // not hide a match. The list is freed before the function returns or moves on.
        bool found = false;
        const auto *colls = reinterpret_cast<const COLLINFOSTRUCT *>(rc->ulParam1);
        for (ULONG i = 0; colls && i < rc->ulParam2 && !found; ++i)
            found = Trimmed(colls[i].szSMSCollName, sizeof colls[i].szSMSCollName) == collection;
        FreeResult(f, *rc);
        if (found)
            return 0;
    }
    return kLibNoCollection;
}
} // namespace

// A class name, when given, takes precedence over classId. The caller must supply 183 bytes at
// sms; on every failure they hold just the size and zeros, because the name is written last.
ULONG GetSMSInfo(Frame &f, const char *className, USHORT classId, uint8_t *sms)
{
    std::memset(sms, 0, kSmsSize);
    bytes::PutLe32(sms, static_cast<uint32_t>(kSmsSize));
    char text[128];
    if (className && *className) {
        // Two outcomes are kept apart: a nonzero code means the search itself failed, while 0 with
        // no id means the class does not exist and becomes 905.
        std::optional<USHORT> id;
        if (ULONG r = FindIndexClass(f, className, &id))
            return r;
        const bool found = id.has_value();
        if (found)
            classId = *id;
        if (!found) {
            std::snprintf(text, sizeof text, "Could not find specified QM Index Class name [%.32s].", className);
            f.Misc(text, kRcNoClass);
            return kRcNoClass;
        }
        std::snprintf(text, sizeof text, "Found IndexClass [%.32s], ID [%d].", className, classId);
        f.Misc(text);
    }
    RCSTRUCT *rc = f.Call("ZarUdiGetClassInfo");
    LONG r = ZarUdiGetClassInfo(f.session(), FM_CLASSTYPE_CLASS, classId, nullptr, rc);
    if (r != 0 || !rc->ulParam1) {
        std::snprintf(text, sizeof text, "Exit - API call failed for IndexClassID [%d].", classId);
        f.Returned(text);
        return r ? static_cast<ULONG>(r) : WF_RC_FAILED;
    }
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc->ulParam1);
    // Cut at 44 characters, so the copy at the end leaves a zero byte from the memset as its
    // terminator.
    const std::string named(info->szCollectionName, strnlen(info->szCollectionName, kSmsCollectionField - 1));
    const std::string collection = Trimmed(named.c_str(), named.size());
    RCSTRUCT frc{};
    ZarUdiFree(f.session(), reinterpret_cast<void *>(rc->ulParam1), &frc);
    // A collection no object server stores is named to nobody: the callers
    // then file with the library's default, where the part is kept.
    if (!collection.empty()) {
        if (const ULONG stored = CollectionStored(f, collection); stored != 0) {
            std::snprintf(text, sizeof text, "Collection [%.44s] of IndexClassID [%d] is not stored.",
                          collection.c_str(), classId);
            f.Misc(text, static_cast<long>(stored));
            return stored;
        }
    }
    // The name goes out untrimmed, as the library holds it; the trimmed form served just the check
    // above. A class without a collection copies nothing and still answers 0.
    std::memcpy(sms + kSmsCollectionAt, named.data(), named.size());
    return 0;
}

} // namespace kqz::wfsv

// pszClassName may be null or empty, and usClassId then decides. pSms must point to 183 writable
// bytes.
extern "C" KQZAPI ULONG Service_GetSMSInfo(SRVCALLSTRUCT *pCall, const char *pszClassName, USHORT usClassId,
                                           uint8_t *pSms)
{
    ULONG cb = 0;
    kqz::wfsv::Frame f(pCall, nullptr, &cb, 0, "GetSMSInfo");
    return kqz::wfsv::GetSMSInfo(f, pszClassName, usClassId, pSms);
}
