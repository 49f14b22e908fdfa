/*
 * User exits of the client base: where each kind's names are stored, the two
 * process-wide tables of exits found, and the one way exit modules are
 * loaded. Each table is read and changed under its own mutex, which is also
 * held while the settings are read and the module loaded, so that an id is
 * looked up by one thread at a time.
 */
#include "kqzauux.h"

#include "uicore.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char *kSource = "..\\SRC\\auoux.c";
constexpr auto kTableWait = std::chrono::milliseconds(5000);
constexpr ULONG kMsgNoLock = 6292;
constexpr ULONG kMsgSettings = 6540;
constexpr ULONG kMsgNoModule = 5011;
constexpr ULONG kMsgNoEntry = 5012;
constexpr ULONG kStrNoInserts = 20807;
constexpr USHORT kRcNothingStored = 5421;
constexpr USHORT kRcNoValue = 5425;
constexpr USHORT kRcLockTimeout = 640; // the wait's answer when the mutex stays taken
constexpr size_t kKinds = UX_KIND_LAST_CLASS + 1;
constexpr size_t kModuleNameMax = 8;

// The stored names of an exit: a module of up to 8 characters and an entry of up to 32,
// each NUL-terminated, blanks after them allowed.
constexpr size_t kModuleField = 9;
constexpr size_t kEntryField = 33;
constexpr LONG kExitValueSize = kModuleField + kEntryField;
static_assert(kExitValueSize == 42);

enum State : USHORT { kNotLookedUp = 0, kNoExit = 1, kKnown = 2 };

struct Where {
    USHORT group, item;
};
// The settings of kinds 0 to 5.
constexpr std::array<Where, kKinds> kClassSettings{{
    {3300, 3313},
    {3500, 3505},
    {3500, 3503},
    {3300, 3319},
    {3300, 3315},
    {3300, 3317},
}};
constexpr Where kWorkBasketSetting{3600, 3630};

struct ClassEntry {
    USHORT id;
    std::array<USHORT, kKinds> state{};
    std::array<PFN, kKinds> entry{};
};
struct BasketEntry {
    std::array<char, UX_WB_ID_SIZE> id{};
    USHORT state = kNotLookedUp;
    PFN entry = nullptr;
};

std::timed_mutex classLock, basketLock;
std::vector<ClassEntry> classTable;
std::vector<BasketEntry> basketTable;

std::string Field(const char *p, size_t n)
{
    std::string s(p, strnlen(p, n));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

bool PlainModuleName(const std::string &name)
{
    if (name.empty() || name.size() > kModuleNameMax)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '$' && c != '#' && c != '@' && c != '_')
            return false;
    return true;
}

// Loads an exit module by its plain name from the root's DLL or DAPEXITS folder, where it
// must be the owner's and closed to others: 0 with the handle, else the reason.
APIRET LoadExitModule(const std::string &name, HMODULE *h)
{
    if (!PlainModuleName(name))
        return ERROR_INVALID_NAME;
    const std::string file = name + ".so";
    for (const char *folder : {"DLL", "DAPEXITS"}) {
        const std::string dir = std::string(KqzRootDir()) + "/" + folder;
        const std::string path = dir + "/" + file;
        if (access(path.c_str(), F_OK) != 0)
            continue;
        if (!kqz::au::ModuleFileTrusted(dir.c_str(), file.c_str()))
            return ERROR_ACCESS_DENIED;
        char fail[256] = {};
        return DosLoadModule(fail, sizeof fail, path.c_str(), h);
    }
    return ERROR_MOD_NOT_FOUND;
}

void LogLockTimeout(ULONG line)
{
    DALogError(kSource, static_cast<USHORT>(line), kMsgNoLock, kRcLockTimeout, kStrNoInserts, nullptr);
}

USHORT LoadUserX(SIMSESSION *session, USHORT kind, ClassEntry &e)
{
    PFN entry = nullptr;
    if (GetUserExitAddr(session, kind, e.id, nullptr, &entry, nullptr) != 0)
        return 1; // state stays 0: the next call tries again
    e.state[kind] = entry ? kKnown : kNoExit;
    e.entry[kind] = entry;
    return 0;
}

USHORT LoadWbUserX(SIMSESSION *session, BasketEntry &e)
{
    PFN entry = nullptr;
    if (GetUserExitAddr(session, UX_KIND_WORKBASKET, 0, e.id.data(), &entry, nullptr) != 0)
        return 1;
    e.state = entry ? kKnown : kNoExit;
    e.entry = entry;
    return 0;
}

} // namespace

using kqz::au::Traced;

KQZ_BEGIN_C

USHORT GetUserExitAddr(SIMSESSION *hSession, USHORT usKind, USHORT usId, const char *pszWorkBasket, PFN *ppfnEntry,
                       void *)
{
    Traced t("GetUserExitAddr");
    *ppfnEntry = nullptr;
    const PFN builtIn = reinterpret_cast<PFN>(reinterpret_cast<void *>(&PlixOverloadUserExit));
    char value[kExitValueSize] = {};
    RCSTRUCT rc{};
    if (pszWorkBasket) {
        if (usKind != UX_KIND_WORKBASKET)
            return 1;
        char key[UX_WB_ID_SIZE] = {};
        std::memcpy(key, pszWorkBasket, strnlen(pszWorkBasket, UX_WB_ID_SIZE - 1));
        if (kqz::au::ReadSetting(hSession, kWorkBasketSetting.group, kWorkBasketSetting.item, key, value,
                                 kExitValueSize, &rc) != 0) {
            *ppfnEntry = builtIn;
            return 0;
        }
    } else {
        if (usKind > UX_KIND_LAST_CLASS)
            return 1;
        const Where &w = kClassSettings[usKind];
        USHORT id = usId;
        USHORT code = kqz::au::ReadSetting(hSession, w.group, w.item, &id, value, kExitValueSize, &rc);
        if (code == kRcNothingStored || code == kRcNoValue)
            return 0;
        if (code != 0) {
            DALogError(kSource, __LINE__, kMsgSettings, code, kStrNoInserts, nullptr);
            return 1;
        }
    }
    const std::string module = Field(value, kModuleField);
    const std::string entry = Field(value + kModuleField, kEntryField);
    if (module.empty() || entry.empty()) {
        if (pszWorkBasket)
            *ppfnEntry = builtIn;
        return 0;
    }
    HMODULE h = 0;
    if (APIRET err = LoadExitModule(module, &h)) {
        DALogError(kSource, __LINE__, kMsgNoModule, err, kStrNoInserts, module.c_str(), nullptr);
        return 1;
    }
    PFN pfn = nullptr;
    if (APIRET err = DosQueryProcAddr(h, 0, entry.c_str(), &pfn)) {
        DALogError(kSource, __LINE__, kMsgNoEntry, err, kStrNoInserts, entry.c_str(), nullptr);
        return 1;
    }
    *ppfnEntry = pfn;
    return 0;
}

USHORT UxLoadUserExit(SIMSESSION *hSession, USHORT usKind, USHORT usId, PFN *ppfnEntry)
{
    Traced t("UxLoadUserExit");
    *ppfnEntry = nullptr;
    std::unique_lock lk(classLock, kTableWait);
    if (!lk.owns_lock()) {
        LogLockTimeout(__LINE__);
        return 1;
    }
    // The tables keep kinds 0 to 5 only; any other kind has no exit to find.
    if (usKind > UX_KIND_LAST_CLASS)
        return 1;
    auto it = std::find_if(classTable.begin(), classTable.end(), [&](const ClassEntry &e) { return e.id == usId; });
    if (it == classTable.end()) {
        try {
            classTable.push_back(ClassEntry{usId, {}, {}});
        } catch (const std::bad_alloc &) {
            return 1;
        }
        it = classTable.end() - 1;
    }
    switch (it->state[usKind]) {
    case kNoExit: return 0;
    case kKnown: *ppfnEntry = it->entry[usKind]; return 0;
    default: {
        USHORT r = LoadUserX(hSession, usKind, *it);
        *ppfnEntry = it->entry[usKind];
        return r;
    }
    }
}

USHORT UxLoadWbUserExit(SIMSESSION *hSession, USHORT usKind, const char *pszWorkBasket, PFN *ppfnEntry, void *)
{
    Traced t("UxLoadWbUserExit");
    *ppfnEntry = nullptr;
    if (!pszWorkBasket || usKind != UX_KIND_WORKBASKET)
        return 1;
    std::unique_lock lk(basketLock, kTableWait);
    if (!lk.owns_lock()) {
        LogLockTimeout(__LINE__);
        return 1;
    }
    std::array<char, UX_WB_ID_SIZE> id{};
    std::memcpy(id.data(), pszWorkBasket, strnlen(pszWorkBasket, UX_WB_ID_SIZE - 1));
    auto it = std::find_if(basketTable.begin(), basketTable.end(), [&](const BasketEntry &e) { return e.id == id; });
    if (it == basketTable.end()) {
        try {
            basketTable.push_back(BasketEntry{id, kNotLookedUp, nullptr});
        } catch (const std::bad_alloc &) {
            return 1;
        }
        it = basketTable.end() - 1;
    }
    if (it->state == kNotLookedUp) {
        USHORT r = LoadWbUserX(hSession, *it);
        *ppfnEntry = it->entry;
        return r;
    }
    *ppfnEntry = it->entry;
    return 0;
}

USHORT UxTerminate(void)
{
    Traced t("UxTerminate");
    for (std::timed_mutex *m : {&classLock, &basketLock}) {
        std::unique_lock lk(*m, kTableWait); // cleared even when the wait ran out
        if (m == &classLock)
            std::vector<ClassEntry>().swap(classTable);
        else
            std::vector<BasketEntry>().swap(basketTable);
    }
    return 0;
}

KQZ_END_C
