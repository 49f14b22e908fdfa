// The names the dispatcher knows, and the deliverable that holds each.
//
// A call name that is not here is refused before anything runs; a name that
// is here but bound by nobody is looked up in its deliverable.
#ifndef KQZ_FMNAMES_H
#define KQZ_FMNAMES_H

#include <array>

namespace kqz::fm {

enum Deliverable { Operations, Parts, Storage, kDeliverables };
inline constexpr std::array<const char *, kDeliverables> kModules = {"KQZOFIOS", "KQZOFO2", "KQZOSMSA"};

struct DispatchName {
    const char *name;
    Deliverable where;
};

// clang-format off
inline constexpr DispatchName kDispatchNames[] = {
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
    {"GetLibSessionInfo", Operations}, {"QueryClassPriv", Operations}, {"GetConfigTicket", Operations},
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

} // namespace kqz::fm

#endif
