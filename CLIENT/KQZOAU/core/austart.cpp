// The client base's start-up: the one place its process-wide state comes to
// life, once per process when the base is loaded, and ends when the process
// releases it.
//
// Start-up never fails the load: a program that links the base gets it
// whole. Without the resource module's handle the client strings are
// missing, which every caller already handles; without a profile the
// national settings keep their defaults.
#include <cstdlib>
#include <cstring>

#include <kqz/dos_nls.h>
#include <kqz/dos_sem.h>
#include <kqz/win.h>
#include <kqzoar.h>

#include "aubase.h"
#include "autrace.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzautext.h"
#include "kqzautrace.h"

namespace kqz::au {
namespace {

// Constructing the static g_base brings the base up: memory debugging and the trace first, then
// the anchor block, resource module, code pages, mutexes and country, and last the national
// settings and text services. The results stay in file-level variables, which the compare and
// upper-case callbacks read when called and the exported queries hand out. Until g_base is
// constructed these variables hold their initial values, so an earlier query gets 0. Its
// destructor ends the trace.
constexpr const char *kNationalApp = "TL_National";
constexpr const char *kCountryApp = "RI_DIRARIZI";
constexpr uint32_t kPlaceholderIds[6] = {20613, 20614, 20615, 20616, 20617, 20618};
constexpr size_t kPlaceholderSize = 32;

HAB g_hab = 0;
HMTX g_exitMutexes[2] = {0, 0};
HMODULE g_resources = 0;
ULONG g_country = 1;

std::string ProfileString(const char *key, const char *fallback, size_t keep)
{
    char buf[16] = {};
    PrfQueryProfileString(HINI_PROFILE, kNationalApp, key, fallback, buf, sizeof buf);
    std::string s(buf);
    // A key that is present but empty takes the fallback too: an empty sDate still gives "-".
    if (s.empty())
        s = fallback;
    return CutOnCharacter(s, keep);
}

void ReadNationalSettings()
{
    AUNLSSETTINGS s{};
    s.iDate = PrfQueryProfileInt(HINI_PROFILE, kNationalApp, "iDate", NLS_DATE_MDY);
    s.chDateSeparator = ProfileString("sDate", "-", 1)[0];
    s.iTime = PrfQueryProfileInt(HINI_PROFILE, kNationalApp, "iTime", NLS_CLOCK_12);
    s.chTimeSeparator = ProfileString("sTime", ":", 1)[0];
    std::string am = ProfileString("s1159", "am", NLS_MARK_SIZE - 1);
    std::string pm = ProfileString("s2359", "pm", NLS_MARK_SIZE - 1);
    // At most NLS_MARK_SIZE - 1 bytes were asked for above, which leaves room for the terminator
    // that the extra 1 copies.
    std::memcpy(s.szAm, am.c_str(), am.size() + 1);
    std::memcpy(s.szPm, pm.c_str(), pm.size() + 1);
    s.chDecimal = ProfileString("sDecimal", ".", 1)[0];
    s.chThousand = ProfileString("sThousand", ",", 1)[0];
    std::string placeholders[6];
    const char *ph[6];
    for (int i = 0; i < 6; ++i) {
        LoadClientString(kPlaceholderIds[i], placeholders[i], kPlaceholderSize);
        // Taken only after the load, which may move the string's storage. The strings must outlive
        // the AuNlsBuildSettings call, since ph merely points into them.
        ph[i] = placeholders[i].c_str();
    }
    AuNlsBuildSettings(&s, ph);
    AuNlsSetSettings(&s);
}

void LogForText(const char *source, uint32_t line, uint32_t msg, uint32_t rc, uint32_t id, const char *i1,
                const char *i2)
{
    // Only the low 16 bits of the line number are kept, so 65537 is logged as 1. A second insert
    // without a first is dropped.
    DALogError(source, static_cast<uint16_t>(line), msg, rc, id, i1, i1 ? i2 : nullptr, nullptr);
}

uint32_t TextFor(uint32_t id, char *dest)
{
    return GetMessage(id, dest, 0, nullptr);
}

void *AllocForText(uint32_t cb, const char *file, uint32_t line)
{
    return XPlixAlloc(cb, nullptr, file, line);
}

void FreeForText(void *pv, const char *file, uint32_t line)
{
    XPlixFree(pv, nullptr, file, line);
}

uint32_t CompareForText(uintptr_t hab, const char *a, const char *b)
{
    // A zero hab falls back to the base's own anchor block. If the national comparison fails,
    // strcmp decides by bytes, so the caller still gets an order; other results pass through
    // unchanged.
    ULONG r = WinCompareStrings(static_cast<HAB>(hab ? hab : g_hab), aulCpList[0], g_country, a, b, 0);
    return r == WCS_ERROR ? (std::strcmp(a, b) == 0  ? AU_CMP_EQUAL
                             : std::strcmp(a, b) < 0 ? AU_CMP_LESS
                                                     : AU_CMP_GREATER)
                          : r;
}

void UpperForText(char *psz)
{
    WinUpper(g_hab, aulCpList[0], g_country, psz);
}

void InstallTextServices()
{
    AUTEXTSERVICES s{};
    // Passed by address because the mode changes at run time, for example to DATRACE_OFF when a
    // write to the trace file fails.
    s.plTrace = &lDATrace;
    s.pfnTrace = XDATrace;
    s.pfnLogError = LogForText;
    s.pfnGetText = TextFor;
    s.pfnAlloc = AllocForText;
    s.pfnFree = FreeForText;
    s.pfnCompare = CompareForText;
    s.pfnUpper = UpperForText;
    AuTextSetServices(&s);
}

struct BaseLifetime {
    BaseLifetime()
    {
        // Presence alone counts: DA_DEBUG_MEM=0 switches it on as well.
        SetMemoryDebugging(std::getenv("DA_DEBUG_MEM") != nullptr);
        StartTrace();
        g_hab = WinInitialize(0);
        if (GetResourceDLLHandle(&g_resources) != 0)
            g_resources = 0;
        // No bidirectional-language module on this platform: fRTLResources and ulBidiData stay 0.
        ULONG cb = 0;
        DosQueryCp(sizeof aulCpList, reinterpret_cast<ULONG *>(aulCpList), &cb);
        for (HMTX &m : g_exitMutexes)
            DosCreateMutexSem(nullptr, &m, 0, FALSE);
        g_country = static_cast<ULONG>(PrfQueryProfileInt(HINI_PROFILE, kCountryApp, "iCountry", 1));
        // Has to follow the fetch of the resource module's handle, as the placeholder texts are
        // client strings.
        ReadNationalSettings();
        InstallTextServices();
    }
    ~BaseLifetime() { EndTrace(); }
};

BaseLifetime g_base;

} // namespace

uint32_t BaseAnchorBlock()
{
    return g_hab;
}

HMODULE BaseResourceModule()
{
    return g_resources;
}

} // namespace kqz::au

KQZ_BEGIN_C

ULONG DAQueryAnchorBlock(void)
{
    return kqz::au::BaseAnchorBlock();
}

HMODULE DAQueryResourceModule(void)
{
    return kqz::au::BaseResourceModule();
}

HMTX DAQueryUserExitMutex(uint32_t ulWhich)
{
    // Valid indexes are 0 and 1; any other value yields 0 instead of a handle.
    return ulWhich < 2 ? kqz::au::g_exitMutexes[ulWhich] : 0;
}

KQZ_END_C
