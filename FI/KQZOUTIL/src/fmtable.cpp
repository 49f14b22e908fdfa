// The dispatch table: call names to implementations.
//
// The names are fixed, and so is the deliverable that holds each. An
// implementation library binds its entries with FmRegisterFunction when it
// is loaded; a name nobody bound is looked up once in its deliverable,
// loaded by name, so a library that exports its entries needs no binding
// code. A name that is in neither place is refused by the dispatcher before
// anything runs.
#include "fmint.h"
#include "kqzfmcore.h"

#include "kqz/dos_proc.h"

#include <array>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr size_t kMaxName = 63;

enum Deliverable { Operations, Parts, Storage, kDeliverables };
constexpr std::array<const char *, kDeliverables> kModules = {"KQZOFIOS", "KQZOFO2", "KQZOSMSA"};

struct Entry {
    const char *name;
    Deliverable where;
};

// clang-format off
constexpr Entry kTable[] = {
    {"ActivateItem", Operations}, {"AddContentClass", Operations}, {"AddIndex", Operations},
    {"AddWorkBasketItem", Operations}, {"ChangeItemAccess", Operations}, {"ChangeWorkFlow", Operations},
    {"CheckInItem", Operations}, {"CheckOutItem", Operations}, {"CloseTOC", Operations},
    {"CompleteWorkFlow", Operations}, {"CreateAttr", Operations}, {"CreateClass", Operations},
    {"CreateControlParams", Operations}, {"CreateWorkFlow", Operations}, {"DeleteAttr", Operations},
    {"DeleteClass", Operations}, {"DeleteControlParams", Operations}, {"DeleteHistory", Operations},
    {"DeleteIndex", Operations}, {"DeleteWorkFlow", Operations}, {"EndTransaction", Operations},
    {"ListAttrNames", Operations}, {"ListClassNames", Operations}, {"ListViewNames", Operations},
    {"ListCheckedOutItems", Operations}, {"ListControlParams", Operations}, {"ListGroupsOfUser", Operations},
    {"ListWorkFlows", Operations}, {"ModifyAttr", Operations}, {"ModifyClass", Operations},
    {"ModifyControlParams", Operations}, {"ModifyWorkFlow", Operations}, {"GetContentClassHandlers", Operations},
    {"GetNextWorkBasketItem", Operations}, {"GetSuspendCriteria", Operations}, {"GetTOCUpdates", Operations},
    {"GetWorkBasketInfo", Operations}, {"GetWorkBasketItemPriority", Operations}, {"GetWorkFlowInfo", Operations},
    {"ListAccessLists", Operations}, {"ListContentClasses", Operations}, {"ListHistory", Operations},
    {"ListUserExits", Operations}, {"ModifyContentClass", Operations}, {"GetNextWorkBasketInWorkFlow", Operations},
    {"RemoveFromWorkFlow", Operations}, {"RemoveWorkBasketItem", Operations}, {"RouteWipItem", Operations},
    {"SetUserExits", Operations}, {"SetUserTimeoutAdjustment", Operations}, {"SetWorkBasketItemPriority", Operations},
    {"StartTransaction", Operations}, {"StartWorkFlow", Operations}, {"SuspendItem", Operations},
    {"TOCStatus", Operations}, {"UpdateAccessList", Operations}, {"WriteHistoryEvent", Operations},
    {"XrefAttr", Operations}, {"XrefWorkFlow", Operations}, {"AddFolderItem", Operations},
    {"ChangeIndexClass", Operations}, {"CloseAttr", Operations}, {"CreateItem", Operations},
    {"DeleteItem", Operations}, {"GetAttrInfo", Operations}, {"GetClassIndexes", Operations},
    {"GetClassInfo", Operations}, {"GetItemAffiliatedTOC", Operations}, {"GetItemInfo", Operations},
    {"GetItemType", Operations}, {"GetIndexClassView", Operations}, {"GetItemXREF", Operations},
    {"GetSessionType", Operations}, {"GetTOC", Operations}, {"GetItemSnapshot", Operations},
    {"GetTOCData", Operations}, {"Logon", Operations}, {"Logoff", Operations}, {"LogoffPatron", Operations},
    {"ListAttrs", Operations}, {"ListClasses", Operations}, {"ListClassViews", Operations},
    {"OpenItemAttr", Operations}, {"ReadAttr", Operations}, {"RemoveFolderItem", Operations},
    {"SaveAttr", Operations}, {"Search", Operations}, {"SetIndexClassView", Operations},
    {"WriteAttr", Operations}, {"CreatePrivSet", Operations}, {"ModifyPrivSet", Operations},
    {"ListPrivSet", Operations}, {"DeletePrivSet", Operations}, {"AddUser", Operations},
    {"ModifyUser", Operations}, {"ListUser", Operations}, {"DeleteUser", Operations},
    {"ListObjServ", Operations}, {"ListObjServColl", Operations}, {"AddGroup", Operations},
    {"ModifyGroup", Operations}, {"ListGroups", Operations}, {"DeleteGroup", Operations},
    {"AddUserToGroup", Operations}, {"RemoveUserFromGroup", Operations}, {"ListUsersInGroup", Operations},
    {"DeleteContentClass", Operations}, {"GetIndexClassStatus", Operations}, {"SetReserve", Operations},
    {"DefineObjServColl", Operations}, {"DefineObjServ", Operations}, {"TOCCount", Operations},
    {"CreateWorkBasket", Operations}, {"DeleteWorkBasket", Operations}, {"ListWorkBaskets", Operations},
    {"ModifyWorkBasket", Operations}, {"DefineNatLang", Operations}, {"ListNatLang", Operations},
    {"GetLibSessionInfo", Operations}, {"QueryClassPriv", Operations},
    {"ListServers", Operations}, {"QueryItemDB", Operations}, {"ProcessCheckedOutProc", Operations},
    {"GetObjectFileName", Parts}, {"CatalogObject", Parts}, {"ChangeObjectSMS", Parts}, {"CloseObject", Parts},
    {"CopyObject", Parts}, {"CreateObject", Parts}, {"DeleteObject", Parts}, {"DeleteObjectReference", Parts},
    {"OpenObject", Parts}, {"OpenObjectByUniqueName", Parts}, {"QueryObject", Parts}, {"ReadObject", Parts},
    {"ReopenObject", Parts}, {"ResizeObject", Parts}, {"SeekObject", Parts}, {"StageObject", Parts},
    {"StoreNewObject", Parts}, {"WriteObject", Parts}, {"DizuFree", Parts},
    {"LbsSMSUpdateEntity", Storage}, {"LbsSMSDeleteEntity", Storage}, {"LbsSMSCreateEntity", Storage},
    {"LbsSMSAssociateEntity", Storage}, {"LbsSMSDisAssociateEntity", Storage}, {"LbsSMSQueryEntityInfo", Storage},
    {"LbsSMSQueryAssociatedEntity", Storage}, {"LbsSMSValidateEntities", Storage},
};
// clang-format on

struct Table {
    std::shared_mutex m;
    std::unordered_map<std::string, PFNFMIMPL> bound;
    std::array<bool, kDeliverables> fTried{};
    std::array<HMODULE, kDeliverables> modules{};
};

Table &TheTable()
{
    static Table t;
    return t;
}

const Entry *FindEntry(std::string_view name)
{
    for (const Entry &e : kTable)
        if (name == e.name)
            return &e;
    return nullptr;
}

} // namespace

namespace kqz::fm {

PFNFMIMPL FindFunction(const char *pszName)
{
    if (!pszName)
        return nullptr;
    Table &t = TheTable();
    try {
        {
            std::shared_lock lk(t.m);
            if (const auto it = t.bound.find(pszName); it != t.bound.end())
                return it->second;
        }
        const Entry *e = FindEntry(pszName);
        if (!e)
            return nullptr;
        std::unique_lock lk(t.m);
        if (const auto it = t.bound.find(pszName); it != t.bound.end())
            return it->second;
        // A deliverable that is not there is not looked for again: the
        // dispatcher must not search the disk at every call.
        if (!t.fTried[e->where]) {
            t.fTried[e->where] = true;
            char fail[256] = {};
            if (DosLoadModule(fail, sizeof fail, kModules[e->where], &t.modules[e->where]) != NO_ERROR)
                t.modules[e->where] = 0;
        }
        if (!t.modules[e->where])
            return nullptr;
        PFN pfn = nullptr;
        if (DosQueryProcAddr(t.modules[e->where], 0, e->name, &pfn) != NO_ERROR || !pfn)
            return nullptr;
        const auto impl = EntryAs<PFNFMIMPL>(pfn);
        t.bound.emplace(e->name, impl);
        return impl;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace kqz::fm

KQZ_BEGIN_C

KQZAPI USHORT FmRegisterFunction(const char *pszName, PFNFMIMPL pfn)
{
    if (!pszName || !*pszName || std::string_view(pszName).size() > kMaxName)
        return FM_RC_UNKNOWN_FUNCTION;
    Table &t = TheTable();
    try {
        std::unique_lock lk(t.m);
        if (pfn)
            t.bound[pszName] = pfn;
        else
            t.bound.erase(pszName);
    } catch (const std::bad_alloc &) {
        return FM_RC_NO_MEMORY;
    }
    return 0;
}

KQZ_END_C
