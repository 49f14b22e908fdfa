// CreateAttrList: the library's attribute list from a request's pairs.
#include "svattrs.h"

#include "kqzfmlookup.h"

#include <cstdio>

namespace kqz::wfsv {
namespace {

// 906 is decided before 933, so a request with both an unknown name and a missing required
// attribute gets 906.
constexpr ULONG kRcNoClass = 905, kRcBadAttr = 906, kRcRequired = 933;

} // namespace

// Entries lie end to end: two 16-bit lengths, then the name and the value, each length counting
// its closing NUL. Nothing is copied, so data must outlive the result. Bytes after the last entry
// are ignored, and a count of 0 gives an empty list.
std::optional<std::vector<AttrSpec>> ParseAttrSpecs(uint8_t *data, size_t size, size_t count)
{
    std::vector<AttrSpec> specs;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        // at never passes size, so this subtraction cannot wrap.
        if (size - at < 4)
            return std::nullopt;
        const size_t l1 = bytes::GetLe16(data + at), l2 = bytes::GetLe16(data + at + 2);
        at += 4;
        // The order matters: zero lengths go first, as l1 - 1 would step back before the name, and
        // the size test must precede the reads of the closing NULs. Name "Date" with value "1"
        // gives l1 5 and l2 2: the NULs are at offsets 4 and 6, and the whole entry takes 11
        // bytes.
        if (l1 == 0 || l2 == 0 || size - at < l1 + l2 || data[at + l1 - 1] != 0 || data[at + l1 + l2 - 1] != 0)
            return std::nullopt;
        const char *name = reinterpret_cast<const char *>(data + at);
        specs.push_back({std::string_view(name, strnlen(name, l1)), reinterpret_cast<char *>(data + at + l1)});
        at += l1 + l2;
    }
    return specs;
}

// A name that is not found is no error here: the result is 0 and *id stays empty, so a caller must
// test both. Case counts in the comparison.
ULONG FindIndexClass(Frame &f, const char *className, std::optional<USHORT> *id)
{
    id->reset();
    RCSTRUCT *rc = f.Call("ZarUdiListClasses");
    if (LONG r = ZarUdiListClasses(f.session(), 0, nullptr, rc); r != 0) {
        f.Returned("Exit - API call failed.");
        f.Free(rc->ulParam1);
        return static_cast<ULONG>(r);
    }
    const auto *names = reinterpret_cast<const NAMESTRUCT *>(rc->ulParam1);
    for (ULONG i = 0; names && i < rc->ulParam2 && !*id; ++i)
        if (std::strcmp(names[i].szName, className) == 0)
            *id = names[i].usID;
    f.Free(rc->ulParam1);
    return 0;
}

// Walks the class's attributes, not the pairs, which gives out its order: pairs C, A for a class
// of A, B, C yield A, C. The entries point at the pairs' value texts, so the request's data must
// stay in place while out is used. On failure out may hold only part of the list.
ULONG CreateAttrList(Frame &f, const char *className, const std::vector<AttrSpec> &specs,
                     std::vector<ATTRLISTSTRUCT> &out, USHORT *classId)
{
    char text[160];
    std::optional<USHORT> id;
    if (ULONG r = FindIndexClass(f, className, &id))
        return r;
    if (!id) {
        std::snprintf(text, sizeof text, "Exit - Could not find specified QM Index Class name [%s].", className);
        f.Misc(text, kRcNoClass);
        return kRcNoClass;
    }
    std::snprintf(text, sizeof text, "Found IndexClass [%s], ID [%d].", className, *id);
    f.Misc(text);
    *classId = *id;
    RCSTRUCT *rc = f.Call("ZarUdiGetClassInfo");
    if (LONG r = ZarUdiGetClassInfo(f.session(), FM_CLASSTYPE_CLASS, *id, nullptr, rc); r != 0 || !rc->ulParam1) {
        std::snprintf(text, sizeof text, "Exit - API call failed for IndexClassID [%d].", *id);
        f.Returned(text);
        f.Free(rc->ulParam1);
        return r ? static_cast<ULONG>(r) : WF_RC_FAILED;
    }
    // Kept apart because rc is reassigned for every attribute below, while info is needed up to
    // the check of required attributes.
    const uintptr_t infoBlock = rc->ulParam1;
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(infoBlock);
    out.clear();
    std::vector<bool> used(specs.size(), false);
    ULONG walkRc = 0;
    // Ends as soon as every pair is placed; with no pairs no attribute is looked up at all.
    for (USHORT a = 0; a < info->usNbrAttrIds && out.size() < specs.size(); ++a) {
        const USHORT attrId = info->pClassAttrStruct[a].usAttrId;
        std::snprintf(text, sizeof text, "Entry, AttributeID = [%d]", attrId);
        rc = f.Call("ZarUdiGetAttrInfo", text);
        if (LONG r = ZarUdiGetAttrInfo(f.session(), attrId, nullptr, rc); r != 0 || !rc->ulParam1) {
            f.Returned("Exit - API call failed.");
            f.Free(rc->ulParam1);
            walkRc = r ? static_cast<ULONG>(r) : WF_RC_FAILED;
            break;
        }
        const auto *attr = reinterpret_cast<const ATTRINFOSTRUCT *>(rc->ulParam1);
        for (size_t s = 0; s < specs.size(); ++s) {
            // An attribute takes one pair at most. A second pair of the same name therefore stays
            // unused, out ends up shorter than specs, and the result is 906.
            if (used[s] || specs[s].name != attr->szAttributeName)
                continue;
            used[s] = true;
            ATTRLISTSTRUCT e{};
            e.ulStruct = ATTRLISTSTRUCT_STRUCT;
            e.pszAttributeValue = specs[s].value;
            e.usAttrId = attrId;
            e.usAttrType = attr->usAttrType;
            out.push_back(e);
            std::snprintf(text, sizeof text, "Attribute [%s], ID [%d], Type[%d] set to Value[%.40s].",
                          attr->szAttributeName, attrId, attr->usAttrType, specs[s].value);
            f.Misc(text);
            break;
        }
        // The entry in out holds copies of the id and type, so nothing points into this block any
        // more.
        f.Free(rc->ulParam1);
    }
    ULONG result = 0;
    if (out.size() < specs.size())
        result = kRcBadAttr;
    else if (walkRc)
        result = walkRc;
    else {
        // Only presence counts: an empty value (length 1, just its NUL) satisfies a required
        // attribute. The first one missing ends the check.
        for (USHORT a = 0; a < info->usNbrAttrIds; ++a) {
            const CLASSATTRSTRUCT &ca = info->pClassAttrStruct[a];
            if (!ca.fAttrRequiredField)
                continue;
            bool given = false;
            for (const ATTRLISTSTRUCT &e : out)
                given = given || e.usAttrId == ca.usAttrId;
            if (!given) {
                std::snprintf(text, sizeof text, "Required attribute ID [%d] missing or unspecified", ca.usAttrId);
                f.Misc(text, kRcRequired);
                result = kRcRequired;
                break;
            }
        }
    }
    f.Free(infoBlock);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // namespace kqz::wfsv
