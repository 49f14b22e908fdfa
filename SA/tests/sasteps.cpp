// The administration program's shared steps and second-session reads.
#include "sasteps.h"

#include "clientrun.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kqz::sa::steps {
namespace {

// The library's listings come in one block of the client allocator, freed
// as the object goes.
class Listing {
public:
    Listing(SIMSESSION *s) : s_(s) {}
    ~Listing()
    {
        RCSTRUCT f{};
        if (rc.ulParam1)
            ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;
    template <class T>
    const T *At(ULONG i) const
    {
        return reinterpret_cast<const T *>(rc.ulParam1) + i;
    }
    ULONG Count() const { return rc.ulParam1 ? rc.ulParam2 : 0; }
    RCSTRUCT rc{};

private:
    SIMSESSION *s_;
};

template <size_t N>
void Put(char (&field)[N], const std::string &text)
{
    std::snprintf(field, N, "%s", text.c_str());
}

// The one record a listing by name returns: 0 with it in *out, the
// library's code, or -1 when it lists none or several.
template <class T>
LONG ListOne(SIMSESSION *s, LONG (*list)(SIMSESSION *, char *, ASYNCCTLSTRUCT *, RCSTRUCT *), const std::string &name,
             T *out)
{
    char n[FM_USERNAME_SIZE > FM_PRIVNAME_SIZE ? FM_USERNAME_SIZE : FM_PRIVNAME_SIZE] = {};
    std::snprintf(n, sizeof n, "%s", name.c_str());
    Listing l(s);
    if (const LONG r = list(s, n, nullptr, &l.rc); r != 0)
        return r;
    if (l.Count() != 1)
        return -1;
    *out = *l.At<T>(0);
    return 0;
}

} // namespace

std::string Field(const char *s, size_t n)
{
    std::string t(s, strnlen(s, n));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

ListedUser UserAsListed(SIMSESSION *s, const std::string &user)
{
    ListedUser out;
    out.read = ListOne(s, Qx3ListUser, user, &out.info);
    char name[FM_USERNAME_SIZE] = {};
    Put(name, user);
    Listing l(s);
    if (out.read == 0 && Qx3ListGroupsOfUser(s, name, nullptr, &l.rc) == 0) {
        for (ULONG i = 0; i < l.Count(); ++i)
            out.groups.push_back(Field(l.At<GROUPINFOSTRUCT>(i)->szGroupName, sizeof(GROUPINFOSTRUCT::szGroupName)));
    }
    std::sort(out.groups.begin(), out.groups.end());
    return out;
}

bool AccessListEntries(SIMSESSION *s, const std::string &name, std::vector<AclEntry> *entries, std::string *desc)
{
    bool found = false;
    entries->clear();
    char n[FM_ACLLISTNAME_SIZE] = {};
    Put(n, name);
    Listing l(s);
    if (Qx3ListAccessLists(s, n, nullptr, &l.rc) != 0)
        return false;
    for (ULONG i = 0; i < l.Count(); ++i) {
        const ACCESSLISTSUMMARY &a = *l.At<ACCESSLISTSUMMARY>(i);
        if (Field(a.chAccessListName, sizeof a.chAccessListName) != name)
            continue;
        found = true;
        if (desc)
            *desc = Field(a.chAccessListDesc, sizeof a.chAccessListDesc);
        for (LONG e = 0; a.pAccessData && e < a.iACLRecordCount; ++e) {
            const ACCESSDATA &d = a.pAccessData[e];
            entries->emplace_back(d.usPatronType,
                                  d.usPatronType == FM_ACL_PATRON_PUBLIC ? std::string()
                                                                         : Field(d.chPatron, sizeof d.chPatron),
                                  Field(d.chPrivName, sizeof d.chPrivName));
        }
    }
    std::sort(entries->begin(), entries->end());
    return found;
}

std::string PrivSetString(SIMSESSION *s, const std::string &name)
{
    Listing l(s);
    std::string found;
    if (Qx3ListPrivSet(s, nullptr, nullptr, &l.rc) != 0)
        return found;
    for (ULONG i = 0; i < l.Count(); ++i) {
        const PRIVILEGESTRUCT &p = *l.At<PRIVILEGESTRUCT>(i);
        if (Field(p.szPrivName, sizeof p.szPrivName) == name)
            found.assign(p.szPrivilege, strnlen(p.szPrivilege, sizeof p.szPrivilege));
    }
    return found;
}

LONG AddSetLike(SIMSESSION *s, const std::string &user, const std::string &set, const std::string &desc)
{
    USERINFOSTRUCT u{};
    PRIVILEGESTRUCT p{};
    if (const LONG r = ListOne(s, Qx3ListUser, user, &u); r != 0)
        return r;
    if (const LONG r = ListOne(s, Qx3ListPrivSet, Field(u.szPrivSetName, sizeof u.szPrivSetName), &p); r != 0)
        return r;
    p.ulStruct = PRIVILEGESTRUCT_STRUCT;
    Put(p.szPrivName, set);
    Put(p.szPrivDesc, desc);
    RCSTRUCT rc{};
    return Qx3CreatePrivSet(s, &p, nullptr, &rc);
}

LONG AddUserLike(SIMSESSION *s, const std::string &like, const std::string &user, const std::string &password)
{
    USERINFOSTRUCT u{};
    if (const LONG r = ListOne(s, Qx3ListUser, like, &u); r != 0)
        return r;
    u.ulStruct = USERINFOSTRUCT_STRUCT;
    Put(u.szUserName, user);
    Put(u.szDfltItemOwner, user);
    Put(u.szUserPassword, password);
    for (char *field : {u.szPrivSetName, u.szDfltACLItemID, u.szDfltObjServName, u.szDfltCollName})
        for (size_t n = std::strlen(field); n > 0 && field[n - 1] == ' '; --n)
            field[n - 1] = '\0';
    RCSTRUCT rc{};
    return Qx3AddUser(s, &u, nullptr, &rc);
}

LONG AddGroup(SIMSESSION *s, const std::string &group)
{
    char name[FM_USERNAME_SIZE] = {};
    Put(name, group);
    RCSTRUCT rc{};
    return Qx3AddGroup(s, name, nullptr, &rc);
}

bool GroupListed(SIMSESSION *s, const std::string &group)
{
    char name[FM_USERNAME_SIZE] = {};
    Put(name, group);
    Listing l(s);
    return Qx3ListGroups(s, name, nullptr, &l.rc) == 0 && l.rc.ulParam2 == 1;
}

LONG LineOf(HWND list, const std::string &text)
{
    const std::vector<std::string> lines = walk::Lines(list);
    const auto at = std::find(lines.begin(), lines.end(), text);
    return at == lines.end() ? -1 : static_cast<LONG>(at - lines.begin());
}

APIRET ClickLineOf(HWND list, const std::string &text, ULONG flags)
{
    const LONG line = LineOf(list, text);
    return line < 0 ? WDRV_NOT_FOUND : WinDrvClick(list, 0, line, WDRV_CLICK_LINE | flags);
}

APIRET Pick(HWND dlg, ULONG list, const std::string &text)
{
    return ClickLineOf(walk::Control(dlg, list), text);
}

APIRET Press(HWND dlg, ULONG button)
{
    return WinDrvClick(walk::Control(dlg, button), WDRV_CENTRE, WDRV_CENTRE, 0);
}

bool Enabled(HWND dlg, ULONG id)
{
    return walk::Query(walk::Control(dlg, id)).fEnabled != 0;
}

bool TurnToPageOf(HWND book, ULONG notebook, HWND control, LONG width, LONG height)
{
    constexpr LONG kTabsFromTop = 14, kTabStep = 12;
    HWND pages = 0;
    if (WinDrvControl(book, notebook, &pages) != NO_ERROR)
        return false;
    for (LONG x = 4; x < width; x += kTabStep) {
        if (walk::Query(control).fVisible)
            return true;
        WinDrvClick(pages, x, height - kTabsFromTop, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return walk::Query(control).fVisible;
}

bool TurnWithPageButtons(HWND book, ULONG notebook, HWND control, LONG width, int pages)
{
    // The page buttons stand at the lower right: back, then forward.
    constexpr LONG kForwardFromEdge = 14, kBackFromEdge = 34, kButtonFromBottom = 14;
    const HWND buttons = walk::Control(book, notebook);
    for (const LONG button : {kForwardFromEdge, kBackFromEdge})
        for (int turns = 0; turns < pages; ++turns) {
            if (walk::Query(control).fVisible)
                return true;
            WinDrvClick(buttons, width - button, kButtonFromBottom, 0);
            WaitFor([&] { return walk::Query(control).fVisible != 0; }, 300);
        }
    return walk::Query(control).fVisible != 0;
}

APIRET ChooseLine(HWND dlg, ULONG combo, const std::string &line)
{
    const HWND box = walk::Control(dlg, combo);
    const std::vector<std::string> lines = walk::Lines(box);
    const auto at = std::find(lines.begin(), lines.end(), line);
    if (at == lines.end())
        return WDRV_NOT_FOUND;
    std::string keys = "{Home}";
    for (auto i = lines.begin(); i != at; ++i)
        keys += "{Down}";
    return WinDrvType(box, keys.c_str());
}

bool Closed(HWND dlg, int ms)
{
    return WaitFor([&] { return !walk::Query(dlg).fVisible; }, ms);
}

bool PressUntilClosed(HWND dlg, ULONG button, int ms)
{
    return WaitFor(
        [&] {
            if (!walk::Query(dlg).fVisible)
                return true;
            Press(dlg, button);
            return Closed(dlg, 200);
        },
        ms);
}

bool WaitEnabled(HWND h, int ms)
{
    return WaitFor([&] { return walk::Query(h).fEnabled != 0; }, ms);
}

HWND OpenRecord(HWND folder, const std::string &name, ULONG dialog, int ms)
{
    HWND cnr = 0;
    if (WinDrvControl(folder, kFolderCnr, &cnr) != NO_ERROR)
        return 0;
    const ULONG other = dialog == kUserDialog ? kGroupDialog : kUserDialog;
    const ULONG cancel = dialog == kUserDialog ? kGroupDialogCancel : kUserDialogCancel;
    // The window takes no input while its task thread adds records, and the
    // lines are where they stay once it does.
    if (!WaitEnabled(cnr, ms))
        return 0;
    const std::vector<std::string> lines = walk::Lines(cnr);
    for (size_t at = 0; at < lines.size(); ++at) {
        if (lines[at] != name ||
            WinDrvClick(cnr, 0, static_cast<LONG>(at), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
            continue;
        HWND dlg = 0, wrong = 0;
        WaitFor(
            [&] {
                return WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, 0, &dlg) == NO_ERROR ||
                       WinDrvFindWindow(0, nullptr, other, nullptr, WDRV_VISIBLE_ONLY, 0, &wrong) == NO_ERROR;
            },
            ms);
        if (dlg)
            return dlg;
        if (!wrong)
            return 0;
        if (Press(wrong, cancel) != NO_ERROR || !Closed(wrong, ms))
            return 0;
    }
    return 0;
}

std::string AddUserInDialog(HWND dlg, const NewUser &user, int ms, UserChoices *picked)
{
    const HWND sets = walk::Control(dlg, kUserSets), groups = walk::Control(dlg, kUserGroups),
               servers = walk::Control(dlg, kUserObjServers), colls = walk::Control(dlg, kUserCollections),
               ok = walk::Control(dlg, kUserOk);
    if (walk::LinesOnceFilled(sets, ms).empty() || walk::LinesOnceFilled(groups, ms).empty())
        return "the dialog lists no privilege sets or no groups";
    const std::vector<std::string> serverLines = walk::LinesOnceFilled(servers, ms);
    if (serverLines.empty())
        return "the dialog lists no object servers";
    if (walk::Query(ok).fEnabled)
        return "OK is usable before anything is typed";
    if (walk::TypeInField(dlg, kUserId, user.id) != NO_ERROR ||
        walk::TypeInField(dlg, kUserPassword, user.password) != NO_ERROR)
        return "the id and password could not be typed";
    if (ClickLineOf(sets, user.set) != NO_ERROR)
        return "the privilege set " + user.set + " is not offered";
    for (const std::string &g : user.groups)
        if (ClickLineOf(groups, g) != NO_ERROR)
            return "the group " + g + " is not offered";
    if (WinDrvClick(servers, 0, 0, WDRV_CLICK_LINE) != NO_ERROR)
        return "the object server could not be picked";
    const std::vector<std::string> collLines = walk::LinesOnceFilled(colls, ms);
    if (collLines.empty() || WinDrvClick(colls, 0, 0, WDRV_CLICK_LINE) != NO_ERROR)
        return "the object server " + serverLines[0] + " offers no collection";
    if (!walk::Query(ok).fEnabled)
        return "OK stays unusable";
    if (WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR || !Closed(dlg, ms))
        return "the dialog does not close once the user and its memberships are in";
    picked->server = serverLines[0];
    picked->collection = collLines[0];
    return {};
}

// ---- work baskets and workflows ------------------------------------------------

namespace {

// The library-server window's dialogs and the controls the steps use.
constexpr ULONG kServerDialog = 6900, kServerList = 6901, kServerName = 6902, kDialogOk = 155;
constexpr ULONG kCollDialog = 7000, kCollServers = 7002, kCollName = 7003;
constexpr ULONG kLangDialog = 6770, kLangLines = 6771, kLangName = 6774, kLangCode = 6775;
constexpr ULONG kBasketDialog = 8100, kBasketName = 8101, kBasketOk = 8116;
constexpr ULONG kFlowDialog = 8200, kFlowName = 8201, kFlowBaskets = 8205, kFlowAdd = 8206, kFlowRoute = 8207,
                kFlowOk = 8211;
constexpr ULONG kMainCnr = 1000;

} // namespace

std::vector<std::pair<std::string, std::string>> Listed(SIMSESSION *s, bool flows)
{
    std::vector<std::pair<std::string, std::string>> out;
    RCSTRUCT rc{}, freed{};
    if ((flows ? Qx3ListWorkFlows(s, nullptr, &rc) : Qx3ListWorkBaskets(s, nullptr, &rc)) != 0)
        return out;
    const auto *w = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; w && i < rc.ulParam2; ++i)
        out.emplace_back(Field(w[i].itemidWF, FM_ITEMID_SIZE - 1),
                         Field(w[i].szWorkFlowName, sizeof w[i].szWorkFlowName));
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    return out;
}

HWND OpenMainFolder(HWND frame, const std::string &folder, int ms)
{
    HWND cnr = 0;
    if (WinDrvControl(frame, kMainCnr, &cnr) != NO_ERROR)
        return 0;
    const LONG line = LineOf(cnr, folder);
    if (line < 0 || WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR)
        return 0;
    HWND h = 0;
    return WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, (folder + " - Icon View").c_str(), WDRV_VISIBLE_ONLY,
                            static_cast<ULONG>(ms), &h) == NO_ERROR
               ? h
               : 0;
}

HWND OpenTemplate(HWND folder, ULONG dialog, int ms)
{
    HWND cnr = 0;
    if (WinDrvControl(folder, kFolderCnr, &cnr) != NO_ERROR || walk::LinesOnceFilled(cnr, ms).empty())
        return 0;
    // The window takes no input while its task thread adds the records it
    // listed below the template: a person double-clicks once it does.
    HWND dlg = 0;
    if (!WaitEnabled(cnr, ms) || WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, ms, &dlg) != NO_ERROR)
        return 0;
    return WaitEnabled(dlg, ms) ? dlg : 0;
}

std::string AddWorkBasketInDialog(HWND folder, const std::string &name, int ms)
{
    const HWND dlg = OpenTemplate(folder, kBasketDialog, ms);
    if (!dlg)
        return "the new work basket's dialog did not open";
    if (walk::TypeInField(dlg, kBasketName, name) != NO_ERROR || !Enabled(dlg, kBasketOk))
        return "the work basket " + name + " could not be given";
    if (Press(dlg, kBasketOk) != NO_ERROR || !Closed(dlg, ms))
        return "the work basket " + name + " was not created";
    return {};
}

std::string AddControlSetInNotebook(HWND folder, const std::string &id, int ms)
{
    constexpr ULONG kCtlBook = 8299, kCtlId = 8301, kCtlLanguages = 8352, kCtlAcls = 8457, kCtlOk = 155;
    const HWND book = OpenTemplate(folder, kCtlBook, ms);
    if (!book)
        return "the new control-parameter set's notebook did not open";
    // OK is usable once the lists are in and the ID is typed.
    if (!WaitFor(
            [&] {
                return walk::Query(book).fEnabled && !walk::Lines(walk::Control(book, kCtlLanguages)).empty() &&
                       !walk::Lines(walk::Control(book, kCtlAcls)).empty();
            },
            ms))
        return "the control-parameters notebook got no lists";
    if (walk::TypeInField(book, kCtlId, id) != NO_ERROR || !Enabled(book, kCtlOk))
        return "the control-parameter set " + id + " could not be given";
    if (Press(book, kCtlOk) != NO_ERROR || !Closed(book, ms))
        return "the control-parameter set " + id + " was not created";
    return {};
}

bool ControlSetListed(SIMSESSION *s, const std::string &id)
{
    RCSTRUCT rc{}, freed{};
    if (!s || Qx3ListControlParams(s, nullptr, &rc) != 0)
        return false;
    const auto *p = reinterpret_cast<const CONTROLPARAMS *>(rc.ulParam1);
    bool listed = false;
    for (ULONG i = 0; p && i < rc.ulParam2; ++i)
        listed = listed || Field(p[i].achConfigID, sizeof p[i].achConfigID) == id;
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    return listed;
}

HWND OpenServerRecord(HWND folder, const std::string &record, ULONG dialog, ULONG list, int ms)
{
    HWND cnr = 0;
    LONG line = -1;
    if (WinDrvControl(folder, kFolderCnr, &cnr) != NO_ERROR ||
        !WaitFor([&] { return (line = LineOf(cnr, record)) >= 0; }, ms))
        return 0;
    HWND dlg = 0;
    if (!WaitEnabled(cnr, ms) || WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, ms, &dlg) != NO_ERROR)
        return 0;
    return WaitEnabled(dlg, ms) && WaitFor([&] { return !walk::Lines(walk::Control(dlg, list)).empty(); }, ms) ? dlg
                                                                                                               : 0;
}

std::string AddObjectServerInDialog(HWND folder, const std::string &name, int ms)
{
    const HWND dlg = OpenServerRecord(folder, "Object Servers", kServerDialog, kServerList, ms);
    if (!dlg)
        return "the object-server dialog did not open";
    if (walk::TypeInField(dlg, kServerName, name) != NO_ERROR || !Enabled(dlg, kDialogOk))
        return "the object server " + name + " could not be given";
    if (Press(dlg, kDialogOk) != NO_ERROR || !Closed(dlg, ms))
        return "the object server " + name + " was not created";
    return {};
}

std::string AddCollectionInDialog(HWND folder, const std::string &server, const std::string &name, int ms)
{
    const HWND dlg = OpenServerRecord(folder, "Collections", kCollDialog, kCollServers, ms);
    if (!dlg)
        return "the collections dialog did not open";
    if (Pick(dlg, kCollServers, server) != NO_ERROR) {
        std::string offered;
        for (const std::string &line : walk::Lines(walk::Control(dlg, kCollServers)))
            offered += " '" + line + "'";
        return "the object server " + server + " could not be chosen for a collection among" + offered;
    }
    if (walk::TypeInField(dlg, kCollName, name) != NO_ERROR || !Enabled(dlg, kDialogOk))
        return "the collection " + name + " could not be given";
    if (Press(dlg, kDialogOk) != NO_ERROR || !Closed(dlg, ms))
        return "the collection " + name + " was not created";
    return {};
}

std::string AddLanguageInDialog(HWND folder, const std::string &name, const std::string &code, int ms)
{
    const HWND dlg = OpenServerRecord(folder, "National Languages", kLangDialog, kLangLines, ms);
    if (!dlg)
        return "the languages dialog did not open";
    if (walk::TypeInField(dlg, kLangName, name) != NO_ERROR || walk::TypeInField(dlg, kLangCode, code) != NO_ERROR ||
        !Enabled(dlg, kDialogOk))
        return "the language " + code + " could not be given";
    if (Press(dlg, kDialogOk) != NO_ERROR || !Closed(dlg, ms))
        return "the language " + code + " was not added";
    return {};
}

bool ServerCollections(SIMSESSION *s, const std::string &server, std::vector<std::string> *collections)
{
    collections->clear();
    Listing servers(s);
    if (!s || Qx3ListObjServ(s, nullptr, &servers.rc) != 0)
        return false;
    bool listed = false;
    for (ULONG i = 0; i < servers.Count(); ++i)
        listed = listed || Field(servers.At<OBJSERVINFOSTRUCT>(i)->szObjServName, FM_OSNAME_SIZE) == server;
    if (!listed)
        return false;
    char name[FM_OSNAME_SIZE] = {};
    Put(name, server);
    Listing colls(s);
    if (Qx3ListObjServColl(s, name, nullptr, &colls.rc) != 0)
        return true;
    for (ULONG i = 0; i < colls.Count(); ++i)
        collections->push_back(Field(colls.At<COLLINFOSTRUCT>(i)->szSMSCollName, FM_COLLNAME_SIZE));
    return true;
}

std::vector<std::pair<std::string, std::string>> Languages(SIMSESSION *s)
{
    std::vector<std::pair<std::string, std::string>> out;
    Listing l(s);
    if (!s || Qx3ListNatLang(s, nullptr, &l.rc) != 0)
        return out;
    for (ULONG i = 0; i < l.Count(); ++i) {
        const auto *lang = l.At<NATLANGSINFOSTRUCT>(i);
        out.emplace_back(Field(lang->szLanguageCode, sizeof lang->szLanguageCode),
                         Field(lang->szLanguageName, sizeof lang->szLanguageName));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string AddWorkflowInDialog(HWND folder, const std::string &name, const std::vector<std::string> &route, int ms)
{
    const HWND dlg = OpenTemplate(folder, kFlowDialog, ms);
    if (!dlg)
        return "the new workflow's dialog did not open";
    if (walk::TypeInField(dlg, kFlowName, name) != NO_ERROR)
        return "the workflow's name could not be typed";
    for (const std::string &basket : route)
        if (Pick(dlg, kFlowBaskets, basket) != NO_ERROR || Press(dlg, kFlowAdd) != NO_ERROR)
            return "the work basket " + basket + " could not be added to the route";
    if (walk::Lines(walk::Control(dlg, kFlowRoute)) != route)
        return "the route does not show the work baskets added";
    if (!Enabled(dlg, kFlowOk) || Press(dlg, kFlowOk) != NO_ERROR || !Closed(dlg, ms))
        return "the workflow " + name + " was not created";
    return {};
}

bool WorkflowRoute(SIMSESSION *s, const std::string &name, std::vector<std::string> *route)
{
    route->clear();
    std::string id;
    for (const auto &[itemId, listedName] : Listed(s, true))
        if (listedName == name)
            id = itemId;
    if (id.empty())
        return false;
    const auto baskets = Listed(s, false);
    char flowId[FM_ITEMID_SIZE] = {};
    std::snprintf(flowId, sizeof flowId, "%s", id.c_str());
    RCSTRUCT rc{}, freed{};
    if (Qx3GetWorkFlowInfo(s, flowId, 0, nullptr, &rc) != 0 || !rc.ulParam1)
        return false;
    const auto *wf = reinterpret_cast<const WFINFOSTRUCT *>(rc.ulParam1);
    for (USHORT i = 0; wf->pWbIds && i < wf->usNbrWbIds; ++i) {
        const std::string step = Field(wf->pWbIds + size_t{i} * FM_ITEMID_SIZE, FM_ITEMID_SIZE - 1);
        std::string shown = step;
        for (const auto &[itemId, basketName] : baskets)
            if (itemId == step)
                shown = basketName;
        route->push_back(shown);
    }
    if (wf->pWbIds)
        ZarUdiFree(s, wf->pWbIds, &freed);
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    return true;
}

} // namespace kqz::sa::steps
