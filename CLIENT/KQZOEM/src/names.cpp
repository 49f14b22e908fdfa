/*
 * Item display names: the value of the attribute that the user's settings
 * name for the item's index class, in the form a person reads it. Also the
 * real library calls behind the item helpers' table and their error log.
 */
#include "emint.h"
#include "names.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzaustr.h"
#include "kqzdbcs.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmsettings.h"
#include "kqzolg.h"

#include <cstring>
#include <mutex>
#include <set>

namespace kqz::em {

namespace {

// Turns an item ID into a display name and holds the table of library calls used on the way.
// EU_GetItemName goes from the item to its index class, from the class to the configured
// attribute, then reads that attribute, asks for its type and hands both to
// EU_FormatAttrValueString. The library steps run through Ports(), which is filled once from
// RealPorts() and whose entries can be replaced. Text copies are cut by WholeChars, so a short
// buffer does not end in half a character.
constexpr const char *kSource = "KQZOEM";
constexpr USHORT kNamingGroup = 3500, kNamingItem = 3501;
constexpr ULONG kCloseDiscard = 1; // a reader's close keeps no change
constexpr size_t kValueSize = EM_ITEMNAME_SIZE;

// Everything but the structure tag starts at zero, so a port can test ulParam1 for a block even
// after a call that left it alone.
RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// Zero is skipped because ports also come here after a failed call, when ulParam1 may still hold
// its initial zero.
void Release(SIMSESSION *s, uintptr_t block)
{
    if (!block)
        return;
    RCSTRUCT rc = Rc();
    ZarUdiFree(s, reinterpret_cast<void *>(block), &rc);
}

// While this is null, ListBlock takes its memory from DA_ALLOC.
ListAlloc g_alloc = nullptr;

// Copies whole characters of src, at most most bytes, and a terminator.
void CopyWhole(char *dest, const char *src, size_t most)
{
    const std::string cut = WholeChars(src, most);
    // dest needs room for most + 1 bytes; with most 0 only the terminator is written.
    std::memcpy(dest, cut.c_str(), cut.size() + 1);
}

} // namespace

std::string WholeChars(std::string_view text, size_t most)
{
    // The copy supplies the terminator that the loop relies on and that a string_view need not
    // have. A null byte inside the text therefore ends it.
    const std::string s(text);
    size_t used = 0;
    for (const char *p = s.c_str(); *p;) {
        const char *next = NextChar(p);
        const auto len = static_cast<size_t>(next - p);
        // With most 4, a one-byte character and two two-byte ones bring used to 1, then 3; the
        // last would make 5, so 3 bytes are kept.
        if (used + len > most)
            break;
        used += len;
        p = next;
    }
    return s.substr(0, used);
}

ItemPorts RealPorts()
{
    ItemPorts p;
    p.itemClass = [](SIMSESSION *s, const char *id, USHORT *cls) {
        RCSTRUCT rc = Rc();
        const LONG r = ZarUdiGetItemInfo(s, id, 0, nullptr, &rc);
        // The class lies inside the returned block and must be read before Release. Without a
        // block *cls keeps the caller's value.
        if (r == 0 && rc.ulParam1)
            *cls = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
        Release(s, rc.ulParam1);
        return r;
    };
    p.namingAttr = [](SIMSESSION *s, USHORT cls, USHORT *attr) {
        RCSTRUCT rc = Rc();
        return AuCnfGetVal(s, kNamingGroup, kNamingItem, &cls, nullptr, attr, sizeof *attr, &rc);
    };
    p.openAttrs = [](SIMSESSION *s, const char *id, void **handle) {
        RCSTRUCT rc = Rc();
        const LONG r = ZarUdiOpenItemAttr(s, id, 0, FM_ACCESS_READ, nullptr, &rc);
        // ulParam1 is the open handle here, so it is not released; the caller ends it with
        // closeAttrs.
        if (r == 0)
            *handle = reinterpret_cast<void *>(rc.ulParam1);
        return r;
    };
    p.readAttr = [](SIMSESSION *s, void *handle, USHORT attr, std::string *value, bool *has) {
        RCSTRUCT rc = Rc();
        const LONG r = ZarUdiReadAttr(s, static_cast<ITEM *>(handle), attr, nullptr, &rc);
        *has = r == 0 && rc.ulParam1 != 0;
        // The text is copied out because Release below frees the block it lies in.
        if (*has)
            *value = reinterpret_cast<const char *>(rc.ulParam1);
        Release(s, rc.ulParam1);
        return r;
    };
    p.closeAttrs = [](SIMSESSION *s, void *handle) {
        RCSTRUCT rc = Rc();
        return ZarUdiCloseAttr(s, static_cast<ITEM *>(handle), kCloseDiscard, nullptr, &rc);
    };
    p.attrType = [](SIMSESSION *s, USHORT attr, USHORT *type) {
        RCSTRUCT rc = Rc();
        const LONG r = ZarUdiGetAttrInfo(s, attr, nullptr, &rc);
        if (r == 0 && rc.ulParam1)
            *type = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1)->usAttrType;
        Release(s, rc.ulParam1);
        return r;
    };
    p.itemType = [](SIMSESSION *s, const char *id, LONG *type) {
        RCSTRUCT rc = Rc();
        // The library call takes a writable pointer, so it gets a copy instead of the caller's
        // const text.
        std::string copy(id);
        const LONG r = ZarUdiGetItemType(s, copy.data(), nullptr, &rc);
        // ulParam1 is the type itself, not a block, so nothing is released.
        if (r == 0)
            *type = static_cast<LONG>(rc.ulParam1);
        return r;
    };
    p.openToc = [](SIMSESSION *s, const char *folder, std::vector<TOCENTRYSTRUCT> *entries, void **toc) {
        RCSTRUCT rc = Rc();
        std::string copy(folder);
        const LONG r = ZarUdiGetTOC(s, copy.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr,
                                    nullptr, &rc);
        // A failed call leaves entries and *toc untouched, so there is nothing to close.
        if (r != 0)
            return r;
        auto *h = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
        *toc = h;
        // Entries are appended to whatever the vector already holds. A null control block adds
        // none.
        for (ULONG i = 0; h && i < h->ulNumOfTOCEntries; ++i)
            entries->push_back(h->pTOCEntry[i]);
        return r;
    };
    p.closeToc = [](SIMSESSION *s, void *toc) {
        RCSTRUCT rc = Rc();
        return Qx3CloseTOC(s, static_cast<TOCCONTROLSTRUCT *>(toc), nullptr, &rc);
    };
    p.classView = [](SIMSESSION *s, USHORT cls, LONG *view) {
        RCSTRUCT rc = Rc();
        const LONG r = ZarUdiGetIndexClassView(s, cls, nullptr, &rc);
        if (r == 0)
            *view = static_cast<LONG>(rc.ulParam1);
        return r;
    };
    p.classPriv = [](SIMSESSION *s, USHORT kind, USHORT id, char **priv) {
        RCSTRUCT rc = Rc();
        // Success with usParam other than 1 answers 0 with a null string, so a caller must test
        // both. A string that is handed out stays allocated until the caller passes it to
        // freeBlock.
        const LONG r = Qx3QueryClassPriv(s, kind, id, nullptr, &rc);
        *priv = r == 0 && rc.usParam == 1 ? reinterpret_cast<char *>(rc.ulParam1) : nullptr;
        return r;
    };
    p.freeBlock = [](SIMSESSION *s, void *block) { Release(s, reinterpret_cast<uintptr_t>(block)); };
    p.granted = [](const char *priv, USHORT code, bool *granted) {
        RCSTRUCT rc = Rc();
        // The answer is in usParam, apart from the return code: code 0 with *granted false is an
        // ordinary refusal, not a failure.
        const LONG r = Qx3QueryPrivBuffer(priv, code, &rc);
        *granted = r == 0 && rc.usParam == 1;
        return r;
    };
    p.userPriv = [](char *priv) { return GetPrivString(priv) != 0; };
    p.handlers = [](SIMSESSION *s, CONTENTCLASSHANDLER **records, ULONG *count) {
        RCSTRUCT rc = Rc();
        const LONG r = Qx3GetContentClassHandlers(s, "", nullptr, &rc);
        // The records are not released here, and after a failure both outputs keep what the caller
        // put in them.
        if (r == 0) {
            *records = reinterpret_cast<CONTENTCLASSHANDLER *>(rc.ulParam1);
            *count = static_cast<ULONG>(rc.ulParam2);
        }
        return r;
    };
    return p;
}

ItemPorts &Ports()
{
    // Built on the first call and handed out by reference, so an entry replaced through it stays
    // in force for later calls.
    static ItemPorts ports = RealPorts();
    return ports;
}

void SetListAlloc(ListAlloc alloc)
{
    g_alloc = alloc;
}

void *ListBlock(uint32_t cb)
{
    return g_alloc ? g_alloc(cb) : DA_ALLOC(cb);
}

void FreeListBlock(void *block)
{
    // Uses DA_FREE whichever allocator served the block, so a replacement allocator must hand out
    // memory that DA_FREE accepts.
    DA_FREE(block);
}

void LogFailure(const char *source, unsigned line, ULONG msg, ULONG rc, const char *call, const char *request)
{
    const auto at = static_cast<uint16_t>(line);
    const char *from = source ? source : kSource;
    // A null pointer ends the list of inserts, so a missing call name is passed as an empty text;
    // otherwise the request after it would be lost.
    if (request)
        DALogError(from, at, msg, rc, DA_TEXT_CALL_FAILED, call ? call : "", request, nullptr);
    else if (call)
        DALogError(from, at, msg, rc, DA_TEXT_CALL_FAILED, call, nullptr);
    else
        DALogError(from, at, msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

const char *TraceName(const EM_LISTCONTEXT *ctx, const char *name)
{
    if (!ctx || !ctx->pszTracePrefix)
        return name;
    // Names of the form "EM_X": the prefix takes the place of "EM_". Kept
    // for the life of the process, as the trace ring keeps the pointers.
    static std::mutex lock;
    static std::set<std::string> names;
    // name must contain an underscore: prefix "AB_" with "EM_Open" gives "AB_Open". Only local
    // data is touched, so this runs before the lock is taken.
    const std::string full = std::string(ctx->pszTracePrefix) + (std::strchr(name, '_') + 1);
    std::lock_guard l(lock);
    // Elements of a std::set do not move when others are added, so the pointer stays good, and a
    // name met again gives the same pointer.
    return names.insert(full).first->c_str();
}

} // namespace kqz::em

using kqz::em::Ports;
using kqz::em::Traced;

KQZ_BEGIN_C

void EU_FormatAttrValueString(USHORT usAttrType, const char *pszValue, USHORT usLength, char *pszOut)
{
    Traced trace("EU_FormatAttrValueString");
    // usLength counts the terminator; at 0 there is no room even for that, and pszOut is left
    // alone.
    if (!pszOut || usLength == 0)
        return;
    std::memset(pszOut, 0, usLength);
    const char *value = pszValue ? pszValue : "";
    const size_t most = usLength - 1u;
    switch (usAttrType) {
    case FM_ATTR_SMALLINT:
    case FM_ATTR_INTEGER:
        while (*value == ' ')
            ++value;
        kqz::em::CopyWhole(pszOut, value, most);
        break;
    case FM_ATTR_DECIMAL: {
        // The user's decimal separator as the client base read it at its start.
        AUNLSSETTINGS nls{};
        AuNlsQuerySettings(&nls);
        std::string number(value);
        // The zeros are stripped in place in the buffer, so the string's own length is then reset
        // from the new terminator.
        PlixStripLeadingZeros(number.data());
        number.resize(std::strlen(number.c_str()));
        // "." is a single byte that no multi-byte character holds.
        if (const size_t at = number.find('.'); at != std::string::npos && nls.chDecimal)
            number[at] = nls.chDecimal;
        kqz::em::CopyWhole(pszOut, number.c_str(), most);
        break;
    }
    case FM_ATTR_DATE: {
        uint16_t y = 0, m = 0, d = 0;
        // A value that does not parse, or a date that cannot be built in usLength bytes, is shown
        // as stored.
        if (!NlsParseOimDate(value, &y, &m, &d) || !NlsBuildDate(y, m, d, pszOut, usLength, nullptr))
            kqz::em::CopyWhole(pszOut, value, most);
        break;
    }
    case FM_ATTR_TIME: {
        uint16_t hh = 0, mm = 0, ss = 0;
        if (!NlsParseOimTime(value, &hh, &mm, &ss) ||
            !NlsBuildTime(hh, mm, static_cast<int16_t>(ss), pszOut, usLength, nullptr))
            kqz::em::CopyWhole(pszOut, value, most);
        break;
    }
    default: kqz::em::CopyWhole(pszOut, value, most); break;
    }
    PlixStripBlanks(pszOut);
}

ULONG EU_GetItemName(SIMSESSION *hSession, const char *pszItemID, USHORT usLength, char *pszName)
{
    Traced trace("EU_GetItemName");
    using kqz::em::LogFailure;
    char value[kqz::em::kValueSize] = {};
    char name[kqz::em::kValueSize] = {};
    auto &p = Ports();
    ULONG result = 0;
    USHORT cls = 0, attr = 0, type = 0;
    void *handle = nullptr;
    const char *id = pszItemID ? pszItemID : "";
    if (const LONG r = p.itemClass(hSession, id, &cls); r != 0) {
        result = static_cast<ULONG>(r);
        LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, result, "ZarUdiGetItemInfo");
    } else if (const USHORT c = p.namingAttr(hSession, cls, &attr); c != 0) {
        result = c;
        LogFailure(nullptr, __LINE__, kqz::em::kMsgSetting, result, "AuCnfGetVal");
    } else if (const LONG o = p.openAttrs(hSession, id, &handle); o != 0) {
        result = static_cast<ULONG>(o);
        // Cleared so that the close below is skipped when the open failed.
        handle = nullptr;
        LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, result, "ZarUdiOpenItemAttr");
    } else {
        std::string text;
        bool has = false;
        if (const LONG rd = p.readAttr(hSession, handle, attr, &text, &has); rd != 0) {
            result = static_cast<ULONG>(rd);
            LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, result, "ZarUdiReadAttr");
        } else if (has) {
            // A longer value is cut here, before it is formatted.
            kqz::em::CopyWhole(value, text.c_str(), sizeof value - 1);
        }
        if (result == 0) {
            // The type is asked for even without a value, so a failure here is still reported. An
            // empty value leaves name empty and result 0.
            if (const LONG t = p.attrType(hSession, attr, &type); t != 0) {
                result = static_cast<ULONG>(t);
                LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, result, "ZarUdiGetAttrInfo");
            } else if (value[0]) {
                EU_FormatAttrValueString(type, value, sizeof name, name);
            }
        }
    }
    if (handle) {
        if (const LONG c = p.closeAttrs(hSession, handle); c != 0) {
            LogFailure(nullptr, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(c), "ZarUdiCloseAttr");
            // An earlier failure keeps its code. When only the close fails, its code is returned
            // but the name is still delivered.
            if (result == 0)
                result = static_cast<ULONG>(c);
        }
    }
    // This also runs after a failure, so the caller gets an empty text instead of old contents.
    // With a null pszName only the code is returned.
    if (pszName && usLength > 0) {
        std::memset(pszName, 0, usLength);
        kqz::em::CopyWhole(pszName, name, usLength - 1u);
    }
    return result;
}

KQZ_END_C
