/*
 * An item's snapshot as display texts: its name (the value of the view's
 * naming attribute, else the client's "no name" string), its index class's
 * name, a word for its type, and each attribute of its view with its name
 * and its value in the user's national form.
 *
 * A snapshot without a view part (an item whose class the library cannot
 * give) is no failure: the item is shown with the "no name" string, an empty
 * class name and no attributes.
 */
#include "pmtext.h"

#include "kqzaucf.h"
#include "kqzaustr.h"
#include "kqzaunls.h"
#include "kqzauoim.h"

#include "kqz/win_prf.h"

#include <cstring>
#include <memory>
#include <string>

using namespace kqz::pmtext;

namespace {

constexpr size_t kTypeTextSize = 100;
// Item of the view group, keyed by the view id, that holds the id of the attribute used as the
// item's name.
constexpr USHORT kCnfNameAttr = 3501;
constexpr const char *kNotHandled = "Attribute type not handled.";
constexpr const char *kNationalApp = "TL_National";

// The display text of one value as a string.
std::string Display(const char *value, USHORT type)
{
    // The text of one value is limited to this buffer: ConvertAttrToAscii cuts what does not fit
    // in kWorkBufferSize bytes, terminator included.
    auto buf = std::make_unique<char[]>(kWorkBufferSize);
    ConvertAttrToAscii(value, type, buf.get(), kWorkBufferSize, nullptr);
    return buf.get();
}

// Copies into the caller's buffer, cut to its size on a character boundary.
void Put(char *buf, ULONG cb, const char *text)
{
    if (!buf || cb == 0)
        return;
    // StrCopy takes a 16-bit size. Without the limit a buffer of 65536 bytes would be passed as
    // size 0.
    StrCopy(buf, text, static_cast<uint16_t>(cb > 0xFFFFu ? 0xFFFFu : cb));
}

USHORT NameOf(SIMSESSION *h, const ICVIEWSTRUCT *view, std::string *name)
{
    // 0 stands for no naming attribute and leads to the "no name" string below.
    USHORT attr = 0;
    if (view) {
        RCSTRUCT rc{};
        const USHORT key = view->usViewId;
        const USHORT r = AuCnfGetVal(h, AUCF_GROUP_VIEW, kCnfNameAttr, &key, nullptr, &attr, sizeof attr, &rc);
        if (r != 0) {
            // A view without a naming attribute is an ordinary case and is not logged. Other
            // failures are logged, but the item still gets a name.
            if (r != AUCF_RC_NOT_SET)
                LogSettings(__LINE__, "AuCnfGetVal", r);
            attr = 0;
        }
    }
    if (attr && view)
        for (USHORT i = 0; i < view->usNumAttributes; ++i) {
            const ATTRLISTSTRUCT &a = view->PATTRLISTSTRUCT[i];
            if (a.usAttrId != attr)
                continue;
            if (a.pszAttributeValue) {
                *name = Display(a.pszAttributeValue, a.usAttrType);
                return 0;
            }
            // The naming attribute was found without a value, so the search ends and the "no name"
            // string is used.
            break;
        }
    String(kStrNoName, name);
    return 0;
}

USHORT ClassNameOf(SIMSESSION *h, const ICVIEWSTRUCT *view, USHORT usFor, char **out)
{
    // An allocated empty string, not a null pointer or a literal, so FreeAsciiSnapshot can free
    // the class name like the others.
    if (!view) {
        *out = Copy("");
        return *out ? 0 : kRcNoMemory;
    }
    RCSTRUCT rc{};
    // For a fax the name is that of the index class, otherwise that of the user's view. The type
    // and the id passed below must switch together.
    const bool fax = usFor == PMTEXT_FOR_FAX;
    const LONG r = ZarUdiGetClassInfo(h, fax ? FM_CLASSTYPE_CLASS : FM_CLASSTYPE_VIEW,
                                      fax ? view->usIndexClass : view->usViewId, nullptr, &rc);
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    if (r != 0 || !info) {
        LogCall(__LINE__, "ZarUdiGetClassInfo", Code(r));
        LibFree(h, info);
        // When the call succeeds but gives no record, r is 0, so a code of its own is returned;
        // otherwise the caller would go on without a class name.
        return r ? Code(r) : FM_RC_CLASS_NOT_FOUND;
    }
    *out = Copy(info->szClassName);
    LibFree(h, info);
    if (!*out) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    return 0;
}

USHORT AttrsOf(SIMSESSION *h, const ICVIEWSTRUCT *view, ASCIISNAPSHOT *snap)
{
    if (!view || view->usNumAttributes == 0)
        return 0;
    // The table is zeroed, so entries not yet filled hold null pointers, which Free accepts.
    snap->pAttrs = static_cast<ASCIIATTR *>(Alloc(sizeof(ASCIIATTR) * view->usNumAttributes));
    if (!snap->pAttrs) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    // Set before the loop so that, if an attribute fails halfway, FreeAsciiSnapshot still walks
    // the whole table and frees the texts already stored.
    snap->usNumAttrs = view->usNumAttributes;
    for (USHORT i = 0; i < view->usNumAttributes; ++i) {
        const ATTRLISTSTRUCT &a = view->PATTRLISTSTRUCT[i];
        ASCIIATTR &out = snap->pAttrs[i];
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetAttrInfo(h, a.usAttrId, nullptr, &rc);
        const auto *info = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1);
        if (r != 0 || !info) {
            LogCall(__LINE__, "ZarUdiGetAttrInfo", Code(r));
            LibFree(h, info);
            return r ? Code(r) : FM_RC_ATTR_NOT_FOUND;
        }
        out.pszName = Copy(info->szAttributeName);
        LibFree(h, info);
        if (!out.pszName) {
            LogNoMemory(__LINE__);
            return kRcNoMemory;
        }
        // An attribute without a value keeps a null pszValue, which sets it apart from one whose
        // value is an empty text.
        if (a.pszAttributeValue) {
            out.pszValue = Copy(Display(a.pszAttributeValue, a.usAttrType));
            if (!out.pszValue) {
                LogNoMemory(__LINE__);
                return kRcNoMemory;
            }
        }
    }
    return 0;
}

} // namespace

namespace kqz::pmtext {

// Each text is stored in snap as soon as it is made, and an early return frees none of them. The
// caller releases a partly filled snapshot with FreeAsciiSnapshot.
USHORT FillAsciiSnapshot(SIMSESSION *h, const SNAPSHOTSTRUCT *lib, ULONG fWithAttrs, USHORT usFor, ASCIISNAPSHOT *snap)
{
    const ICVIEWSTRUCT *view = lib->pICView;
    std::string name;
    NameOf(h, view, &name);
    snap->pszItemName = Copy(name);
    if (!snap->pszItemName) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    snap->usItemType = lib->usItemType;
    std::string type;
    // The choice has two outcomes: whatever is not a folder is shown with the document word.
    String(lib->usItemType == PMTEXT_TYPE_FOLDER ? kStrFolder : kStrDocument, &type);
    snap->pszItemType = static_cast<char *>(Alloc(kTypeTextSize));
    if (!snap->pszItemType) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    StrCopy(snap->pszItemType, type.c_str(), kTypeTextSize);
    if (const USHORT r = ClassNameOf(h, view, usFor, &snap->pszClassName); r != 0)
        return r;
    // For a fax, or without a view, szPrivString stays empty as Alloc left it.
    if (usFor != PMTEXT_FOR_FAX && view)
        if (const USHORT r = ClassPriv(h, FM_CLASSTYPE_VIEW, view->usViewId, snap->szPrivString, __LINE__); r != 0)
            return r;
    // Without fWithAttrs the table stays null with count 0, and no attribute is looked up in the
    // library.
    return fWithAttrs ? AttrsOf(h, view, snap) : 0;
}

} // namespace kqz::pmtext

KQZ_BEGIN_C

USHORT GetAsciiSnapshotClosed(SIMSESSION *hSession, void *, const char *pszItemID, ULONG fWithAttrs,
                              ASCIISNAPSHOT **ppSnap, USHORT usFor)
{
    *ppSnap = static_cast<ASCIISNAPSHOT *>(Alloc(sizeof(ASCIISNAPSHOT)));
    if (!*ppSnap) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    // The id is copied into a zeroed local buffer, one byte less than its size, so it is
    // terminated even when the caller's text fills the field. A null id becomes an empty one.
    char id[PMTEXT_ITEMID_SIZE] = {};
    if (pszItemID)
        std::memcpy(id, pszItemID, strnlen(pszItemID, PMTEXT_ITEMID_SIZE - 1));
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetItemSnapshot(hSession, id, FM_SNAP_VIEW_ATTRS, nullptr, &rc);
    const auto *lib = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    // A snapshot of an item without a class comes back with that code: no view part.
    if ((r != 0 && !(Code(r) == FM_RC_SNAPSHOT_NO_CLASS && lib)) || !lib) {
        // The snapshot block made above stays in *ppSnap on this and later failures, so the caller
        // has to call FreeAsciiSnapshot whatever the result.
        LogCall(__LINE__, "ZarUdiGetItemSnapshot", Code(r));
        LibFree(hSession, lib);
        return r ? Code(r) : FM_RC_NO_ITEM_ROW;
    }
    const USHORT result = FillAsciiSnapshot(hSession, lib, fWithAttrs, usFor, *ppSnap);
    // The library's snapshot can go now, because the display snapshot holds copies of its texts
    // and no pointers into it.
    LibFree(hSession, lib);
    return result;
}

void FreeAsciiSnapshot(SIMSESSION *, void *, ASCIISNAPSHOT **ppSnap)
{
    // Together with the clearing of *ppSnap below, this makes a second call with the same pointer
    // do nothing.
    if (!ppSnap || !*ppSnap)
        return;
    ASCIISNAPSHOT *s = *ppSnap;
    *ppSnap = nullptr;
    // pAttrs is tested as well, since a snapshot that failed early or was asked for without
    // attributes has no table. The texts go before the table that points to them.
    for (USHORT i = 0; s->pAttrs && i < s->usNumAttrs; ++i) {
        Free(s->pAttrs[i].pszValue);
        Free(s->pAttrs[i].pszName);
    }
    Free(s->pAttrs);
    Free(s->pszClassName);
    Free(s->pszItemName);
    Free(s->pszItemType);
    Free(s);
}

char *ConvertAttrToAscii(const char *pszValue, USHORT usAttrType, char *pszBuf, ULONG cbBuf, void *pContext)
{
    if (!pszBuf || cbBuf == 0)
        return pszBuf;
    // The buffer holds a valid empty text from here on, before any of the conversions run.
    pszBuf[0] = '\0';
    const char *value = pszValue ? pszValue : "";
    // The date and time builders take a 16-bit size, so a larger buffer is offered to them as
    // 65535 bytes.
    const auto size = static_cast<uint16_t>(cbBuf > 0xFFFFu ? 0xFFFFu : cbBuf);
    switch (usAttrType) {
    case FM_ATTR_VARCHAR:
    case FM_ATTR_CHAR:
    case FM_ATTR_TIMESTAMP: Put(pszBuf, cbBuf, value); break;
    case FM_ATTR_SMALLINT:
    case FM_ATTR_INTEGER:
        // Leading blanks are dropped, so "   42" is shown as "42".
        while (*value == ' ')
            ++value;
        Put(pszBuf, cbBuf, value);
        break;
    case FM_ATTR_DECIMAL: {
        std::string number(value);
        PlixStripLeadingZeros(number.data());
        // The strip worked on the characters in place and std::string does not notice a shorter
        // text, so its length is set again from the terminator.
        number.resize(std::strlen(number.c_str()));
        char decimal[8] = {};
        // The user's national settings give the decimal sign, "." when there is none. Only its
        // first byte is used: with "," the value "12.50" becomes "12,50".
        PrfQueryProfileString(HINI_PROFILE, kNationalApp, "sDecimal", ".", decimal, sizeof decimal);
        // "." is a single byte that no multi-byte character of the code page holds.
        if (const size_t at = number.find('.'); at != std::string::npos && decimal[0])
            number[at] = decimal[0];
        Put(pszBuf, cbBuf, number.c_str());
        break;
    }
    case FM_ATTR_DATE: {
        uint16_t y = 0, m = 0, d = 0;
        // If the value cannot be read as a date, or the national form cannot be built, the stored
        // text is shown unchanged. Put then overwrites whatever the builder may have left in the
        // buffer.
        if (!NlsParseOimDate(value, &y, &m, &d) || !NlsBuildDate(y, m, d, pszBuf, size, pContext))
            Put(pszBuf, cbBuf, value);
        break;
    }
    case FM_ATTR_TIME: {
        uint16_t hh = 0, mm = 0, ss = 0;
        // The same fallback as for dates: a time that cannot be read or built is shown as stored.
        if (!NlsParseOimTime(value, &hh, &mm, &ss) ||
            !NlsBuildTime(hh, mm, static_cast<int16_t>(ss), pszBuf, size, pContext))
            Put(pszBuf, cbBuf, value);
        break;
    }
    // An unknown type is no error for the caller; the fixed text takes the place of the value.
    default: Put(pszBuf, cbBuf, kNotHandled); break;
    }
    return pszBuf;
}

KQZ_END_C
