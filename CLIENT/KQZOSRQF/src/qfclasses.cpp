// The searchable views of the library and the query fields of one view,
// shared by the query form and the index form. The class list is read once
// per process and copied to each caller: classes and privileges added while
// the client runs are seen after a restart.
#include "qfclasses.h"

#include "kqzofrmg.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzdbcs.h"
#include "kqzfmlookup.h"
#include "kqzfmsettings.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::qf {
namespace {

// Reads the classes, views and attributes of the library and turns them into the class list and
// field definitions that a form shows. FrmInitDocClasses fills a cache for the whole process under
// a mutex and gives each caller its own copy. FrmBuildFields does the fields of one view in the
// user's saved order, and BuildAllFields does those of every attribute that is not reserved. Both
// gather everything in vectors first and only then replace the caller's arrays. Field 0 is the
// class row, so attribute positions start at 1. Library blocks are copied and released at once, so
// no result points into them.
constexpr const char *kSource = "KQZOSRQF\\QFCLASS";
constexpr uint32_t kMsgCallFailed = 6506;
constexpr uint32_t kMsgNoMemory = 5001;
constexpr uint32_t kMsgGrowFailed = 6599;
constexpr uint32_t kMsgConfigRead = 6540;
constexpr uint32_t kMsgNoClasses = 6784;
constexpr uint32_t kMsgUnknownAttr = 6790;
constexpr uint32_t kStrClassLabel = 11727;
constexpr USHORT kPrivSearch = 154;
constexpr USHORT kPrivIndex = 155;
constexpr USHORT kMnemonicSize = 8;
constexpr USHORT kFieldOrderSize = 254;
// Spare zeroed entries behind both arrays. The field array needs at least one of them for the
// class row: 3 attributes give 8 entries, of which fields 0 to 3 are used.
constexpr int kExtraEntries = 5;
constexpr size_t kLabelChars = 32;
constexpr int16_t kClassFieldLimit = 32;
constexpr int16_t kAllClassesFieldLimit = 64;
constexpr auto kCacheWait = std::chrono::milliseconds(30000);
// The system's reserved classes as FrmInitDocClasses gives them.
constexpr USHORT kSysClasses[FRM_SYSCLASS_COUNT] = {1, 6, 6, 7, 4, 5};
constexpr int kResultsClassIndex = 3;

// Held whenever g_cache or g_cacheBuilt is read or changed. It is a timed mutex so that
// FrmInitDocClasses can give up after kCacheWait instead of hanging behind a slow library call.
std::timed_mutex g_cacheMutex;
std::vector<DOCCLASSENTRY> g_cache;
// Kept apart from g_cache.empty(), because a user who may search no view has a valid, empty list
// that need not be read again.
bool g_cacheBuilt = false;
USHORT g_sysClass[FRM_SYSCLASS_COUNT] = {};
USHORT g_resultsClass = kSysClasses[kResultsClassIndex];

// The return code goes into the log twice, as a number and as the text insert after the name of
// the call.
void LogCall(unsigned line, uint32_t msg, const char *call, uint32_t rc)
{
    const std::string code = std::to_string(rc);
    DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str());
}

void LogPlain(unsigned line, uint32_t msg, uint32_t rc = 0)
{
    DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, "");
}

// Does nothing for a zero block, so the error paths can pass ulParam1 without knowing whether the
// call delivered anything.
void FreeBlock(SIMSESSION *h, uintptr_t block)
{
    if (!block)
        return;
    RCSTRUCT rc{};
    ZarUdiFree(h, reinterpret_cast<void *>(block), &rc);
}

// Copies at most size - 1 bytes of whole characters.
void CopyText(char *dest, size_t size, const char *src)
{
    StrCopy(dest, src ? src : "", static_cast<uint16_t>(size));
}

struct Name {
    USHORT id;
    std::string name;
};

// Reads ulParam1 as the address of the list and ulParam2 as its length, and copies the names so
// that the caller can free the block straight away. A null list gives an empty vector. strnlen
// keeps a name that fills its whole array from being read past its end.
std::vector<Name> Names(const RCSTRUCT &rc)
{
    std::vector<Name> out;
    const auto *list = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; list && i < rc.ulParam2; ++i)
        out.push_back(Name{list[i].usID, std::string(list[i].szName, strnlen(list[i].szName, sizeof list[i].szName))});
    return out;
}

// 1 when the user holds the privilege on the view, 0 when not, -1 when
// the privileges could not be read.
int HoldsPrivilege(const char *buffer, USHORT priv)
{
    RCSTRUCT rc{};
    if (Qx3QueryPrivBuffer(buffer, priv, &rc) != 0)
        return -1;
    return rc.usParam == 1 ? 1 : 0;
}

// The caller must hold g_cacheMutex. The table is built aside and moved into g_cache last, so a
// failure leaves g_cacheBuilt false and the next call tries again. A failed class or view list
// gives up the whole build, while a view whose privileges cannot be read is just left out.
bool BuildCache(SIMSESSION *h)
{
    RCSTRUCT rc{};
    LONG r = ZarUdiListClasses(h, 1, nullptr, &rc);
    if (r != 0) {
        LogCall(__LINE__, kMsgCallFailed, "ZarUdiListClasses", static_cast<uint32_t>(r));
        return false;
    }
    const std::vector<Name> classes = Names(rc);
    FreeBlock(h, rc.ulParam1);
    if (classes.empty()) {
        LogPlain(__LINE__, kMsgNoClasses);
        return false;
    }
    std::memcpy(g_sysClass, kSysClasses, sizeof g_sysClass);
    std::vector<DOCCLASSENTRY> table;
    for (const Name &c : classes) {
        if (IsReservedClass(c.name.c_str()) != RESERVED_NONE)
            continue;
        RCSTRUCT vrc{};
        r = ZarUdiListClassViews(h, c.id, nullptr, &vrc);
        if (r != 0) {
            LogCall(__LINE__, kMsgCallFailed, "ZarUdiListClassViews", static_cast<uint32_t>(r));
            return false;
        }
        const std::vector<Name> views = Names(vrc);
        FreeBlock(h, vrc.ulParam1);
        for (const Name &v : views) {
            RCSTRUCT prc{};
            if (Qx3QueryClassPriv(h, FM_CLASSTYPE_VIEW, v.id, nullptr, &prc) != 0 || !prc.ulParam1) {
                FreeBlock(h, prc.ulParam1);
                continue;
            }
            const char *priv = reinterpret_cast<const char *>(prc.ulParam1);
            // Comparing with 1 makes an unreadable privilege (-1) count as not held, so such a
            // view stays hidden.
            const bool search = HoldsPrivilege(priv, kPrivSearch) == 1;
            const bool index = HoldsPrivilege(priv, kPrivIndex) == 1;
            FreeBlock(h, prc.ulParam1);
            if (!search)
                continue;
            DOCCLASSENTRY e{};
            e.usViewID = v.id;
            e.usClassID = c.id;
            CopyText(e.szViewName, sizeof e.szViewName, v.name.c_str());
            e.fPriv155 = index ? 1 : 0;
            // One byte more than the size passed to AuCnfGetVal, so the terminator set below has
            // room even after a full 8 characters.
            char mne[kMnemonicSize + 1] = {};
            RCSTRUCT crc{};
            const USHORT key = v.id;
            const USHORT cr = AuCnfGetVal(h, AUCF_GROUP_VIEW, 3502, &key, nullptr, mne, kMnemonicSize, &crc);
            mne[kMnemonicSize] = 0;
            // A view without a configured mnemonic is normal and not logged. Other failures are
            // logged, but the view is still listed.
            if (cr != 0 && cr != AUCF_RC_NOT_SET && cr != AUCF_RC_NO_VALUE)
                LogCall(__LINE__, kMsgConfigRead, "AuCnfGetVal", cr);
            // The view name stands in for a missing or empty mnemonic, so szMnemonic and the
            // szDisplay copied from it are filled whenever the view has a name.
            CopyText(e.szMnemonic, sizeof e.szMnemonic, cr == 0 && mne[0] ? mne : e.szViewName);
            CopyText(e.szDisplay, sizeof e.szDisplay, e.szMnemonic);
            table.push_back(e);
        }
    }
    g_cache = std::move(table);
    g_cacheBuilt = true;
    return true;
}

// Memory is zeroed because the field builders rely on it: members they do not set, such as the
// limits of a timestamp field, must read as empty. T must therefore be a plain C record. Gives
// null when there is no memory.
template <typename T>
T *AllocArray(size_t n)
{
    void *p = DA_ALLOC(static_cast<uint32_t>(n * sizeof(T)));
    if (p)
        std::memset(p, 0, n * sizeof(T));
    return static_cast<T *>(p);
}

// Fills the class row. Only the text limit differs between the two builders: 32 for one view, 64
// for all classes.
void ClassField(FMFIELDSTRUCT &f, int16_t limit)
{
    char label[DA_MESSAGE_SIZE] = {};
    GetMessage(kStrClassLabel, label, 0);
    CopyText(f.szLabel, kLabelChars + 1, label);
    f.sType = FMT_VARCHAR;
    CopyText(f.szMin, sizeof f.szMin, "1");
    CopyText(f.szMax, sizeof f.szMax, "32");
    f.sTextLimit = limit;
}

// ok is set only once info has been copied from the library, so check it before using info.
struct AttrInfo {
    ATTRINFOSTRUCT info{};
    bool ok = false;
};

AttrInfo ReadAttr(SIMSESSION *h, USHORT id)
{
    AttrInfo a;
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetAttrInfo(h, id, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        LogCall(__LINE__, kMsgCallFailed, "ZarUdiGetAttrInfo", static_cast<uint32_t>(r));
        FreeBlock(h, rc.ulParam1);
        return a;
    }
    a.info = *reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1);
    a.ok = true;
    FreeBlock(h, rc.ulParam1);
    return a;
}

// Translates a library attribute into a form field. The limits become text: a FMT_VARCHAR with
// lMin 0 and lMax 40 gets "0", "40" and a text limit of 40, while a FMT_INTEGER keeps its lMax as
// szMax but has a text limit of 14. The field must arrive zeroed.
void FieldParms(FMFIELDSTRUCT &f, const ATTRINFOSTRUCT &a)
{
    CopyText(f.szLabel, kLabelChars + 1, a.szAttributeName);
    f.sType = static_cast<int16_t>(a.usAttrType);
    f.ulCharClass = a.fTypeFlags;
    auto text = [](char *dest, size_t size, LONG v) { std::snprintf(dest, size, "%ld", static_cast<long>(v)); };
    switch (a.usAttrType) {
    case FMT_CHAR:
    case FMT_VARCHAR:
    case FMT_SMALLINT:
    case FMT_INTEGER:
    case FMT_DECIMAL:
        text(f.szMin, sizeof f.szMin, a.lMin);
        text(f.szMax, sizeof f.szMax, a.lMax);
        f.sTextLimit = a.usAttrType == FMT_SMALLINT  ? 7
                       : a.usAttrType == FMT_INTEGER ? 14
                                                     : static_cast<int16_t>(a.lMax);
        break;
    case FMT_DATE:
        f.sTextLimit = 10;
        CopyText(f.szMin, sizeof f.szMin, "00/00/0000");
        CopyText(f.szMax, sizeof f.szMax, "12/31/9999");
        break;
    case FMT_TIME:
        f.sTextLimit = 15;
        CopyText(f.szMin, sizeof f.szMin, "0");
        CopyText(f.szMax, sizeof f.szMax, "0");
        break;
    case FMT_TIMESTAMP: f.sTextLimit = 26; break;
    default:
        f.sTextLimit = 10;
        CopyText(f.szMin, sizeof f.szMin, "0");
        CopyText(f.szMax, sizeof f.szMax, "999999999");
        break;
    }
    f.usFlags = 0;
    // Date, time and timestamp fields never take the bidirectional settings, even when the
    // attribute asks for them.
    const bool bidiType = a.usAttrType != FMT_DATE && a.usAttrType != FMT_TIME && a.usAttrType != FMT_TIMESTAMP;
    if (a.fUseBidirectional && bidiType) {
        // Text types collect all the bits, other types only the numeric selection one. A FMT_CHAR
        // with shaping, swapping, orientation, mode and numeric selection all 0 gives 0x10 |
        // 0x2000 = 0x2010; note that the shaping bit is set when shaping is off.
        uint32_t w = 0;
        if (a.usAttrType == FMT_CHAR || a.usAttrType == FMT_VARCHAR) {
            if (a.fSymmetricSwapping)
                w |= 0x100u;
            if (!a.fShaping)
                w |= 0x10u;
            if (a.usHorizontalOrientation != 0)
                w |= 0x100000u | 0x10000u;
            if (a.usMode == 1)
                w |= 0x1000000u;
        }
        w &= ~(0x1000u | 0x2000u);
        if (a.usNumericSelectionDefault != 1)
            w |= 0x2000u;
        f.ulBidiAttrs = w;
        f.usFlags = FMF_BIDI;
    }
}

// Both pointers must be null or come from an earlier build, so a caller has to zero its
// FRMCLASSINFO before first use. Resetting pointers and counts together keeps a later build from
// freeing twice.
void FreeFields(FRMCLASSINFO *p)
{
    DA_FREE(p->pAttrs);
    DA_FREE(p->pFields);
    p->pAttrs = nullptr;
    p->pFields = nullptr;
    p->sAttrCount = 0;
    p->sFieldCount = 0;
}

// The view's attributes in class order, or false (logged).
bool ReadViewAttrs(SIMSESSION *h, USHORT view, std::vector<FRMATTRENTRY> &out, std::vector<ATTRINFOSTRUCT> &infos)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(h, FM_CLASSTYPE_VIEW, view, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        LogCall(__LINE__, kMsgCallFailed, "ZarUdiGetClassInfo", static_cast<uint32_t>(r));
        FreeBlock(h, rc.ulParam1);
        return false;
    }
    const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    // The attribute array belongs to the class block, so it is copied out before the block is
    // freed and the attributes are read one by one.
    std::vector<CLASSATTRSTRUCT> attrs;
    for (USHORT i = 0; ci->pClassAttrStruct && i < ci->usNbrAttrIds; ++i)
        attrs.push_back(ci->pClassAttrStruct[i]);
    FreeBlock(h, rc.ulParam1);
    for (const CLASSATTRSTRUCT &a : attrs) {
        const AttrInfo ai = ReadAttr(h, a.usAttrId);
        if (!ai.ok)
            return false;
        FRMATTRENTRY e{};
        e.usAttrId = a.usAttrId;
        e.usAttrType = ai.info.usAttrType;
        e.sFieldPos = -1;
        e.usMaxLen = static_cast<USHORT>(ai.info.lMax > 0 ? ai.info.lMax : 0);
        e.fFlags = a.fAttrRequiredField ? 1u : 0u;
        // out and infos grow together; the builders depend on index i meaning the same attribute
        // in both.
        out.push_back(e);
        infos.push_back(ai.info);
    }
    return true;
}

// Runs of blanks and commas count as one separator, so "5, 7,,9" gives three tokens and a text of
// separators alone gives none.
std::vector<std::string> Tokens(const std::string &text)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ','))
            ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != ',')
            ++j;
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

// The start value and the value set by FrmInitDocClasses come from the same table, so the answer
// is 7 before and after the class list is read.
USHORT ResultsClass()
{
    return g_resultsClass;
}

// The next FrmInitDocClasses reads the library again. Tables already handed out are separate
// copies and stay valid.
void FreeClassCache()
{
    std::lock_guard lock(g_cacheMutex);
    g_cache.clear();
    g_cache.shrink_to_fit();
    g_cacheBuilt = false;
}

// Writes the ids in the order of the array, such as "12,7,30", in the form that OrderFields reads
// back.
std::string FieldOrderText(std::span<const FRMATTRENTRY> attrs)
{
    std::string text;
    for (const FRMATTRENTRY &a : attrs) {
        if (!text.empty())
            text += ',';
        text += std::to_string(a.usAttrId);
    }
    return text;
}

// Gives each attribute the place its id has in the text: for ids 12, 7 and 30, the order "30,12,7"
// sets the positions 2, 3 and 1. A different count returns before any position is touched; an
// unknown id returns with the positions partly set, so the caller must not use them. Ids are
// compared as text, so "07" does not match 7.
uint16_t OrderFields(std::span<FRMATTRENTRY> attrs, const std::string &order)
{
    const std::vector<std::string> tokens = Tokens(order);
    if (tokens.size() != attrs.size())
        return kOrderCountDiffers;
    for (FRMATTRENTRY &a : attrs)
        a.sFieldPos = -1;
    // Position 0 is the class row.
    int16_t pos = 1;
    for (const std::string &t : tokens) {
        FRMATTRENTRY *hit = nullptr;
        for (FRMATTRENTRY &a : attrs)
            if (std::to_string(a.usAttrId) == t)
                hit = &a;
        if (!hit)
            return kOrderUnknownAttr;
        hit->sFieldPos = pos++;
    }
    return 0;
}

bool BuildAllFields(SIMSESSION *h, FRMCLASSINFO *p)
{
    RCSTRUCT rc{};
    const LONG r = Qx3ListAttrs(h, nullptr, &rc);
    const std::vector<Name> names = r == 0 ? Names(rc) : std::vector<Name>{};
    FreeBlock(h, rc.ulParam1);
    // An empty list is a failure too, and is then logged with code 0.
    if (r != 0 || names.empty()) {
        LogCall(__LINE__, kMsgCallFailed, "Qx3ListAttrs", static_cast<uint32_t>(r));
        return false;
    }
    std::vector<FRMATTRENTRY> attrs;
    std::vector<ATTRINFOSTRUCT> infos;
    for (const Name &n : names) {
        if (IsReservedClass(n.name.c_str()) != RESERVED_NONE)
            continue;
        const AttrInfo ai = ReadAttr(h, n.id);
        if (!ai.ok)
            return false;
        FRMATTRENTRY e{};
        e.usAttrId = n.id;
        e.usAttrType = ai.info.usAttrType;
        // Counts the attributes kept, not those listed, so skipped reserved names leave no gaps in
        // the fields. No saved order is consulted here.
        e.sFieldPos = static_cast<SHORT>(attrs.size() + 1);
        e.usMaxLen = static_cast<USHORT>(ai.info.lMax > 0 ? ai.info.lMax : 0);
        attrs.push_back(e);
        infos.push_back(ai.info);
    }
    // Nothing of the caller's is released until all attributes have been read, so a library
    // failure leaves the previous fields in place.
    FreeFields(p);
    p->pAttrs = AllocArray<FRMATTRENTRY>(attrs.size() + kExtraEntries);
    p->pFields = AllocArray<FMFIELDSTRUCT>(attrs.size() + kExtraEntries);
    if (!p->pAttrs || !p->pFields) {
        LogPlain(__LINE__, kMsgNoMemory);
        FreeFields(p);
        return false;
    }
    std::copy(attrs.begin(), attrs.end(), p->pAttrs);
    p->sAttrCount = static_cast<SHORT>(attrs.size());
    p->sFieldCount = static_cast<SHORT>(attrs.size() + 1);
    ClassField(p->pFields[0], kAllClassesFieldLimit);
    CopyText(p->szName, sizeof p->szName, p->pFields[0].szLabel);
    for (size_t i = 0; i < attrs.size(); ++i)
        FieldParms(p->pFields[attrs[i].sFieldPos], infos[i]);
    return true;
}

} // namespace kqz::qf

using namespace kqz::qf;

KQZ_BEGIN_C

ULONG FrmInitDocClasses(SIMSESSION *hSession, FRMCLASSINFO *pInfo, ULONG)
{
    // Hands out a private copy of the class list. On failure the caller's old table is untouched,
    // since it is freed only once the new one exists; pClassTable must therefore be null or an
    // earlier table on entry.
    if (!pInfo)
        return 0;
    std::vector<DOCCLASSENTRY> copy;
    {
        // Held through the build, so callers arriving meanwhile wait and then find the cache
        // filled instead of reading the library again.
        std::unique_lock lock(g_cacheMutex, kCacheWait);
        if (!lock.owns_lock()) {
            LogPlain(__LINE__, kMsgCallFailed);
            return 0;
        }
        try {
            if (!g_cacheBuilt && !BuildCache(hSession))
                return 0;
            copy = g_cache;
        } catch (...) {
            // Exceptions end here because callers use a C interface; the lock is released as the
            // block is left.
            LogPlain(__LINE__, kMsgGrowFailed);
            return 0;
        }
    }
    // At least one entry is allocated, so an empty list still gives a valid pointer with a count
    // of 0.
    DOCCLASSENTRY *table = AllocArray<DOCCLASSENTRY>(copy.size() ? copy.size() : 1);
    if (!table) {
        LogPlain(__LINE__, kMsgNoMemory);
        return 0;
    }
    std::copy(copy.begin(), copy.end(), table);
    DA_FREE(pInfo->pClassTable);
    pInfo->pClassTable = table;
    pInfo->sClassCount = static_cast<SHORT>(copy.size());
    pInfo->ausSysClass[0] = kSysClasses[0];
    for (int i = 1; i <= kResultsClassIndex; ++i)
        pInfo->ausSysClass[i] = g_sysClass[i];
    pInfo->ausSysClass[4] = kSysClasses[4];
    pInfo->ausSysClass[5] = kSysClasses[5];
    g_resultsClass = g_sysClass[kResultsClassIndex];
    CopyText(pInfo->szName, sizeof pInfo->szName, "INDEXES");
    return 1;
}

ULONG FrmBuildFields(SIMSESSION *hSession, FRMCLASSINFO *pInfo, ULONG)
{
    // Uses pInfo->usViewID, which the caller must set first. Up to FreeFields a failure leaves the
    // old arrays alone; after it, a lack of memory leaves them null with counts of 0.
    if (!pInfo)
        return 0;
    try {
        std::vector<FRMATTRENTRY> attrs;
        std::vector<ATTRINFOSTRUCT> infos;
        if (!ReadViewAttrs(hSession, pInfo->usViewID, attrs, infos))
            return 0;
        char order[kFieldOrderSize + 1] = {};
        RCSTRUCT crc{};
        const USHORT key = pInfo->usViewID;
        const USHORT cr =
            AuCnfGetVal(hSession, AUCF_GROUP_USER, AUCF_CLASS_FORM_ORDER, &key, nullptr, order, kFieldOrderSize, &crc);
        order[kFieldOrderSize] = 0;
        // Without a readable saved order the attributes keep class order, and nothing is saved.
        // AUCF_RC_BUFFER_SMALL goes on to OrderFields like a success, where the number of ids
        // decides whether the text is used.
        if (cr != 0 && cr != AUCF_RC_BUFFER_SMALL) {
            for (size_t i = 0; i < attrs.size(); ++i)
                attrs[i].sFieldPos = static_cast<SHORT>(i + 1);
        } else {
            uint16_t o = OrderFields(attrs, order);
            // The saved order no longer fits the view, for instance two ids for three attributes.
            // Class order replaces it in the user's settings, with the terminator counted in the
            // length, and the fields follow that order even if saving fails.
            if (o == kOrderCountDiffers) {
                if (attrs.empty()) {
                    LogPlain(__LINE__, kMsgNoMemory);
                    return 0;
                }
                const std::string text = FieldOrderText(attrs);
                RCSTRUCT prc{};
                AuCnfPutVal(hSession, AUCF_GROUP_USER, AUCF_CLASS_FORM_ORDER, &key, nullptr, text.c_str(),
                            static_cast<LONG>(text.size() + 1), &prc);
                o = OrderFields(attrs, text);
            }
            if (o != 0) {
                LogPlain(__LINE__, kMsgUnknownAttr);
                return 0;
            }
        }
        FreeFields(pInfo);
        pInfo->pAttrs = AllocArray<FRMATTRENTRY>(attrs.size() + kExtraEntries);
        pInfo->pFields = AllocArray<FMFIELDSTRUCT>(attrs.size() + kExtraEntries);
        if (!pInfo->pAttrs || !pInfo->pFields) {
            LogPlain(__LINE__, kMsgNoMemory);
            FreeFields(pInfo);
            return 0;
        }
        std::copy(attrs.begin(), attrs.end(), pInfo->pAttrs);
        pInfo->sAttrCount = static_cast<SHORT>(attrs.size());
        pInfo->sFieldCount = static_cast<SHORT>(attrs.size() + 1);
        ClassField(pInfo->pFields[0], kClassFieldLimit);
        CopyText(pInfo->szName, sizeof pInfo->szName, pInfo->pFields[0].szLabel);
        // infos is still in class order while the fields are in display order; sFieldPos links
        // them. An attribute still at -1 has no field and must be skipped, as -1 would index
        // before the array.
        for (size_t i = 0; i < attrs.size(); ++i)
            if (attrs[i].sFieldPos >= 0)
                FieldParms(pInfo->pFields[attrs[i].sFieldPos], infos[i]);
        return 1;
    } catch (...) {
        LogPlain(__LINE__, kMsgNoMemory);
        return 0;
    }
}

KQZ_END_C
