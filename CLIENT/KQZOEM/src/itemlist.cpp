/*
 * Export item lists: the item identifiers a caller hands to an export or
 * mail request become the documents and folders to process, folders
 * expanded into what the user may see of their contents, each item once
 * at its first place. The mail module runs the same code under its own
 * trace names and log lines (EM_LISTCONTEXT).
 */
#include "emint.h"
#include "names.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using kqz::em::LogFailure;
using kqz::em::Ports;
using kqz::em::Traced;
using kqz::em::TraceName;

constexpr USHORT kViewKind = 2; // Qx3QueryClassPriv of an index-class view
constexpr ULONG kViewIdMask = 0xFFFFu;
constexpr USHORT kMostNodes = 0xFFFFu;

// The export's own context.
const EM_LISTCONTEXT kExport{nullptr, nullptr, nullptr};

const EM_LISTCONTEXT &Ctx(const EM_LISTCONTEXT *ctx)
{
    return ctx ? *ctx : kExport;
}

void Fail(const EM_LISTCONTEXT &ctx, unsigned line, ULONG msg, ULONG rc, const char *call)
{
    LogFailure(ctx.pszSource, line, msg, rc, call, ctx.pszRequest);
}

// The list under construction: its head, its tail and its count.
struct Building {
    EM_ITEMNODE *head = nullptr;
    EM_ITEMNODE *tail = nullptr;
    USHORT count = 0;
};

bool ItemIsInList(const EM_LISTCONTEXT &ctx, const Building &list, const char *id)
{
    Traced trace(TraceName(&ctx, "EM_ItemIsInList"));
    for (const EM_ITEMNODE *n = list.head; n; n = n->pNext)
        if (std::strncmp(n->szItemID, id, EM_ITEMID_SIZE) == 0)
            return true;
    return false;
}

ULONG AddItemToList(const EM_LISTCONTEXT &ctx, Building &list, const char *id, USHORT type)
{
    Traced trace(TraceName(&ctx, "EM_AddItemToList"));
    auto *node =
        list.count < kMostNodes ? static_cast<EM_ITEMNODE *>(kqz::em::ListBlock(sizeof(EM_ITEMNODE))) : nullptr;
    if (!node) {
        Fail(ctx, __LINE__, kqz::em::kMsgNoMemory, EM_RC_NO_MEMORY, nullptr);
        return EM_RC_NO_MEMORY;
    }
    std::memset(node, 0, sizeof *node);
    std::strncpy(node->szItemID, id, EM_ITEMID_SIZE - 1);
    node->usItemType = type;
    (list.tail ? list.tail->pNext : list.head) = node;
    list.tail = node;
    ++list.count;
    return 0;
}

// Whether the user may see the entry's item: privilege 115 on its class's view.
bool HaveAccessToItem(const EM_LISTCONTEXT &ctx, SIMSESSION *s, const TOCENTRYSTRUCT &entry)
{
    Traced trace(TraceName(&ctx, "EM_HaveAccessToItem"));
    auto &p = Ports();
    LONG view = 0;
    if (const LONG r = p.classView(s, entry.usIndexClass, &view); r != 0) {
        if (r != kqz::em::kRcNoClassView)
            Fail(ctx, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "ZarUdiGetIndexClassView");
        return false;
    }
    char *block = nullptr;
    const auto viewId = static_cast<USHORT>(static_cast<ULONG>(view) & kViewIdMask);
    if (const LONG r = p.classPriv(s, kViewKind, viewId, &block); r != 0) {
        Fail(ctx, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3QueryClassPriv");
        return false;
    }
    if (!block) {
        Fail(ctx, __LINE__, EM_RC_NO_PRIVSTRING, EM_RC_NO_PRIVSTRING, "Qx3QueryClassPriv");
        return false;
    }
    const std::string priv(block);
    p.freeBlock(s, block);
    bool granted = false;
    if (const LONG r = p.granted(priv.c_str(), EM_PRIV_SEE_ITEM, &granted); r != 0) {
        Fail(ctx, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3QueryPrivBuffer");
        return false;
    }
    return granted;
}

// The visible contents of a folder, in table order.
ULONG GetItemsInFolder(const EM_LISTCONTEXT &ctx, SIMSESSION *s, const char *folder, std::vector<TOCENTRYSTRUCT> *kept)
{
    Traced trace(TraceName(&ctx, "EM_GetItemsInFolder"));
    auto &p = Ports();
    std::vector<TOCENTRYSTRUCT> all;
    void *toc = nullptr;
    if (const LONG r = p.openToc(s, folder, &all, &toc); r != 0) {
        Fail(ctx, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "ZarUdiGetTOC");
        return static_cast<ULONG>(r);
    }
    for (const TOCENTRYSTRUCT &e : all)
        if (HaveAccessToItem(ctx, s, e))
            kept->push_back(e);
    if (const LONG r = p.closeToc(s, toc); r != 0) {
        Fail(ctx, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "Qx3CloseTOC");
        return static_cast<ULONG>(r);
    }
    return 0;
}

ULONG DecomposeItem(const EM_LISTCONTEXT &ctx, SIMSESSION *s, const char *id, bool folders, bool contents,
                    Building &list)
{
    Traced trace(TraceName(&ctx, "EM_DecomposeItem"));
    // An item reached twice (listed twice, or inside two chosen folders, or
    // a folder inside itself) keeps its first place only.
    if (ItemIsInList(ctx, list, id))
        return 0;
    LONG type = 0;
    if (const LONG r = Ports().itemType(s, id, &type); r != 0) {
        Fail(ctx, __LINE__, kqz::em::kMsgCallFailed, static_cast<ULONG>(r), "ZarUdiGetItemType");
        return static_cast<ULONG>(r);
    }
    if (type == static_cast<LONG>(EM_ITEM_DOCUMENT))
        return AddItemToList(ctx, list, id, EM_ITEM_DOCUMENT);
    if (type != static_cast<LONG>(EM_ITEM_FOLDER))
        return 0;
    if (folders)
        if (const ULONG r = AddItemToList(ctx, list, id, EM_ITEM_FOLDER); r != 0)
            return r;
    if (!contents)
        return 0;
    std::vector<TOCENTRYSTRUCT> inside;
    if (const ULONG r = GetItemsInFolder(ctx, s, id, &inside); r != 0)
        return r;
    for (const TOCENTRYSTRUCT &e : inside) {
        char child[EM_ITEMID_SIZE] = {};
        std::memcpy(child, e.szItemID, EM_ITEMID_SIZE - 1);
        if (const ULONG r = DecomposeItem(ctx, s, child, folders, contents, list); r != 0)
            return r;
    }
    return 0;
}

} // namespace

KQZ_BEGIN_C

ULONG EM_CopyItemIDListCtx(const EM_LISTCONTEXT *pCtx, USHORT usCount, const char *pachItemIDs, char **ppachCopy)
{
    const EM_LISTCONTEXT &ctx = Ctx(pCtx);
    Traced trace(TraceName(&ctx, "EM_CopyItemIDList"));
    if (ppachCopy)
        *ppachCopy = nullptr;
    if (usCount == 0 || !pachItemIDs || !ppachCopy) {
        Fail(ctx, __LINE__, kqz::em::kMsgBadArgument, EM_RC_NO_ITEMS, nullptr);
        return EM_RC_NO_ITEMS;
    }
    const uint32_t size = uint32_t{usCount} * EM_ITEMID_SIZE;
    auto *copy = static_cast<char *>(kqz::em::ListBlock(size));
    if (!copy) {
        Fail(ctx, __LINE__, kqz::em::kMsgNoMemory, EM_RC_NO_MEMORY, nullptr);
        return EM_RC_NO_MEMORY;
    }
    std::memcpy(copy, pachItemIDs, size);
    *ppachCopy = copy;
    return 0;
}

ULONG EM_CopyItemIDList(USHORT usCount, const char *pachItemIDs, char **ppachCopy)
{
    return EM_CopyItemIDListCtx(nullptr, usCount, pachItemIDs, ppachCopy);
}

ULONG EM_FormExportItemIDListCtx(const EM_LISTCONTEXT *pCtx, SIMSESSION *hSession, USHORT usCount,
                                 const char *pachItemIDs, ULONG fIncludeContents, USHORT *pusNodes,
                                 EM_ITEMNODE **ppList)
{
    const EM_LISTCONTEXT &ctx = Ctx(pCtx);
    Traced trace(TraceName(&ctx, "EM_FormExportItemIDList"));
    Building list;
    ULONG result = 0;
    for (USHORT i = 0; i < usCount && result == 0; ++i) {
        char id[EM_ITEMID_SIZE] = {};
        if (pachItemIDs)
            std::memcpy(id, pachItemIDs + size_t{i} * EM_ITEMID_SIZE, EM_ITEMID_SIZE - 1);
        if (!id[0]) {
            Fail(ctx, __LINE__, kqz::em::kMsgBadArgument, EM_RC_EMPTY_ITEMID, nullptr);
            result = EM_RC_EMPTY_ITEMID;
            break;
        }
        result = DecomposeItem(ctx, hSession, id, true, fIncludeContents != 0, list);
    }
    if (pusNodes)
        *pusNodes = list.count;
    if (ppList)
        *ppList = list.head;
    else
        EM_FreeItemListCtx(pCtx, list.head);
    return result;
}

ULONG EM_FormExportItemIDList(SIMSESSION *hSession, USHORT usCount, const char *pachItemIDs, ULONG fIncludeContents,
                              USHORT *pusNodes, EM_ITEMNODE **ppList)
{
    return EM_FormExportItemIDListCtx(nullptr, hSession, usCount, pachItemIDs, fIncludeContents, pusNodes, ppList);
}

ULONG EM_FreeItemListCtx(const EM_LISTCONTEXT *pCtx, EM_ITEMNODE *pList)
{
    Traced trace(TraceName(pCtx, "EM_FreeItemList"));
    while (pList) {
        EM_ITEMNODE *next = pList->pNext;
        kqz::em::FreeListBlock(pList);
        pList = next;
    }
    return 0;
}

ULONG EM_FreeItemList(EM_ITEMNODE *pList)
{
    return EM_FreeItemListCtx(nullptr, pList);
}

KQZ_END_C
