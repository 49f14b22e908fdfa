// Every dispatching administration and query entry, in one table, over test
// calls bound in place of the operations: each reaches its operation under
// its name and number with a block of its size; each pointer it describes
// is refused with its code when null (if required) or short by one byte, and
// passes when null (if optional) or readable to its last byte; a session that
// is none is refused with 6080 and only the result fields cleared. Then the
// value checks that some entries make before they dispatch, and what an
// asynchronous suspension copies for its own thread.
#include "kqzapi.h"
#include "kqzfmcore.h"

#include "fmnames.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The pointer arguments an entry may take, by what they are.
enum Arg { kItem, kItem2, kItem3, kName, kName2, kName3, kRecord, kList, kArgCount };
constexpr const char *kArgNames[kArgCount] = {"first id",    "second id",  "third id", "first name",
                                              "second name", "third name", "record",   "array"};

struct Args {
    std::array<void *, kArgCount> p{};
    template <typename T>
    T *As(Arg a) const
    {
        return static_cast<T *>(p[a]);
    }
    char *Id(Arg a) const { return As<char>(a); }
};

// The count every counted array argument is given.
constexpr USHORT kCount = 2;

// A pointer the entry describes: what it is, the bytes it must make
// readable (0 for a string), its code, and whether null is refused.
struct Described {
    Arg arg;
    ULONG ulLength;
    USHORT usCode;
    bool fRequired;
};

using Call = std::function<LONG(const Args &, SIMSESSION *, RCSTRUCT *)>;

struct Row {
    const char *name; // the operation it dispatches to
    ULONG ulFunction;
    size_t cbBlock;
    Call call;
    std::vector<Described> described;
};

constexpr ULONG kId = FM_ITEMID_SIZE;
constexpr ULONG kString = 0;
constexpr bool R = true, O = false;

// clang-format off
const std::vector<Row> &Table()
{
    static const std::vector<Row> rows = {
        // User exits, time-outs and the session.
        {"SetUserExits", FM_FN_SETUSEREXITS, sizeof(SETUSEREXITSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3SetUserExits(h, kCount, a.As<USEREXITENTRY>(kList), nullptr, r); },
         {{kList, kCount * USEREXITENTRY_SIZE, FM_RC_BAD_USEREXIT_TABLE, O}}},
        {"ListUserExits", FM_FN_LISTUSEREXITS, sizeof(LISTUSEREXITSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListUserExits(h, nullptr, r); }, {}},
        {"SetUserTimeoutAdjustment", FM_FN_SETUSERTIMEOUTADJUSTMENT, sizeof(SETUSERTIMEOUTADJUSTMENTDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3SetUserTimeoutAdjustment(h, nullptr, nullptr, r); }, {}},
        {"GetLibSessionInfo", FM_FN_GETLIBSESSIONINFO, sizeof(GETLIBSESSIONINFODATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetLibSessionInfo(h, nullptr, r); }, {}},
        {"StartTransaction", FM_FN_STARTTRANSACTION, sizeof(STARTTRANSACTIONDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3StartTransaction(h, nullptr, r); }, {}},
        {"EndTransaction", FM_FN_ENDTRANSACTION, sizeof(ENDTRANSACTIONDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3EndTransaction(h, 0, nullptr, r); }, {}},
        {"SetReserve", FM_FN_SETRESERVE, sizeof(SETRESERVEDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3SetReserve(h, r); }, {}},
        {"GetConfigTicket", FM_FN_GETCONFIGTICKET, sizeof(GETCONFIGTICKETDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetConfigTicket(h, a.As<CNFTICKET>(kRecord), r); },
         {{kRecord, CNF_TICKET_SIZE, FM_RC_BAD_TICKET_BUFFER, R}}},
        // Items.
        {"ChangeItemAccess", FM_FN_CHANGEITEMACCESS, sizeof(CHANGEITEMACCESSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ChangeItemAccess(h, nullptr, 0, nullptr, r); }, {}},
        {"CheckInItem", FM_FN_CHECKINITEM, sizeof(CHECKINITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CheckInItem(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, O}}},
        {"CheckOutItem", FM_FN_CHECKOUTITEM, sizeof(CHECKOUTITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CheckOutItem(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        {"WriteHistoryEvent", FM_FN_WRITEHISTORYEVENT, sizeof(WRITEHISTORYDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3WriteHistoryEvent(h, a.Id(kItem), 500, a.Id(kName), a.Id(kName2), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}, {kName, kString, FM_RC_HIST_EVENT_ARG, R}, {kName2, kString, FM_RC_HIST_LOCATION_ARG, R}}},
        {"ListHistory", FM_FN_LISTHISTORY, sizeof(LISTHISTORYDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListHistory(h, a.Id(kItem), 0, nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        {"DeleteHistory", FM_FN_DELETEHISTORY, sizeof(DELETEHISTORYDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteHistory(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, O}}},
        {"SuspendItem", FM_FN_SUSPENDITEM, sizeof(SUSPENDITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3SuspendItem(h, a.Id(kItem), a.As<RELCRITERIASTRUCT>(kRecord), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, O}, {kRecord, RELCRITERIASTRUCT_SIZE, 0, O}}},
        {"GetSuspendCriteria", FM_FN_GETSUSPENDCRITERIA, sizeof(GETSUSPENDCRITERIADATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetSuspendCriteria(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        {"ActivateItem", FM_FN_ACTIVATEITEM, sizeof(ACTIVATEITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ActivateItem(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        // Attributes, index classes and indexes.
        {"CreateAttr", FM_FN_CREATEATTR, sizeof(CREATEATTRDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateAttr(h, a.As<ATTRINFOSTRUCT>(kRecord), nullptr, r); },
         {{kRecord, ATTRINFOSTRUCT_SIZE, FM_RC_BAD_ATTR_RECORD, R}}},
        {"ModifyAttr", FM_FN_MODIFYATTR, sizeof(MODIFYATTRDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyAttr(h, 1, a.As<ATTRINFOSTRUCT>(kRecord), FM_ATTROP_RENAME, nullptr, r); },
         {{kRecord, ATTRINFOSTRUCT_SIZE, FM_RC_BAD_ATTR_RECORD, R}}},
        {"DeleteAttr", FM_FN_DELETEATTR, sizeof(DELETEATTRDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteAttr(h, 1, nullptr, r); }, {}},
        {"XrefAttr", FM_FN_XREFATTR, sizeof(XREFATTRDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3XrefAttr(h, 1, nullptr, r); }, {}},
        {"ListAttrNames", FM_FN_LISTATTRNAMES, sizeof(LISTATTRNAMESDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListAttrNames(h, 1, nullptr, r); }, {}},
        {"ListAttrs", FM_FN_LISTATTRS, sizeof(LISTATTRSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListAttrs(h, nullptr, r); }, {}},
        {"CreateClass", FM_FN_CREATECLASS, sizeof(CREATECLASSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateClass(h, a.As<CLASSINFOSTRUCT>(kRecord), 0, FM_ACL_BY_NAME, nullptr, r); },
         {{kRecord, CLASSINFOSTRUCT_SIZE, FM_RC_BAD_CLASS_RECORD, R}}},
        {"ModifyClass", FM_FN_MODIFYCLASS, sizeof(MODIFYCLASSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) {
             return Qx3ModifyClass(h, a.As<CLASSINFOSTRUCT>(kRecord), FM_CLASSTYPE_CLASS, 1, FM_CLASSOP_RENAME, FM_ACL_BY_NAME, nullptr, r);
         },
         {{kRecord, CLASSINFOSTRUCT_SIZE, FM_RC_BAD_CLASS_RECORD, R}}},
        {"DeleteClass", FM_FN_DELETECLASS, sizeof(DELETECLASSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteClass(h, FM_CLASSTYPE_CLASS, 1, nullptr, r); }, {}},
        {"GetIndexClassStatus", FM_FN_GETINDEXCLASSSTATUS, sizeof(GETINDEXCLASSSTATUSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetIndexClassStatus(h, 1, nullptr, r); }, {}},
        {"QueryClassPriv", FM_FN_QUERYCLASSPRIV, sizeof(QUERYCLASSPRIVDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3QueryClassPriv(h, 1, 1, nullptr, r); }, {}},
        {"ListClassNames", FM_FN_LISTCLASSNAMES, sizeof(LISTCLASSNAMESDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListClassNames(h, 1, nullptr, r); }, {}},
        {"ListViewNames", FM_FN_LISTVIEWNAMES, sizeof(LISTVIEWNAMESDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListClassViewNames(h, 1, nullptr, r); }, {}},
        {"AddIndex", FM_FN_ADDINDEX, sizeof(ADDINDEXDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3AddIndex(h, 1, a.As<CLASSINDEXSTRUCT>(kRecord), nullptr, r); },
         {{kRecord, CLASSINDEXSTRUCT_SIZE, FM_RC_NO_INDEX_RECORD, R}}},
        {"DeleteIndex", FM_FN_DELETEINDEX, sizeof(DELETEINDEXDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteIndex(h, 1, a.Id(kName), nullptr, r); },
         {{kName, kString, 0, O}}},
        // Content classes, privilege sets, users and groups.
        {"AddContentClass", FM_FN_ADDCONTENTCLASS, sizeof(ADDCONTENTCLASSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3AddContentClass(h, a.As<CONTENTCLASSINFO>(kRecord), nullptr, r); },
         {{kRecord, CONTENTCLASSINFO_SIZE, FM_RC_BAD_CC_RECORD, O}}},
        {"ModifyContentClass", FM_FN_MODIFYCONTENTCLASS, sizeof(MODIFYCONTENTCLASSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyContentClass(h, a.As<CONTENTCLASSINFO>(kRecord), nullptr, r); },
         {{kRecord, CONTENTCLASSINFO_SIZE, FM_RC_BAD_CC_RECORD, R}}},
        {"DeleteContentClass", FM_FN_DELETECONTENTCLASS, sizeof(DELETECONTENTCLASSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteContentClass(h, 4097, nullptr, r); }, {}},
        {"ListContentClasses", FM_FN_LISTCONTENTCLASSES, sizeof(LISTCONTENTCLASSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListContentClasses(h, 1, nullptr, r); }, {}},
        {"GetContentClassHandlers", FM_FN_GETCONTENTCLASSHANDLERS, sizeof(GETCONTENTCLASSHANDLERDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetContentClassHandlers(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_BAD_WORKSTATION_ID, O}}},
        {"CreatePrivSet", FM_FN_CREATEPRIVSET, sizeof(ADDPRIVILEGEDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CreatePrivSet(h, a.As<PRIVILEGESTRUCT>(kRecord), nullptr, r); },
         {{kRecord, PRIVILEGESTRUCT_SIZE, FM_RC_PRIVSET_ARG, R}}},
        {"ModifyPrivSet", FM_FN_MODIFYPRIVSET, sizeof(MODPRIVILEGEDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyPrivSet(h, a.As<PRIVILEGESTRUCT>(kRecord), 0, nullptr, r); },
         {{kRecord, PRIVILEGESTRUCT_SIZE, FM_RC_PRIVSET_ARG, R}}},
        {"DeletePrivSet", FM_FN_DELETEPRIVSET, sizeof(DELPRIVILEGEDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeletePrivSet(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_PRIVNAME_ARG, R}}},
        {"ListPrivSet", FM_FN_LISTPRIVSET, sizeof(LSTPRIVILEGEDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListPrivSet(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_PRIVNAME_ARG, O}}},
        {"AddUser", FM_FN_ADDUSER, sizeof(ADDUSERDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3AddUser(h, a.As<USERINFOSTRUCT>(kRecord), nullptr, r); },
         {{kRecord, USERINFOSTRUCT_SIZE, FM_RC_USERINFO_ARG, R}}},
        {"ModifyUser", FM_FN_MODIFYUSER, sizeof(MODIFYUSERDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyUser(h, a.As<USERINFOSTRUCT>(kRecord), 0, nullptr, r); },
         {{kRecord, USERINFOSTRUCT_SIZE, FM_RC_USERINFO_ARG, R}}},
        {"DeleteUser", FM_FN_DELETEUSER, sizeof(DELETEUSERDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteUser(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_USER_ARG, R}}},
        {"ListUser", FM_FN_LISTUSER, sizeof(LISTUSERDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListUser(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_USER_ARG, O}}},
        {"ListGroupsOfUser", FM_FN_LISTGROUPSOFUSER, sizeof(LISTGROUPSOFUSERDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListGroupsOfUser(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_USER_ARG, R}}},
        {"ListCheckedOutItems", FM_FN_LISTCHECKEDOUTITEMS, sizeof(LISTCHECKEDOUTDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListCheckedOutItems(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_USER_ARG, O}}},
        {"AddGroup", FM_FN_ADDGROUP, sizeof(ADDGROUPDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3AddGroup(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_GROUP_ARG, R}}},
        {"DeleteGroup", FM_FN_DELETEGROUP, sizeof(DELETEGROUPDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteGroup(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_GROUP_ARG, R}}},
        {"ModifyGroup", FM_FN_MODIFYGROUP, sizeof(MODIFYGROUPDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyGroup(h, a.Id(kName), a.Id(kName2), nullptr, r); },
         {{kName, kString, FM_RC_GROUP_ARG, R}, {kName2, kString, FM_RC_NEW_GROUP_ARG, R}}},
        {"ListGroups", FM_FN_LISTGROUPS, sizeof(LISTGROUPSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListGroups(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_GROUP_ARG, O}}},
        {"ListUsersInGroup", FM_FN_LISTUSERSINGROUP, sizeof(LISTUSERSINGROUPDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListUsersInGroup(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_GROUP_ARG, R}}},
        {"AddUserToGroup", FM_FN_ADDUSERTOGROUP, sizeof(ADDUSERTOGROUPDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3AddUserToGroup(h, a.Id(kName), a.Id(kName2), nullptr, r); },
         {{kName, kString, FM_RC_GROUP_ARG, R}, {kName2, kString, FM_RC_USER_ARG, R}}},
        {"RemoveUserFromGroup", FM_FN_REMOVEUSERFROMGROUP, sizeof(REMOVEUSERFROMGROUPDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3RemoveUserFromGroup(h, a.Id(kName), a.Id(kName2), nullptr, r); },
         {{kName, kString, FM_RC_GROUP_ARG, R}, {kName2, kString, FM_RC_USER_ARG, R}}},
        // Object servers, national languages, control parameters, access lists.
        {"ListObjServ", FM_FN_LISTOBJSERV, sizeof(LISTOBJSERVDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListObjServ(h, nullptr, r); }, {}},
        {"ListObjServColl", FM_FN_LISTOBJSERVCOLL, sizeof(LISTOBJSERVCOLLDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListObjServColl(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_BAD_OS_ARGUMENT, O}}},
        {"DefineObjServColl", FM_FN_DEFINEOBJSERVCOLL, sizeof(DFNOBJSERVCOLLDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DefineObjServColl(h, 1, a.Id(kName), a.Id(kName2), a.Id(kName3), nullptr, r); },
         {{kName, kString, FM_RC_BAD_OS_ARGUMENT, R}, {kName2, kString, FM_RC_NO_NEW_COLL_NAME, R},
          {kName3, kString, FM_RC_NO_NEW_COLL_NAME, O}}},
        {"DefineObjServ", FM_FN_DEFINEOBJSERV, sizeof(DFNOBJSERVDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DefineObjServ(h, a.As<OBJSERVINFOSTRUCT>(kRecord), a.Id(kName), 1, nullptr, r); },
         {{kRecord, OBJSERVINFOSTRUCT_SIZE, FM_RC_BAD_OS_ARGUMENT, R}, {kName, kString, FM_RC_BAD_OS_ARGUMENT, O}}},
        {"DefineNatLang", FM_FN_DEFINENATLANG, sizeof(DEFINENATLANGDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DefineNatLang(h, 1, a.Id(kName), a.Id(kName2), nullptr, r); },
         {{kName, kString, FM_RC_BAD_LANGUAGE_CODE_AR, R}, {kName2, kString, FM_RC_BAD_LANGUAGE_NAME_AR, R}}},
        {"ListNatLang", FM_FN_LISTNATLANG, sizeof(LISTNATLANGDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListNatLang(h, nullptr, r); }, {}},
        {"CreateControlParams", FM_FN_CREATECONTROLPARAMS, sizeof(CREATECONTROLPARAMSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateControlParams(h, a.As<CONTROLPARAMS>(kRecord), nullptr, r); },
         {{kRecord, CONTROLPARAMS_SIZE, 8170, R}}},
        {"ModifyControlParams", FM_FN_MODIFYCONTROLPARAMS, sizeof(MODIFYCONTROLPARAMSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyControlParams(h, a.As<CONTROLPARAMS>(kRecord), nullptr, r); },
         {{kRecord, CONTROLPARAMS_SIZE, 8170, R}}},
        {"DeleteControlParams", FM_FN_DELETECONTROLPARAMS, sizeof(DELETECONTROLPARAMSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteControlParams(h, a.Id(kName), nullptr, r); },
         {{kName, kString, 8165, R}}},
        {"ListControlParams", FM_FN_LISTCONTROLPARAMS, sizeof(LISTCONTROLPARAMSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListControlParams(h, nullptr, r); }, {}},
        {"ListAccessLists", FM_FN_LISTACCESSLISTS, sizeof(LISTACCESSLISTSDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListAccessLists(h, a.Id(kName), nullptr, r); },
         {{kName, kString, FM_RC_ACLNAME_LIST_ARG, O}}},
        {"UpdateAccessList", FM_FN_UPDATEACCESSLIST, sizeof(UPDATEACCESSLISTDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) {
             return Qx3UpdateAccessList(h, a.Id(kName), a.Id(kName2), 1, a.As<ACCESSDATA>(kList), kCount, nullptr, r);
         },
         {{kName, kString, FM_RC_ACL_NAME, R}, {kName2, kString, FM_RC_ACL_DESC_ARG, O},
          {kList, kCount * ACCESSDATA_SIZE, FM_RC_ACL_ENTRIES_ARG, O}}},
        // Work flows and work baskets.
        {"CreateWorkFlow", FM_FN_CREATEWORKFLOW, sizeof(CREATEWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateWorkFlow(h, a.As<WFINFOSTRUCT>(kRecord), nullptr, r); },
         {{kRecord, WFINFOSTRUCT_SIZE, FM_RC_BAD_WF_RECORD, R}}},
        {"ModifyWorkFlow", FM_FN_MODIFYWORKFLOW, sizeof(MODIFYWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkFlow(h, a.Id(kItem), a.As<WFINFOSTRUCT>(kRecord), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WF_ID_ARG, R}, {kRecord, WFINFOSTRUCT_SIZE, FM_RC_BAD_WF_RECORD, R}}},
        {"DeleteWorkFlow", FM_FN_DELETEWORKFLOW, sizeof(DELETEWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteWorkFlow(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WF_ID_ARG, R}}},
        {"ListWorkFlows", FM_FN_LISTWORKFLOWS, sizeof(LISTWORKFLOWSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListWorkFlows(h, nullptr, r); }, {}},
        {"GetWorkFlowInfo", FM_FN_GETWORKFLOWINFO, sizeof(GETWORKFLOWINFODATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetWorkFlowInfo(h, a.Id(kItem), 1, nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        {"XrefWorkFlow", FM_FN_XREFWORKFLOW, sizeof(XREFWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3XrefWorkFlow(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        {"StartWorkFlow", FM_FN_STARTWORKFLOW, sizeof(STARTWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3StartWorkFlow(h, a.Id(kItem), a.Id(kItem2), a.Id(kItem3), 0, 1, nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, R}, {kItem2, kId, FM_RC_BAD_ITEM_ID_ARG, R}, {kItem3, kId, FM_RC_BAD_ITEM_ID_ARG, O}}},
        {"ChangeWorkFlow", FM_FN_CHANGEWORKFLOW, sizeof(CHANGEWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ChangeWorkFlow(h, a.Id(kItem), a.Id(kItem2), nullptr, r); },
         {{kItem, kId, FM_RC_WIPITEM_ARG, R}, {kItem2, kId, FM_RC_WIPITEM_ARG, R}}},
        {"CompleteWorkFlow", FM_FN_COMPLETEWORKFLOW, sizeof(COMPLETEWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CompleteWorkFlow(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_WIPITEM_ARG, R}}},
        {"RemoveFromWorkFlow", FM_FN_REMOVEFROMWORKFLOW, sizeof(REMOVEFROMWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3RemoveFromWorkFlow(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_WIPITEM_ARG, R}}},
        {"GetNextWorkBasketInWorkFlow", FM_FN_GETNEXTWORKBASKETINWORKFLOW, sizeof(NEXTWORKBASKETINWORKFLOWDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetNextWorkBasketInWorkFlow(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_WIPITEM_ARG, R}}},
        {"RouteWipItem", FM_FN_ROUTEWIPITEM, sizeof(ROUTEWIPITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3RouteWipItem(h, a.Id(kItem), a.Id(kItem2), 0, 1, nullptr, r); },
         {{kItem, kId, FM_RC_WIPITEM_ARG, R}, {kItem2, kId, FM_RC_BAD_WB_ID_ARG, R}}},
        {"CreateWorkBasket", FM_FN_CREATEWORKBASKET, sizeof(CREATEWORKBASKETDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3CreateWorkBasket(h, a.As<WORKBASKETINFOSTRUCT>(kRecord), nullptr, r); },
         {{kRecord, WORKBASKETINFOSTRUCT_SIZE, FM_RC_BAD_WB_RECORD, R}}},
        {"ModifyWorkBasket", FM_FN_MODIFYWORKBASKET, sizeof(MODIFYWORKBASKETDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3ModifyWorkBasket(h, a.Id(kItem), a.As<WORKBASKETINFOSTRUCT>(kRecord), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WB_ID_ARG, R}, {kRecord, WORKBASKETINFOSTRUCT_SIZE, FM_RC_BAD_WB_RECORD, R}}},
        {"DeleteWorkBasket", FM_FN_DELETEWORKBASKET, sizeof(DELETEWORKBASKETDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3DeleteWorkBasket(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WB_ID_ARG, R}}},
        {"ListWorkBaskets", FM_FN_LISTWORKBASKETS, sizeof(LISTWORKBASKETDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3ListWorkBaskets(h, nullptr, r); }, {}},
        {"GetWorkBasketInfo", FM_FN_GETWORKBASKETINFO, sizeof(GETWORKBASKETINFODATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetWorkBasketInfo(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WB_ID_ARG, R}}},
        {"AddWorkBasketItem", FM_FN_ADDWORKBASKETITEM, sizeof(ADDWORKBASKETITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3AddWorkBasketItem(h, a.Id(kItem), a.Id(kItem2), 1, 0, nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WB_ID_ARG, R}, {kItem2, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        {"RemoveWorkBasketItem", FM_FN_REMOVEWORKBASKETITEM, sizeof(REMOVEWORKBASKETITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3RemoveWorkBasketItem(h, a.Id(kItem), a.Id(kItem2), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WB_ID_ARG, R}, {kItem2, kId, FM_RC_BAD_ITEM_ID_ARG, R}}},
        {"GetNextWorkBasketItem", FM_FN_GETNEXTWORKBASKETITEM, sizeof(GETNEXTWORKBASKETITEMDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetNextWorkBasketItem(h, a.Id(kItem), 0, 0, nullptr, r); },
         {{kItem, kId, FM_RC_BAD_WB_ID_ARG, R}}},
        {"GetWorkBasketItemPriority", FM_FN_GETWORKBASKETITEMPRIORITY, sizeof(GETWORKBASKETITEMPRIORITYDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetWorkBasketItemPriority(h, a.Id(kItem), nullptr, r); },
         {{kItem, kId, FM_RC_WBITEM_ARG, R}}},
        {"SetWorkBasketItemPriority", FM_FN_SETWORKBASKETITEMPRIORITY, sizeof(SETWORKBASKETITEMPRIORITYDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3SetWorkBasketItemPriority(h, a.Id(kItem), 1, nullptr, r); },
         {{kItem, kId, FM_RC_WBITEM_ARG, R}}},
        // Tables of contents.
        {"CloseTOC", FM_FN_CLOSETOC, sizeof(CLOSETOCDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3CloseTOC(h, nullptr, nullptr, r); }, {}},
        {"GetTOCUpdates", FM_FN_GETTOCUPDATES, sizeof(GETTOCUPDATESDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3GetTOCUpdates(h, nullptr, 0, nullptr, r); }, {}},
        {"TOCStatus", FM_FN_TOCSTATUS, sizeof(TOCSTATUSDATA),
         [](const Args &, SIMSESSION *h, RCSTRUCT *r) { return Qx3TOCStatus(h, nullptr, 0, nullptr, r); }, {}},
        {"TOCCount", FM_FN_TOCCOUNT, sizeof(COUNTTOCDATA),
         [](const Args &a, SIMSESSION *h, RCSTRUCT *r) { return Qx3TOCCount(h, a.Id(kItem), 0, 0, 0, kCount, a.As<USHORT>(kList), nullptr, r); },
         {{kItem, kId, FM_RC_BAD_ITEM_ID_ARG, O}, {kList, kCount * sizeof(USHORT), FM_RC_BAD_CLASS_LIST_ARG, O}}},
    };
    return rows;
}
// clang-format on

// The dispatch table's names that the operations library holds for calls of
// other entries than these: the simple-library entries and the calls that
// do not go through this frame.
const std::set<std::string> kOtherCalls = {"AddFolderItem",
                                           "ChangeIndexClass",
                                           "CloseAttr",
                                           "CreateItem",
                                           "DeleteItem",
                                           "GetAttrInfo",
                                           "GetClassIndexes",
                                           "GetClassInfo",
                                           "GetItemAffiliatedTOC",
                                           "GetItemInfo",
                                           "GetItemType",
                                           "GetIndexClassView",
                                           "GetItemXREF",
                                           "GetSessionType",
                                           "GetTOC",
                                           "GetItemSnapshot",
                                           "GetTOCData",
                                           "Logon",
                                           "Logoff",
                                           "LogoffPatron",
                                           "ListClasses",
                                           "ListClassViews",
                                           "OpenItemAttr",
                                           "ReadAttr",
                                           "RemoveFolderItem",
                                           "SaveAttr",
                                           "Search",
                                           "SetIndexClassView",
                                           "WriteAttr",
                                           "ListServers",
                                           "QueryItemDB",
                                           "ProcessCheckedOutProc"};

// What the test call of a row saw.
struct Seen {
    int runs = 0;
    size_t row = 0;
    std::vector<unsigned char> block;
    int exits = 0;
    ULONG ulFunction = 0;
};
Seen g_seen;

template <size_t I>
USHORT Stand(void *p)
{
    ++g_seen.runs;
    g_seen.row = I;
    USHORT cb = 0;
    std::memcpy(&cb, p, sizeof cb);
    const auto *bytes = static_cast<const unsigned char *>(p);
    g_seen.block.assign(bytes, bytes + cb);
    return 0;
}

template <size_t... I>
std::array<PFNFMIMPL, sizeof...(I)> StandIns(std::index_sequence<I...>)
{
    return {Stand<I>...};
}
constexpr size_t kMaxRows = 100;
const std::array<PFNFMIMPL, kMaxRows> kStandIns = StandIns(std::make_index_sequence<kMaxRows>());

ULONG WatchExit(SIMSESSION *, ULONG ulFunction, RCSTRUCT *)
{
    ++g_seen.exits;
    g_seen.ulFunction = ulFunction;
    return 0;
}

// Two pages, the second unreadable: an argument placed n bytes before the
// boundary has exactly n readable bytes.
class GuardedPage {
public:
    GuardedPage()
    {
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void *p = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
        if (base_)
            (void)::mprotect(base_ + page_, page_, PROT_NONE);
    }
    ~GuardedPage()
    {
        if (base_)
            (void)::munmap(base_, 2 * page_);
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    bool ok() const { return base_ != nullptr; }
    // n readable bytes, zeroed: an empty record, an empty string.
    char *Last(size_t n)
    {
        std::memset(base_, 0, page_);
        return base_ + page_ - n;
    }

private:
    size_t page_ = 0;
    char *base_ = nullptr;
};

class Entries : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_LE(Table().size(), kMaxRows);
        for (size_t i = 0; i < Table().size(); ++i)
            ASSERT_EQ(FmRegisterFunction(Table()[i].name, kStandIns[i]), 0);
        // A session inside a transaction runs every call on its own library
        // session and the caller's thread, and tells its user exits the
        // function number of each.
        exit.pfnExit = WatchExit;
        platform.pUserExitTable = &exit;
        platform.sFunctionCount = 1;
        data.bInTransaction = 1;
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &platform;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
        std::strcpy(ids[0], "ITEM000000000001");
        std::strcpy(ids[1], "ITEM000000000002");
        std::strcpy(ids[2], "ITEM000000000003");
        good.p = {ids[0], ids[1], ids[2], name1, name2, name3, record.data(), list.data()};
        g_seen = Seen{};
    }
    void TearDown() override
    {
        FmRetireHandle(&handle);
        for (const Row &row : Table())
            (void)FmRegisterFunction(row.name, nullptr);
    }

    // A call that the stand-in of its own row must see, with the block
    // laid out as every block begins and ends.
    void ExpectDispatched(size_t i, LONG rc, const char *what)
    {
        SCOPED_TRACE(what);
        const Row &row = Table()[i];
        // Calls that open or close a transaction are refused inside one,
        // after their exits have been told.
        const bool fRefusedInTrans = row.ulFunction == FM_FN_STARTTRANSACTION || row.ulFunction == FM_FN_MODIFYUSER;
        EXPECT_EQ(rc, fRefusedInTrans ? FM_RC_NOT_IN_TRANS : 0);
        EXPECT_EQ(g_seen.exits, 1);
        EXPECT_EQ(g_seen.ulFunction, row.ulFunction);
        if (fRefusedInTrans)
            return;
        ASSERT_EQ(g_seen.runs, 1);
        EXPECT_EQ(g_seen.row, i) << "dispatched under another name";
        ASSERT_EQ(g_seen.block.size(), row.cbBlock);
        void *pSession = nullptr;
        std::memcpy(&pSession, g_seen.block.data() + offsetof(CHECKINITEMDATA, pSession), sizeof pSession);
        EXPECT_EQ(pSession, &platform);
        RCSTRUCT *pRC = nullptr;
        std::memcpy(&pRC, g_seen.block.data() + row.cbBlock - sizeof pRC, sizeof pRC);
        EXPECT_EQ(pRC, &rc_);
    }

    LONG Run(size_t i, const Args &args)
    {
        g_seen = Seen{};
        rc_ = RCSTRUCT{};
        // A call refused inside the transaction spoils it for the next.
        data.bTransactionError = 0;
        return Table()[i].call(args, &handle, &rc_);
    }

    QX3SESSION platform{};
    QX3SESSIONDATA data{};
    USEREXITENTRY exit{};
    SIMSESSION handle{};
    RCSTRUCT rc_{};
    char ids[3][FM_ITEMID_SIZE] = {};
    char name1[8] = "NAME1", name2[8] = "NAME2", name3[8] = "NAME3";
    alignas(8) std::array<unsigned char, 1024> record{};
    alignas(8) std::array<unsigned char, 256> list{};
    Args good;
};

TEST_F(Entries, TheTableHoldsEveryEntryThatTheDispatchTableNamesForThem)
{
    std::set<std::string> listed;
    for (const Row &row : Table())
        EXPECT_TRUE(listed.insert(row.name).second) << row.name << " twice";
    for (const auto &name : kqz::fm::kDispatchNames) {
        if (name.where != kqz::fm::Operations || kOtherCalls.count(name.name))
            continue;
        EXPECT_TRUE(listed.erase(name.name)) << name.name << " has no entry in the table";
    }
    EXPECT_TRUE(listed.empty()) << *listed.begin() << " is not in the dispatch table";
    EXPECT_EQ(Table().size(), 92u);
}

TEST_F(Entries, EachReachesItsOperationUnderItsNameAndNumberWithItsBlock)
{
    for (size_t i = 0; i < Table().size(); ++i) {
        SCOPED_TRACE(Table()[i].name);
        ExpectDispatched(i, Run(i, good), "every pointer given");
    }
}

TEST_F(Entries, ANullPointerIsRefusedWithItsCodeWhenRequiredAndPassesWhenOptional)
{
    for (size_t i = 0; i < Table().size(); ++i) {
        const Row &row = Table()[i];
        for (const Described &d : row.described) {
            SCOPED_TRACE(std::string(row.name) + ", " + kArgNames[d.arg]);
            Args args = good;
            args.p[d.arg] = nullptr;
            const LONG rc = Run(i, args);
            if (!d.fRequired) {
                ExpectDispatched(i, rc, "optional left null");
                continue;
            }
            EXPECT_EQ(rc, d.usCode);
            EXPECT_EQ(rc_.ulRC, d.usCode);
            EXPECT_EQ(g_seen.runs, 0) << "refused before its operation";
        }
    }
}

TEST_F(Entries, APointerPassesWithItsLengthReadableAndIsRefusedOneByteShort)
{
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    for (size_t i = 0; i < Table().size(); ++i) {
        const Row &row = Table()[i];
        for (const Described &d : row.described) {
            SCOPED_TRACE(std::string(row.name) + ", " + kArgNames[d.arg]);
            // A string is checked for its first byte only.
            const size_t cbWhole = d.ulLength ? d.ulLength : 1;
            Args args = good;
            args.p[d.arg] = page.Last(cbWhole);
            ExpectDispatched(i, Run(i, args), "readable to its last byte");
            if (d.ulLength == 0)
                continue;
            args.p[d.arg] = page.Last(cbWhole - 1);
            const LONG rc = Run(i, args);
            if (d.usCode == 0) {
                ExpectDispatched(i, rc, "a descriptor that only makes the asynchronous copy");
                continue;
            }
            EXPECT_EQ(rc, d.usCode);
            EXPECT_EQ(g_seen.runs, 0);
        }
    }
}

TEST_F(Entries, ASessionThatIsNoneIsRefusedWith6080AndOnlyTheResultsCleared)
{
    SIMSESSION foreign = handle; // a copy: never handed out
    SIMSESSION ended = handle;
    ASSERT_EQ(FmRegisterHandle(&ended), 0);
    FmRetireHandle(&ended);
    const struct {
        const char *what;
        SIMSESSION *h;
    } sessions[] = {{"null", nullptr}, {"a copy of a live handle", &foreign}, {"a logged-off handle", &ended}};

    RCSTRUCT pattern;
    std::memset(&pattern, 0xA5, sizeof pattern);
    RCSTRUCT expected = pattern;
    expected.ulRC = FM_RC_BAD_SESSION;
    expected.usParam = 0;
    expected.ulParam1 = 0;
    expected.ulParam2 = 0;
    for (size_t i = 0; i < Table().size(); ++i) {
        for (const auto &s : sessions) {
            SCOPED_TRACE(std::string(Table()[i].name) + ", " + s.what);
            g_seen = Seen{};
            RCSTRUCT r = pattern;
            EXPECT_EQ(Table()[i].call(good, s.h, &r), FM_RC_BAD_SESSION);
            EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << "more than the code and the results written";
            EXPECT_EQ(g_seen.runs, 0);
            EXPECT_EQ(g_seen.exits, 0);
        }
    }
}

// ---- the value checks made before the dispatch ------------------------------

template <typename Block>
Block SeenBlock()
{
    Block b{};
    EXPECT_EQ(g_seen.block.size(), sizeof b);
    std::memcpy(&b, g_seen.block.data(), std::min(sizeof b, g_seen.block.size()));
    return b;
}

TEST_F(Entries, TheAccessListChoiceMustSuitTheKindOfClass)
{
    // Index classes take 0, 1, 3, 4 and 5; views 0, 2 and 5.
    const std::set<USHORT> forClasses = {0, 1, 3, 4, 5};
    const std::set<USHORT> forViews = {0, 2, 5};
    auto *info = reinterpret_cast<CLASSINFOSTRUCT *>(record.data());
    for (USHORT usACL = 0; usACL <= 6; ++usACL) {
        for (const bool fView : {false, true}) {
            SCOPED_TRACE(std::string(fView ? "view" : "index class") + ", choice " + std::to_string(usACL));
            const LONG expected = (fView ? forViews : forClasses).count(usACL) ? 0 : FM_RC_BAD_ACL_CHOICE;
            g_seen = Seen{};
            EXPECT_EQ(Qx3CreateClass(&handle, info, fView ? 7 : 0, usACL, nullptr, &rc_), expected);
            EXPECT_EQ(g_seen.runs, expected == 0 ? 1 : 0);
            g_seen = Seen{};
            EXPECT_EQ(Qx3ModifyClass(&handle, info, fView ? FM_CLASSTYPE_VIEW : FM_CLASSTYPE_CLASS, 1,
                                     FM_CLASSOP_RENAME, usACL, nullptr, &rc_),
                      expected);
            EXPECT_EQ(g_seen.runs, expected == 0 ? 1 : 0);
        }
    }
}

TEST_F(Entries, AClassRecordsAttributeCountAndListMustAgreeAndTheListGoesBesideIt)
{
    GuardedPage page;
    ASSERT_TRUE(page.ok());
    auto *info = reinterpret_cast<CLASSINFOSTRUCT *>(record.data());
    auto *attrs = reinterpret_cast<CLASSATTRSTRUCT *>(list.data());
    const struct {
        const char *what;
        USHORT usCount;
        CLASSATTRSTRUCT *pAttrs;
        LONG expected;
    } cases[] = {
        {"a list without a count", 0, attrs, FM_RC_BAD_CLASS_ATTRS},
        {"a count without a list", kCount, nullptr, FM_RC_BAD_CLASS_ATTRS},
        {"both", kCount, attrs, 0},
        {"neither", 0, nullptr, 0},
        {"a list one byte short of its count", kCount,
         reinterpret_cast<CLASSATTRSTRUCT *>(page.Last(kCount * CLASSATTRSTRUCT_SIZE - 1)), FM_RC_BAD_CLASS_RECORD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        info->usNbrAttrIds = c.usCount;
        info->pClassAttrStruct = c.pAttrs;
        g_seen = Seen{};
        EXPECT_EQ(Qx3CreateClass(&handle, info, 0, FM_ACL_BY_NAME, nullptr, &rc_), c.expected);
        if (c.expected == 0)
            EXPECT_EQ(SeenBlock<CREATECLASSDATA>().pClassAttrStruct, c.pAttrs);
        else
            EXPECT_EQ(g_seen.runs, 0);
    }
}

TEST_F(Entries, TheClassTypeIsCheckedBeforeTheIdAndTheIdBeforeTheRest)
{
    auto *info = reinterpret_cast<CLASSINFOSTRUCT *>(record.data());
    const struct {
        USHORT usType, usID;
        ULONG fOps;
        LONG expected;
    } cases[] = {
        {3, 0, FM_CLASSOP_RENAME, FM_RC_BAD_CLASS_TYPE},
        {0, 1, FM_CLASSOP_RENAME, FM_RC_BAD_CLASS_TYPE},
        {1, 0, 3, FM_RC_CLASS_ID_ZERO},
        {2, 0, FM_CLASSOP_RENAME, FM_RC_CLASS_ID_ZERO},
        {1, 1, 3, FM_RC_BAD_CLASS_OPS},
        {2, 1, FM_CLASSOP_KEEP_ATTRS, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.usType) + ", id " + std::to_string(c.usID));
        // The operations check does not apply to a delete.
        const LONG deleteExpected = c.expected == FM_RC_BAD_CLASS_OPS ? 0 : c.expected;
        EXPECT_EQ(Qx3DeleteClass(&handle, c.usType, c.usID, nullptr, &rc_), deleteExpected);
        EXPECT_EQ(Qx3ModifyClass(&handle, info, c.usType, c.usID, c.fOps, FM_ACL_KEEP, nullptr, &rc_), c.expected);
        EXPECT_EQ(rc_.ulRC, static_cast<ULONG>(c.expected));
    }
}

TEST_F(Entries, AnAttributeChangeNeedsAnIdAndAKnownOperation)
{
    auto *info = reinterpret_cast<ATTRINFOSTRUCT *>(record.data());
    EXPECT_EQ(Qx3ModifyAttr(&handle, 0, info, 2, nullptr, &rc_), FM_RC_ATTR_NOT_FOUND);
    EXPECT_EQ(Qx3ModifyAttr(&handle, 1, info, 2, nullptr, &rc_), FM_RC_BAD_ATTR_OPERATIONS);
    EXPECT_EQ(Qx3ModifyAttr(&handle, 1, info, FM_ATTROP_REPLACE, nullptr, &rc_), 0);
    EXPECT_EQ(g_seen.runs, 1);
}

TEST_F(Entries, ACountWithoutClassesLeavesTheClassListUnchecked)
{
    auto *unreadable = reinterpret_cast<USHORT *>(uintptr_t{16});
    EXPECT_EQ(Qx3TOCCount(&handle, ids[0], 0, 0, 0, 0, unreadable, nullptr, &rc_), 0);
    EXPECT_EQ(g_seen.runs, 1);
    EXPECT_EQ(SeenBlock<COUNTTOCDATA>().pusClassIdList, unreadable);
    EXPECT_EQ(Qx3TOCCount(&handle, ids[0], 0, 0, 0, 1, unreadable, nullptr, &rc_), FM_RC_BAD_CLASS_LIST_ARG);
    EXPECT_EQ(g_seen.runs, 1);
}

TEST_F(Entries, AnUnreadableWorkstationIdIsRefusedThoughItMayBeLeftOut)
{
    const auto *unreadable = reinterpret_cast<const char *>(uintptr_t{16});
    EXPECT_EQ(Qx3GetContentClassHandlers(&handle, unreadable, nullptr, &rc_), FM_RC_BAD_WORKSTATION_ID);
    EXPECT_EQ(g_seen.runs, 0);
}

TEST_F(Entries, TheGroupNameComesFirstAndIsCheckedFirstInBothMembershipCalls)
{
    for (const bool fRemove : {false, true}) {
        SCOPED_TRACE(fRemove ? "RemoveUserFromGroup" : "AddUserToGroup");
        const auto call = [&](char *pszGroup, char *pszUser) {
            g_seen = Seen{};
            return fRemove ? Qx3RemoveUserFromGroup(&handle, pszGroup, pszUser, nullptr, &rc_)
                           : Qx3AddUserToGroup(&handle, pszGroup, pszUser, nullptr, &rc_);
        };
        EXPECT_EQ(call(nullptr, nullptr), FM_RC_GROUP_ARG);
        EXPECT_EQ(call(name1, nullptr), FM_RC_USER_ARG);
        ASSERT_EQ(call(name1, name2), 0);
        if (fRemove) {
            const auto b = SeenBlock<REMOVEUSERFROMGROUPDATA>();
            EXPECT_EQ(b.pszGroupName, name1);
            EXPECT_EQ(b.pszUserName, name2);
        } else {
            const auto b = SeenBlock<ADDUSERTOGROUPDATA>();
            EXPECT_EQ(b.pszGroupName, name1);
            EXPECT_EQ(b.pszUserName, name2);
        }
    }
}

// What the asynchronous run of SuspendItem found in its private copy.
struct SuspendCopy {
    std::mutex m;
    std::condition_variable cv;
    bool fRan = false;
    const void *pCriteria = nullptr;
    const void *pClasses = nullptr;
    USHORT usCount = 0;
    std::vector<USHORT> classes;
};
SuspendCopy g_copy;

USHORT CopiedSuspendItem(void *p)
{
    const auto &b = *static_cast<SUSPENDITEMDATA *>(p);
    std::lock_guard lk(g_copy.m);
    g_copy.pCriteria = b.pReleaseCriteria;
    g_copy.pClasses = b.pusAwaitedClasses;
    g_copy.usCount = b.pReleaseCriteria ? b.pReleaseCriteria->usNumAwaitedClasses : 0;
    const size_t n = std::max<size_t>(1, g_copy.usCount);
    if (b.pusAwaitedClasses)
        g_copy.classes.assign(b.pusAwaitedClasses, b.pusAwaitedClasses + n);
    g_copy.fRan = true;
    g_copy.cv.notify_all();
    return 0;
}

TEST_F(Entries, AnAsynchronousSuspendCarriesCopiesOfItsCriteriaAndOfAtLeastOneAwaitedClass)
{
    ASSERT_EQ(FmRegisterFunction("SuspendItem", CopiedSuspendItem), 0);
    // A session outside a transaction: the call may run on a thread of its own.
    SIMSESSION free = handle;
    std::memcpy(free.pszPlatformType, "DUX", 4);
    ASSERT_EQ(FmRegisterHandle(&free), 0);
    HEV hev = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);

    // The first class starts with a zero byte: a list described as a string
    // would be copied as an empty one.
    USHORT classes[3] = {256, 8, 9};
    const struct {
        const char *what;
        USHORT usCount;
        std::vector<USHORT> copied;
    } cases[] = {{"three classes", 3, {256, 8, 9}}, {"a count of 0 still copies one", 0, {256}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RELCRITERIASTRUCT crit{};
        crit.usReleaseType = FM_RELTYPE_ANY;
        crit.usNumAwaitedClasses = c.usCount;
        crit.pusAwaitedClasses = classes;
        ASYNCCTLSTRUCT async{};
        async.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        async.fOptions = FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM;
        async.hSync = hev;
        {
            std::lock_guard lk(g_copy.m);
            g_copy.fRan = false;
            g_copy.classes.clear();
        }
        (void)SemResetEventSem(hev);
        RCSTRUCT r{};
        ASSERT_EQ(Qx3SuspendItem(&free, ids[0], &crit, &async, &r), 0);
        ASSERT_EQ(SemWaitEventSem(hev, 60000), 0u);
        std::lock_guard lk(g_copy.m);
        ASSERT_TRUE(g_copy.fRan);
        EXPECT_NE(g_copy.pCriteria, &crit) << "the criteria read from the caller's memory";
        EXPECT_NE(g_copy.pClasses, classes) << "the class list read from the caller's memory";
        EXPECT_EQ(g_copy.usCount, c.usCount);
        EXPECT_EQ(g_copy.classes, c.copied);
    }
    (void)SemCloseEventSem(hev);
    FmRetireHandle(&free);
}

} // namespace
