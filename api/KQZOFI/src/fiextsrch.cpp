// The extended-search part entries (kqzfmextsrch.h): each is a sequence of
// public calls, made synchronously on records of its own; a failed call's
// record is copied over the caller's, with the failed step in hErrLog.
//
// The search items of a part are found with a search expression that names
// the part's item id and part number only as quoted literals, every quote
// doubled, so that no id or number changes what the expression asks; an id
// with a control character, which no item of the library has, is refused.
#include "kqzfmextsrch.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmlookup.h"
#include "kqzfmsearch.h"
#include "kqzowkup.h"

#include "kqz/dos.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Creates, deletes or replaces a part and keeps the search items that describe it in step, one
// entry for each operation. After checking its arguments and the session, an entry makes its
// library change first, then lets Run look up the search class, and only then creates search items
// or marks those found. The optional exit comes last, so it runs only when everything before it
// succeeded. Run carries the session, the caller's record and the class and attribute ids between
// these steps, so FindSearchClass must succeed before ids are used. A later failure does not undo
// earlier steps; the step in hErrLog tells how far the entry got.
constexpr ULONG kSynchronous = 0;
constexpr USHORT kDocument = 1;
constexpr ULONG kNoAccessControl = 0;
constexpr ULONG kAttrFlags = 6;
constexpr ULONG kUpdateAccess = 2;
constexpr ULONG kKeepChanges = 0;
constexpr ULONG kDropChanges = 1;
constexpr ULONG kDeleteOption = 0;

// Search arguments of the search items' search.
constexpr USHORT kStatic = 1;
constexpr USHORT kTypeDocuments = 1;
constexpr ULONG kAnyWipState = 128;
constexpr USHORT kAnySuspension = 128;

// Value types of the search item's attributes.
constexpr USHORT kTypeText = 1;
constexpr USHORT kTypeFixed = 2;
constexpr USHORT kTypeSmall = 3;
constexpr USHORT kTypeInteger = 4;

// The attributes of a search item, in the order of the class's list.
enum SearchAttr { kValue1, kValue2, kState, kStamp, kItemId, kItemClass, kPartNumber, kValue3 };

// Sign-extends a 16-bit code: 6375 stays 6375, while 0xFFFF becomes -1.
LONG AsLong(USHORT rc)
{
    return static_cast<int16_t>(rc);
}

// A null or unwritable record does not stop an entry: the record is then left alone and the return
// value alone carries the result.
bool Writable(RCSTRUCT *pRC)
{
    return pRC && sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) == 0;
}

// The end of an entry before its first step.
LONG Refused(USHORT rc, RCSTRUCT *pRC)
{
    // Only these five fields are set; the rest of the caller's record, hErrLog among them, keeps
    // what it held.
    if (Writable(pRC)) {
        pRC->ulStruct = RCSTRUCT_STRUCT;
        pRC->ulRC = rc;
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
    }
    return AsLong(rc);
}

// A block a call handed back, freed with the free call when the scope ends.
struct Block {
    SIMSESSION *h;
    void *p = nullptr;
    // A block of 0 is allowed and owns nothing, which lets a scope declare its Block before it
    // knows whether a call will fill it.
    Block(SIMSESSION *hSession, uintptr_t block) : h(hSession), p(reinterpret_cast<void *>(block)) {}
    ~Block()
    {
        // The free reports into a record of its own and its result is dropped, so cleaning up
        // cannot overwrite the failure or success already written for the caller.
        if (p) {
            RCSTRUCT rc{};
            (void)ZarUdiFree(h, p, &rc);
        }
    }
    // Two copies would free the same block twice.
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    // Gives up ownership: the destructor then frees nothing, and whoever takes the pointer must
    // see to the block.
    void *release()
    {
        void *q = p;
        p = nullptr;
        return q;
    }
};

// One entry's run: the session, the caller's record and the search class.
class Run {
public:
    // Neither pointer is owned; both must outlive the Run. The record may be null, since it is
    // checked before each write.
    Run(SIMSESSION *h, RCSTRUCT *pRC) : h_(h), pRC_(pRC) {}

    SIMSESSION *h() const { return h_; }

    // A failed step: the failed call's record over the caller's, its code
    // kept, and the step named unless the record was unusable.
    LONG Failed(LONG rc, const RCSTRUCT &call, ULONG ulStep)
    {
        if (Writable(pRC_)) {
            *pRC_ = call;
            // The copied record may hold a different code from the one returned, so the structure
            // id and the code are set again after the copy.
            pRC_->ulStruct = RCSTRUCT_STRUCT;
            pRC_->ulRC = static_cast<ULONG>(rc);
            // Compared in 16 bits because rc may have been sign-extended by AsLong.
            if (static_cast<USHORT>(rc) != FM_RC_BAD_RCSTRUCT)
                pRC_->hErrLog = ulStep;
        }
        return rc;
    }
    // A failure of the entry's own, named after the step it ended.
    LONG Failed(USHORT rc, ULONG ulStep)
    {
        // An empty record clears the caller's parameters and extended codes, so nothing from an
        // earlier call is taken for part of this failure.
        RCSTRUCT none{};
        return Failed(AsLong(rc), none, ulStep);
    }
    LONG Succeeded(USHORT usParam, uintptr_t ulParam1, uintptr_t ulParam2)
    {
        // Error fields are cleared as well as the code, because the caller may reuse a record that
        // still names a failed step. The parameters are the entry's results: create hands back two
        // blocks in them, while delete and replace pass zeros.
        if (Writable(pRC_)) {
            pRC_->ulStruct = RCSTRUCT_STRUCT;
            pRC_->ulRC = 0;
            pRC_->ulExtRC = 0;
            pRC_->ulExtReason = 0;
            pRC_->hErrLog = 0;
            pRC_->usParam = usParam;
            pRC_->ulParam1 = ulParam1;
            pRC_->ulParam2 = ulParam2;
        }
        return 0;
    }

    // The search class and its eight attribute ids. 0, or the step's code.
    LONG FindSearchClass()
    {
        RCSTRUCT rc{};
        if (const LONG r = ZarUdiListClasses(h_, 0, nullptr, &rc); r != 0)
            return Failed(r, rc, FM_ES_STEP_LISTCLASSES);
        bool fFound = false;
        {
            // The inner scope frees the name list before the class is queried; only the id is kept
            // from it.
            Block list(h_, rc.ulParam1);
            const auto *names = static_cast<const NAMESTRUCT *>(list.p);
            for (uintptr_t i = 0; names && i < rc.ulParam2 && !fFound; ++i) {
                // The name is measured within its field, so one that fills the field without a
                // terminating zero is not read past its end.
                std::string_view name(names[i].szName, strnlen(names[i].szName, sizeof names[i].szName));
                // One leading star is not part of the name: "*X" and "X" both match a class called
                // X, "**X" does not. The first match ends the loop.
                if (!name.empty() && name.front() == '*')
                    name.remove_prefix(1);
                if (name == FM_ES_CLASS_NAME) {
                    classId_ = names[i].usID;
                    fFound = true;
                }
            }
        }
        if (!fFound)
            return Failed(FM_RC_ES_NO_CLASS, FM_ES_STEP_LISTCLASSES);
        RCSTRUCT info{};
        if (const LONG r = ZarUdiGetClassInfo(h_, FM_CLASSTYPE_CLASS, classId_, nullptr, &info); r != 0)
            return Failed(r, info, FM_ES_STEP_CLASSINFO);
        Block block(h_, info.ulParam1);
        const auto *ci = static_cast<const CLASSINFOSTRUCT *>(block.p);
        // The count must be exact because attributes are told apart by position alone: entry i of
        // the class's list is taken to be SearchAttr i, without a look at its name or type.
        if (!ci || ci->usNbrAttrIds != FM_ES_ATTR_COUNT || !ci->pClassAttrStruct)
            return Failed(FM_RC_ES_BAD_CLASS, FM_ES_STEP_CLASSINFO);
        for (int i = 0; i < FM_ES_ATTR_COUNT; ++i)
            attr_[i] = ci->pClassAttrStruct[i].usAttrId;
        return 0;
    }

    // The search text of the part's search items: the item id, and the part
    // number when a part is named. Empty when a value holds a control
    // character.
    std::string SearchText(const char *pszItemID, const char *pszPart) const
    {
        // Appends text as a quoted literal, reading at most max characters or up to the zero. On
        // false the output is left half built, so the caller must discard it.
        auto literal = [](const char *text, size_t max, std::string &out) {
            out += '"';
            for (size_t i = 0; i < max && text[i] != '\0'; ++i) {
                // Unsigned, since with a signed char every byte from 0x80 up would be negative and
                // so be refused as a control character.
                const auto c = static_cast<unsigned char>(text[i]);
                if (c < 0x20 || c == 0x7F)
                    return false;
                out += text[i];
                if (text[i] == '"')
                    out += '"';
            }
            out += '"';
            return true;
        };
        // With attribute ids 45 for the item and 47 for the part, item AB"C and part 2 give (A45
        // == "AB""C") AND (A47 == "2"). Without a part the second term is left out, and the search
        // items of all the item's parts match.
        std::string text = "(A" + std::to_string(attr_[kItemId]) + " == ";
        if (!literal(pszItemID, FM_OBJ_ITEMID_SIZE - 1, text))
            return {};
        text += ")";
        if (pszPart) {
            text += " AND (A" + std::to_string(attr_[kPartNumber]) + " == ";
            if (!literal(pszPart, std::strlen(pszPart), text))
                return {};
            text += ")";
        }
        return text;
    }

    // Finds the search items and gives each the state. fNoneByCount: no hit
    // is told by the count (step 6375), else by the list (step 6380).
    LONG Remark(const std::string &text, const char *pszState, bool fNoneByCount)
    {
        // SearchText returns an empty string only for a refused value. Searching with it would
        // drop the condition on the item, so it ends here.
        if (text.empty())
            return Failed(FM_RC_ES_NO_ARGS, FM_ES_STEP_SEARCH);
        // The criterion takes a pointer to writable text, so the search gets a copy that lives
        // until the call returns.
        std::string search = text;
        LIBSEARCHCRITERIASTRUCT crit{};
        crit.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        crit.pszSearchString = search.data();
        crit.usViewID = classId_;
        RCSTRUCT rc{};
        if (const LONG r = ZarUdiSearch(h_, nullptr, nullptr, kStatic, kTypeDocuments, kAnyWipState, kAnySuspension, 0,
                                        1, &crit, SIM_SEARCH_MEMLIST, nullptr, &rc);
            r != 0)
            return Failed(r, rc, FM_ES_STEP_SEARCH);
        Block hits(h_, rc.ulParam1);
        // When judged by the list, a block that is there but counts no hits passes: the loop below
        // does nothing and the result is 0.
        if (fNoneByCount ? rc.ulParam2 == 0 : hits.p == nullptr)
            return Failed(FM_RC_ES_NOT_FOUND, fNoneByCount ? FM_ES_STEP_SEARCH : FM_RC_ES_NOT_FOUND);
        const auto *ids = static_cast<const char *>(hits.p);
        // Ids lie back to back, FM_ITEM_ID_SIZE bytes each, so hit 2 starts at twice that size.
        // The first failure ends the loop; items closed before it keep their new state.
        for (uintptr_t i = 0; ids && i < rc.ulParam2; ++i) {
            char id[FM_ITEM_ID_SIZE] = {};
            std::memcpy(id, ids + i * FM_ITEM_ID_SIZE, FM_ITEM_ID_SIZE - 1);
            RCSTRUCT open{};
            if (const LONG r = ZarUdiOpenItemAttr(h_, id, classId_, kUpdateAccess, nullptr, &open); r != 0)
                return Failed(r, open, FM_ES_STEP_OPENATTR);
            auto *item = reinterpret_cast<ITEM *>(open.ulParam1);
            RCSTRUCT write{};
            // State and stamp go in under one open handle, so an item gets both or, through the
            // drop below, neither.
            LONG r = ZarUdiWriteAttr(h_, item, attr_[kState], pszState, nullptr, &write);
            if (r == 0)
                r = ZarUdiWriteAttr(h_, item, attr_[kStamp], FM_ES_STAMP, nullptr, &write);
            if (r != 0) {
                // The handle holds the item checked out: it goes without
                // its changes.
                RCSTRUCT drop{};
                (void)ZarUdiCloseAttr(h_, item, kDropChanges, nullptr, &drop);
                return Failed(r, write, FM_ES_STEP_WRITEATTR);
            }
            RCSTRUCT close{};
            // The changes are kept by this close, so its failure counts as a failure of the entry.
            if (const LONG rClose = ZarUdiCloseAttr(h_, item, kKeepChanges, nullptr, &close); rClose != 0)
                return Failed(rClose, close, FM_ES_STEP_CLOSEATTR);
        }
        return 0;
    }

    // The exit, loaded by name once; 0 or its failure (step 6377).
    LONG CallExit(const char *pszValue1, const char *pszValue2, const char *pszItemID, const char *pszPart)
    {
        ZARUDIPROCEXTSRCH *pfn = Exit();
        RCSTRUCT rc{};
        // There is no failed call to report here, so the step number serves as the return code
        // too.
        if (!pfn)
            return Failed(FM_ES_STEP_EXIT, FM_ES_STEP_EXIT);
        if (const LONG r = pfn(h_, pszValue1, pszValue2, pszItemID, pszPart, &rc); r != 0)
            return Failed(r, rc, FM_ES_STEP_EXIT);
        return 0;
    }

    USHORT classId() const { return classId_; }
    USHORT attr(int i) const { return attr_[i]; }

private:
    static ZARUDIPROCEXTSRCH *Exit()
    {
        // Shared by all sessions of the process, and call_once lets concurrent first callers wait
        // for one lookup. A failed lookup is remembered as well: pfn stays null and each later
        // call fails without trying again.
        static std::once_flag once;
        static ZARUDIPROCEXTSRCH *pfn = nullptr;
        std::call_once(once, [] {
            char fail[256] = {};
            HMODULE mod = 0;
            PFN fn = nullptr;
            if (DosLoadModule(fail, sizeof fail, WKUP_MODULE, &mod) == NO_ERROR &&
                DosQueryProcAddr(mod, 0, WKUP_ENTRY, &fn) == NO_ERROR)
                pfn = reinterpret_cast<ZARUDIPROCEXTSRCH *>(reinterpret_cast<void (*)()>(fn));
        });
        return pfn;
    }

    SIMSESSION *h_;
    RCSTRUCT *pRC_;
    // Zero until FindSearchClass fills them, so classId() and attr() mean nothing before it has
    // returned 0. attr() does not check its index, which must be below FM_ES_ATTR_COUNT.
    USHORT classId_ = 0;
    USHORT attr_[FM_ES_ATTR_COUNT] = {};
};

std::string Decimal(unsigned long n)
{
    // Room for the 20 digits of the largest 64-bit value and the terminating zero.
    char text[24];
    std::snprintf(text, sizeof text, "%lu", n);
    return text;
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiCreateItemPartExtSrch(SIMSESSION *hSession, const ATTRLISTSTRUCT *pAttributeList, USHORT usNumOfAttrs,
                                        USHORT usIndexClass, const char *pszItemID, OBJ *pObj, ULONG ulConCls,
                                        ULONG ulAffiliatedType, void *pAffiliatedData, const char *pszFullFileName,
                                        const void *pBuffer, ULONG ulSize, const char *pszSearchValue1,
                                        const char *pszSearchValue2, const char *pszSearchValue3, BOOL32 fCallExit,
                                        ULONG, RCSTRUCT *pRC)
{
    try {
        // Arguments are judged before the session, so a call wrong in both is told about its
        // arguments. A file name suffices as the source; a buffer counts only with a size above 0.
        if (!pObj || !(pszFullFileName || (pBuffer && ulSize)) || !pszSearchValue1 || !pszSearchValue2 ||
            !pszSearchValue3)
            return Refused(FM_RC_ES_NO_ARGS, pRC);
        if (const USHORT rc = CheckSession(hSession); rc != 0)
            return Refused(rc, pRC);
        Run run(hSession, pRC);

        // The item: a new one, or the one named with its own class.
        Block newItem(hSession, 0);
        // Either way the id is written into the caller's pObj, cut to 16 characters, because the
        // store below and the search item both take it from there.
        if (!pszItemID) {
            RCSTRUCT rc{};
            if (const LONG r = ZarUdiCreateItem(hSession, kDocument, usIndexClass, usNumOfAttrs, pAttributeList,
                                                kNoAccessControl, nullptr, &rc);
                r != 0)
                return run.Failed(r, rc, FM_ES_STEP_CREATEITEM);
            newItem.p = reinterpret_cast<void *>(rc.ulParam1);
            std::snprintf(pObj->szItemID, sizeof pObj->szItemID, "%.16s", static_cast<const char *>(newItem.p));
        } else {
            std::snprintf(pObj->szItemID, sizeof pObj->szItemID, "%.16s", pszItemID);
            RCSTRUCT rc{};
            if (const LONG r = ZarUdiGetItemInfo(hSession, pszItemID, 0, nullptr, &rc); r != 0)
                return run.Failed(r, rc, FM_ES_STEP_ITEMINFO);
            // The class found replaces the caller's usIndexClass, since it is recorded in the
            // search item further down.
            Block info(hSession, rc.ulParam1);
            if (info.p)
                usIndexClass = static_cast<const ITEMINFOSTRUCT *>(info.p)->usIndexClass;
        }

        // The part: from the file when one is named.
        RCSTRUCT part{};
        // A file name wins over a buffer when both are given.
        if (pszFullFileName) {
            if (const LONG r = ZarUdiCatalogObject(hSession, pObj, ulConCls, nullptr, pszFullFileName, 0, 0, 0, 0,
                                                   ulAffiliatedType, pAffiliatedData, nullptr, &part);
                r != 0)
                return run.Failed(r, part, FM_ES_STEP_CATALOG);
            // Frees at once what the call handed back; nothing of it is needed.
            Block copy(hSession, part.ulParam1);
        } else if (const LONG r = ZarUdiStoreNewObject(hSession, pObj, ulConCls, nullptr, pBuffer, ulSize, 0,
                                                       ulAffiliatedType, pAffiliatedData, nullptr, &part);
                   r != 0) {
            return run.Failed(r, part, FM_ES_STEP_STORE);
        }
        const std::string partNumber = Decimal(pObj->ulPart);

        if (const LONG r = run.FindSearchClass(); r != 0)
            return r;
        char itemId[FM_OBJ_ITEMID_SIZE] = {};
        std::memcpy(itemId, pObj->szItemID, sizeof itemId - 1);
        std::string state = FM_ES_STATE_LIVE, stamp = FM_ES_STAMP, itemClass = Decimal(usIndexClass);
        // The order must follow SearchAttr, as must the types below: index i joins a value, its
        // type and the attribute id. For i = 6 that is the part number, kTypeInteger and attr(6).
        // The strings must live until the create call returns, because the list only points into
        // them.
        std::string values[FM_ES_ATTR_COUNT] = {pszSearchValue1, pszSearchValue2, state,      stamp,
                                                itemId,          itemClass,       partNumber, pszSearchValue3};
        const USHORT types[FM_ES_ATTR_COUNT] = {kTypeText,  kTypeText,  kTypeSmall,   kTypeFixed,
                                                kTypeFixed, kTypeSmall, kTypeInteger, kTypeText};
        ATTRLISTSTRUCT attrs[FM_ES_ATTR_COUNT] = {};
        for (int i = 0; i < FM_ES_ATTR_COUNT; ++i)
            attrs[i] = ATTRLISTSTRUCT{ATTRLISTSTRUCT_STRUCT, values[i].data(), kAttrFlags, run.attr(i), types[i]};
        RCSTRUCT created{};
        if (const LONG r = ZarUdiCreateItem(hSession, kDocument, run.classId(), FM_ES_ATTR_COUNT, attrs,
                                            kNoAccessControl, nullptr, &created);
            r != 0)
            return run.Failed(r, created, FM_ES_STEP_CREATEITEM);
        Block searchItem(hSession, created.ulParam1);

        // On failure here both blocks are freed by their scopes and the caller gets neither id,
        // though the items themselves have been created.
        if (fCallExit)
            if (const LONG r = run.CallExit(pszSearchValue1, pszSearchValue2, itemId, partNumber.c_str()); r != 0)
                return r;
        // Released only now that nothing can fail any more. For an item that already existed
        // newItem is empty, so ulParam1 is 0.
        const auto ulNew = reinterpret_cast<uintptr_t>(newItem.release());
        return run.Succeeded(1, ulNew, reinterpret_cast<uintptr_t>(searchItem.release()));
    } catch (...) {
        // No exception may leave a C entry, so whatever is thrown is reported as lack of memory;
        // Blocks still open have been freed by then.
        return Refused(FM_RC_NO_MEMORY, pRC);
    }
}

KQZAPI LONG ZarUdiDeleteItemPartExtSrch(SIMSESSION *hSession, const char *pszItemID, OBJ *pObj,
                                        const char *pszSearchValue1, const char *pszSearchValue2, BOOL32 fCallExit,
                                        RCSTRUCT *pRC)
{
    // An object decides what is deleted: with pObj only that part goes, even when an item id is
    // given too; without it the whole item goes. The search items are not deleted but marked with
    // the state for gone. The search values are passed to the exit and not used in the search.
    try {
        if (!pszItemID && !pObj)
            return Refused(FM_RC_ES_NO_ARGS, pRC);
        if (const USHORT rc = CheckSession(hSession); rc != 0)
            return Refused(rc, pRC);
        Run run(hSession, pRC);
        RCSTRUCT rc{};
        if (pObj) {
            if (const LONG r = ZarUdiDeleteObject(hSession, pObj, kDeleteOption, nullptr, &rc); r != 0)
                return run.Failed(r, rc, FM_ES_STEP_DELETEPART);
        } else if (const LONG r = ZarUdiDeleteItem(hSession, pszItemID, nullptr, &rc); r != 0) {
            return run.Failed(r, rc, FM_ES_STEP_DELETEITEM);
        }
        if (const LONG r = run.FindSearchClass(); r != 0)
            return r;
        char itemId[FM_OBJ_ITEMID_SIZE] = {};
        std::snprintf(itemId, sizeof itemId, "%.16s", pObj ? pObj->szItemID : pszItemID);
        // Without an object pszPart stays null, which widens the search to each part of the item.
        // partNumber must outlive pszPart, which points into it.
        const std::string partNumber = pObj ? Decimal(pObj->ulPart) : std::string();
        const char *pszPart = pObj ? partNumber.c_str() : nullptr;
        // The deletion has already happened here, so a part without search items ends in a
        // not-found failure although it is gone.
        if (const LONG r = run.Remark(run.SearchText(itemId, pszPart), FM_ES_STATE_GONE, true); r != 0)
            return r;
        if (fCallExit) {
            char exitItem[FM_OBJ_ITEMID_SIZE] = {};
            // The exit prefers the caller's item id, whereas the search above prefers the
            // object's.
            std::snprintf(exitItem, sizeof exitItem, "%.16s", pszItemID ? pszItemID : pObj->szItemID);
            if (const LONG r = run.CallExit(pszSearchValue1, pszSearchValue2, exitItem, pszPart); r != 0)
                return r;
        }
        return run.Succeeded(0, 0, 0);
    } catch (...) {
        return Refused(FM_RC_NO_MEMORY, pRC);
    }
}

KQZAPI LONG ZarUdiReplacePartExtSrch(SIMSESSION *hSession, OBJ *pDestObj, OBJ *pSrcObj, const char *pszSearchValue1,
                                     const char *pszSearchValue2, BOOL32 fCallExit, RCSTRUCT *pRC)
{
    // The source is copied over the destination, and only the destination's search items are
    // touched: they get the live state and a new stamp. Their stored search values stay as they
    // were, since the values given here go only to the exit.
    try {
        if (!pDestObj || !pSrcObj)
            return Refused(FM_RC_ES_NO_ARGS, pRC);
        if (const USHORT rc = CheckSession(hSession); rc != 0)
            return Refused(rc, pRC);
        Run run(hSession, pRC);
        RCSTRUCT rc{};
        if (const LONG r = ZarUdiCopyObject(hSession, pDestObj, pSrcObj, nullptr, 0, 1, nullptr, &rc); r != 0)
            return run.Failed(r, rc, FM_ES_STEP_COPY);
        if (const LONG r = run.FindSearchClass(); r != 0)
            return r;
        char itemId[FM_OBJ_ITEMID_SIZE] = {};
        std::snprintf(itemId, sizeof itemId, "%.16s", pDestObj->szItemID);
        const std::string partNumber = Decimal(pDestObj->ulPart);
        // False makes the search judge a miss by the missing list, not by the count as the delete
        // entry does.
        if (const LONG r = run.Remark(run.SearchText(itemId, partNumber.c_str()), FM_ES_STATE_LIVE, false); r != 0)
            return r;
        if (fCallExit)
            if (const LONG r = run.CallExit(pszSearchValue1, pszSearchValue2, itemId, partNumber.c_str()); r != 0)
                return r;
        return run.Succeeded(0, 0, 0);
    } catch (...) {
        return Refused(FM_RC_NO_MEMORY, pRC);
    }
}

KQZ_END_C
