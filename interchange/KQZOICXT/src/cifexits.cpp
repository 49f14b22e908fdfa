// The sample import exits (KQZOICXT): how a site renames the definitions of
// an interchange file and maps the values of files from other systems. A
// site replaces this module by its own of the same name and entries; the
// tables below are examples.
#include "kqz/ascii.h"
#include "kqzapi.h"
#include "kqzcifexit.h"

#include <cstring>
#include <string_view>

namespace kqz::cifexit {
namespace {

struct Rename {
    std::string_view input;
    std::string_view replacement;
};

constexpr Rename kAttrNames[] = {{"EXAMPLEINPUT", "EXAMPLEOUTPUT"}};
constexpr Rename kClassNames[] = {{"QX3FIRSTCLASS", "SBIDFIRSTCLASS"}, {"QX3LASTCLASS", "SBIDSOMECLASS"}};

// Files written by this system: their types need no check against ours.
constexpr std::string_view kOwnSource = "QX/3";
// Files of the other system, whose values the setup exit maps.
constexpr std::string_view kOtherSource = "DUX";

struct ValueMapping {
    ULONG ulKind;
    USHORT usAttrId;
    std::string_view attribute;
};

constexpr ValueMapping kValueMappings[] = {
    {CIF_VALUE_SYSTEM, 3, "DOCUMENT_TYPE"}, {CIF_VALUE_SYSTEM, 8, "SSN"}, {CIF_VALUE_SYSTEM, 5, "CREATED"},
    {CIF_VALUE_SYSTEM, 29, "VERSION"},      {CIF_VALUE_USER, 2, "NAME"},
};

// Values of these numbers, of either kind, name the element's class by a
// keyword; a class whose name begins with the keyword receives it.
constexpr USHORT kClassKeyAttrs[] = {11, 20};
constexpr std::string_view kClassKeywords[] = {"TAXES", "RECEIPTS", "W2", "1040"};

constexpr USHORT kRcAttrList = 9424;  // the library's attributes could not be listed
constexpr USHORT kRcClassList = 9440; // the library's classes could not be listed
constexpr ULONG kClassesWithAttrs = FM_LISTCLASSES_WITH_ATTRS;

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (kqz::AsciiUpper(a[i]) != kqz::AsciiUpper(b[i]))
            return false;
    return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool SourceIs(const CIFHEADERSTRUCT *pHeader, std::string_view prefix)
{
    return pHeader && pHeader->pszSourceType && StartsNoCase(pHeader->pszSourceType, prefix);
}

// A later equal pair wins, as a site's longer table expects.
template <size_t N>
void RenameBy(const Rename (&table)[N], const char *pszName, char *pszNewName, ULONG *pfReplaced)
{
    *pfReplaced = 0;
    if (!pszName)
        return;
    for (const Rename &r : table) {
        if (r.input != pszName)
            continue;
        const size_t n = r.replacement.size() < CIFEXIT_NAME_SIZE - 1 ? r.replacement.size() : CIFEXIT_NAME_SIZE - 1;
        std::memcpy(pszNewName, r.replacement.data(), n);
        pszNewName[n] = '\0';
        *pfReplaced = 1;
    }
}

// A value's text: at most its length, up to a NUL.
std::string_view Text(const CIFATTRVALSTRUCT &v)
{
    if (!v.pValue)
        return {};
    const auto *p = static_cast<const char *>(v.pValue);
    return std::string_view(p, strnlen(p, v.ulLength));
}

// A list of names from the library, given back when it goes.
class NameList {
public:
    NameList(SIMSESSION *h, const RCSTRUCT &rc)
        : h_(h), names_(reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)),
          count_(names_ ? static_cast<ULONG>(rc.ulParam2) : 0)
    {
    }
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;
    ~NameList()
    {
        if (names_) {
            RCSTRUCT rc{};
            (void)ZarUdiFree(h_, const_cast<NAMESTRUCT *>(names_), &rc);
        }
    }
    const NAMESTRUCT *begin() const { return names_; }
    const NAMESTRUCT *end() const { return names_ + count_; }

private:
    SIMSESSION *h_;
    const NAMESTRUCT *names_;
    ULONG count_;
};

std::string_view Name(const NAMESTRUCT &n)
{
    return std::string_view(n.szName, strnlen(n.szName, sizeof n.szName));
}

} // namespace
} // namespace kqz::cifexit

using namespace kqz::cifexit;

extern "C" {

KQZAPI USHORT Qx3ImportAttrExit(SIMSESSION *, const char *pszName, const CIFHEADERSTRUCT *pHeader, char *pszNewName,
                                ULONG *pfReplaced, ULONG *pfNoTypeCheck)
{
    RenameBy(kAttrNames, pszName, pszNewName, pfReplaced);
    if (SourceIs(pHeader, kOwnSource))
        *pfNoTypeCheck = 1;
    return 0;
}

KQZAPI USHORT Qx3ImportClassExit(SIMSESSION *, const char *pszName, char *pszNewName, ULONG *pfReplaced)
{
    RenameBy(kClassNames, pszName, pszNewName, pfReplaced);
    return 0;
}

KQZAPI USHORT Qx3ImportSetupAttrExit(SIMSESSION *hSession, ULONG *pfHandled, ULONG *pfClassFound, ULONG ulIndex,
                                     USHORT *pusAttrId, USHORT *pusIndexClass, const CIFHEADERSTRUCT *pHeader,
                                     const CIUITEMSTRUCT *pItem)
{
    *pfHandled = 0;
    if (!SourceIs(pHeader, kOtherSource) || !pItem || !pItem->ppAttrs || ulIndex >= pItem->ulAttrs ||
        !pItem->ppAttrs[ulIndex])
        return 0;
    const CIFATTRVALSTRUCT &value = *pItem->ppAttrs[ulIndex];

    std::string_view attribute;
    for (const ValueMapping &m : kValueMappings)
        if (m.ulKind == value.ulKind && m.usAttrId == value.usAttrId)
            attribute = m.attribute;
    std::string_view keyword;
    for (USHORT id : kClassKeyAttrs)
        if (value.usAttrId == id)
            for (std::string_view k : kClassKeywords)
                if (StartsNoCase(Text(value), k))
                    keyword = k;

    if (!attribute.empty()) {
        RCSTRUCT rc{};
        if (Qx3ListAttrs(hSession, nullptr, &rc) != 0)
            return kRcAttrList;
        const NameList attrs(hSession, rc);
        for (const NAMESTRUCT &a : attrs)
            if (EqualNoCase(Name(a), attribute)) {
                *pfHandled = 1;
                *pusAttrId = a.usID;
                break;
            }
    }
    if (!keyword.empty()) {
        RCSTRUCT rc{};
        if (ZarUdiListClasses(hSession, kClassesWithAttrs, nullptr, &rc) != 0)
            return kRcClassList;
        const NameList classes(hSession, rc);
        for (const NAMESTRUCT &c : classes)
            if (StartsNoCase(Name(c), keyword)) {
                *pfClassFound = 1;
                *pusIndexClass = c.usID;
                break;
            }
    }
    return 0;
}

} // extern "C"
