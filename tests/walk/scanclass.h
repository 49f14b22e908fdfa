/*
 * The content class a scan is saved in, on a walk's copy of the sample: the
 * sample's parts name the library's system classes without the library
 * listing them, and the scan session's save dialog offers only the listed
 * ones among its own. The copy is given the TIFF class its pages are written
 * in, by number, as the library's administrator gives a class its number.
 */
#ifndef KQZ_WALK_SCANCLASS_H
#define KQZ_WALK_SCANCLASS_H

#include "kqzfmadmin.h"
#include "kqzfmsettings.h"

#include <cstdio>
#include <string>

namespace kqz::walk {

inline constexpr USHORT kScanTiffClass = 14;
inline constexpr const char *kScanTiffClassName = "TIFFG4";

// "" once the library lists the class (added when it did not), else what failed.
inline std::string ListScanTiffClass(SIMSESSION *s)
{
    RCSTRUCT rc{};
    if (Qx3ListContentClasses(s, FM_CC_LIST_ALL, nullptr, &rc) == 0 && rc.ulParam1) {
        bool listed = false;
        const auto *classes = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
        for (uintptr_t i = 0; i < rc.ulParam2; ++i)
            listed = listed || classes[i].usContentClsID == kScanTiffClass;
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
        if (listed)
            return {};
    }
    rc = RCSTRUCT{};
    if (const LONG r = Qx3SetReserve(s, &rc); r != 0)
        return "Qx3SetReserve answered " + std::to_string(r);
    CONTENTCLASSINFO cc{};
    cc.cbStruct = CONTENTCLASSINFO_STRUCT;
    cc.usContentClsID = kScanTiffClass;
    std::snprintf(cc.szCCName, sizeof cc.szCCName, "%s", kScanTiffClassName);
    std::snprintf(cc.szCCDesc, sizeof cc.szCCDesc, "%s", "Scanned pages, TIFF G4");
    rc = RCSTRUCT{};
    if (const LONG r = Qx3AddContentClass(s, &cc, nullptr, &rc); r != 0)
        return "Qx3AddContentClass answered " + std::to_string(r);
    return {};
}

} // namespace kqz::walk

#endif
