// What the import's tests read back from the library through a session of
// their own: the items a work basket holds (with their index classes) and
// the bytes of an item's content parts.
#ifndef KQZ_IMLIBRARY_H
#define KQZ_IMLIBRARY_H

#include "kqzapi.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kqz::imtest {

// The items the basket holds, and each one's index class into classes.
inline std::vector<std::string> Holds(SIMSESSION *s, const std::string &basket,
                                      std::map<std::string, USHORT> *classes = nullptr)
{
    std::string id = basket;
    RCSTRUCT rc{};
    std::vector<std::string> out;
    if (!s || ZarUdiGetTOC(s, id.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr, nullptr,
                           &rc) != 0)
        return out;
    auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
    for (ULONG i = 0; toc && i < toc->ulNumOfTOCEntries; ++i) {
        out.emplace_back(toc->pTOCEntry[i].szItemID, strnlen(toc->pTOCEntry[i].szItemID, FM_ITEMID_SIZE - 1));
        if (classes)
            (*classes)[out.back()] = toc->pTOCEntry[i].usIndexClass;
    }
    RCSTRUCT c{};
    Qx3CloseTOC(s, toc, nullptr, &c);
    return out;
}

// The bytes of one part.
inline std::string ReadPart(SIMSESSION *s, OBJ obj)
{
    RCSTRUCT rc{};
    if (ZarUdiOpenObject(s, &obj, FM_OBJ_ACCESS_READ0, 2, 0, FM_OPEN_MEMORY, nullptr, &rc) != 0)
        return "(not opened)";
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    RCSTRUCT r{};
    ZarUdiSeekObject(s, acc, FM_SEEK_END, 0, nullptr, &r);
    std::string bytes(r.ulParam1, '\0');
    r = RCSTRUCT{};
    ZarUdiSeekObject(s, acc, FM_SEEK_SET, 0, nullptr, &r);
    r = RCSTRUCT{};
    if (!bytes.empty())
        ZarUdiReadObject(s, acc, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr, &r);
    r = RCSTRUCT{};
    ZarUdiCloseObject(s, acc, 0, nullptr, &r);
    return bytes;
}

// The content parts of an item, their bytes read back.
inline std::vector<std::string> Parts(SIMSESSION *s, const std::string &item)
{
    std::string id = item;
    RCSTRUCT rc{};
    std::vector<std::string> out;
    if (!s || ZarUdiGetItemAffiliatedTOC(s, id.data(), FM_AFF_CONTENT, nullptr, &rc) != 0 || !rc.ulParam1)
        return out;
    const auto *parts = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; i < rc.ulParam2; ++i)
        out.push_back(ReadPart(s, parts[i].Obj));
    RCSTRUCT f{};
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    return out;
}

} // namespace kqz::imtest

#endif
