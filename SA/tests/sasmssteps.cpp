// The administration program's storage-management steps, as a person takes
// them in the storage windows of an object server.
#include "sasteps.h"

#include "clientrun.h"

#include "kqzfmitem.h"
#include "kqzfmobj.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kqz::sa::steps {
namespace {

// Drives the storage windows through the window driver, step by step, and then stores a part
// through the client interface. OpenStorageWindow gives the window whose container
// OpenStorageFolder opens folders from, and the dialog steps work on such a folder. Those steps
// return an empty string on success and otherwise a sentence naming what failed, while the two
// openers return 0. Nothing is kept between calls, so the windows themselves carry the state, and
// what a dialog offers depends on the records made before it.
constexpr ULONG kStorageRecord = 3, kMainCnr = 1000;
constexpr ULONG kSelectDialog = 4950, kServerList = 4951, kSelectOk = 155;
// The button ids differ by dialog: 152 writes a record's dialog, while 155 accepts both the server
// choice and the delete confirmation.
constexpr ULONG kOk = 152, kDeleteCommand = 119, kConfirmDelete = 180, kConfirmOk = 155;
constexpr ULONG kStgGroupDialog = 2060, kStgGroupName = 2061;
constexpr ULONG kClassDialog = 2020, kClassName = 2021, kOthers = 2022, kAdd = 2023, kOfClass = 2025;
constexpr ULONG kDevMgrDialog = 2000, kDrives = 2003;
constexpr ULONG kVolumeDialog = 2040, kVolLabel = 2041, kVolClass = 2042, kInGroups = 2046, kVolGroups = 2047;
constexpr ULONG kMgtDialog = 2080, kMgtName = 2081, kFirstClass = 2087, kFinal = 2101;
// Bounds the row ids in the management class's dialog: with five rows they run from kFirstClass,
// 2087, to 2091.
constexpr size_t kMgtRowsPerPage = 5;
constexpr ULONG kCollDialog = 2140, kCollName = 2141, kCollClass = 2142, kCollGroup = 2143;

// OK (or Apply) pressed and the dialog closed once what it wrote is written.
bool PressedAndClosed(HWND dlg, int ms)
{
    // The two waits each get ms of their own, so a slow dialog can take about twice ms. The button
    // is awaited first, because a dialog still filling may not take the press yet.
    return WaitFor([&] { return Enabled(dlg, kOk); }, ms) && Press(dlg, kOk) == NO_ERROR && Closed(dlg, ms);
}

} // namespace

// Chooses a line by keyboard in a combo that has no choice yet. The first Down is counted as
// landing on the first line, so a combo that already shows a choice would end up further down.
APIRET PickFirstTime(HWND dlg, ULONG combo, const std::string &line)
{
    const std::vector<std::string> lines = walk::Lines(walk::Control(dlg, combo));
    const auto at = std::find(lines.begin(), lines.end(), line);
    if (at == lines.end())
        return WDRV_NOT_FOUND;
    std::string keys;
    // One Down for each line up to and including the wanted one: for the third line, i passes
    // three positions and three keys are typed.
    for (auto i = lines.begin(); i <= at; ++i)
        keys += "{Down}";
    return WinDrvType(walk::Control(dlg, combo), keys.c_str());
}

// Returns the storage window once its container takes input, or 0 when a step fails or runs out of
// time. The optional name receives the server's line as the choice shows it, and is set before the
// logon, so it can be filled even when 0 is returned.
HWND OpenStorageWindow(HWND frame, const std::string &server, int ms, std::string *name)
{
    HWND cnr = 0, dlg = 0, storage = 0;
    if (WinDrvControl(frame, kMainCnr, &cnr) != NO_ERROR ||
        WinDrvClick(cnr, 0, kStorageRecord, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, kSelectDialog, nullptr, WDRV_VISIBLE_ONLY, ms, &dlg) != NO_ERROR)
        return 0;
    // The choice shows the library's name of each server, which may carry a network prefix.
    const HWND list = walk::Control(dlg, kServerList);
    const std::vector<std::string> offered = walk::LinesOnceFilled(list, ms);
    const auto shown = std::find_if(offered.begin(), offered.end(), [&](const std::string &l) {
        // A prefix counts only when a dot ends it: for OBJSRV, NET1.OBJSRV matches because the
        // character at index 4 is the dot, but XOBJSRV does not. The size test comes first and
        // keeps both index calculations from going below zero.
        return l == server ||
               (l.size() > server.size() && l.compare(l.size() - server.size(), server.size(), server) == 0 &&
                l[l.size() - server.size() - 1] == '.');
    });
    if (shown == offered.end())
        return 0;
    if (name)
        *name = *shown;
    // The line is clicked only if the list does not show it as chosen already.
    if (walk::Query(list).szText != *shown && ClickLineOf(list, *shown) != NO_ERROR)
        return 0;
    // The window's title is matched with the server name as passed in, not with the prefixed line
    // found in the choice.
    if (Press(dlg, kSelectOk) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, ("Storage Management on " + server + " - Icon View").c_str(),
                         WDRV_VISIBLE_ONLY, ms, &storage) != NO_ERROR)
        return 0;
    return WaitEnabled(walk::Control(storage, kFolderCnr), ms) ? storage : 0;
}

// The line is the folder's position in the storage window's container, and kind must be the exact
// start of the folder's title. The folder is handed back only when its container is enabled, so
// callers can look up records at once.
HWND OpenStorageFolder(HWND storage, LONG line, const std::string &kind, const std::string &server, int ms)
{
    HWND folder = 0;
    if (WinDrvClick(walk::Control(storage, kFolderCnr), 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, (kind + " on " + server + " - Icon View").c_str(), WDRV_VISIBLE_ONLY,
                         ms, &folder) != NO_ERROR)
        return 0;
    return WaitEnabled(walk::Control(folder, kFolderCnr), ms) ? folder : 0;
}

// The folder passed in must be the one that holds the storage group template. After a failure the
// dialog may still be open, as no step here cancels it.
std::string AddStorageGroupInDialog(HWND groups, const std::string &name, int ms)
{
    const HWND dlg = OpenTemplate(groups, kStgGroupDialog, ms);
    if (!dlg)
        return "the new storage group's dialog did not open";
    if (walk::TypeInField(dlg, kStgGroupName, name) != NO_ERROR || !PressedAndClosed(dlg, ms))
        return "the storage group " + name + " was not created";
    return {};
}

std::string AddLocalClassInDialog(HWND classes, const std::string &name, const std::string &devmgr, int ms)
{
    const HWND dlg = OpenTemplate(classes, kClassDialog, ms);
    if (!dlg)
        return "the new local storage class's dialog did not open";
    // The class must end up with exactly this one device manager: the list is compared whole, so a
    // further entry fails the step just as a missing one does. The name is typed only after that.
    if (walk::LinesOnceFilled(walk::Control(dlg, kOthers), ms).empty() || Pick(dlg, kOthers, devmgr) != NO_ERROR ||
        Press(dlg, kAdd) != NO_ERROR || walk::Lines(walk::Control(dlg, kOfClass)) != std::vector<std::string>{devmgr})
        return "the device manager " + devmgr + " could not be taken into the class";
    if (walk::TypeInField(dlg, kClassName, name) != NO_ERROR || !PressedAndClosed(dlg, ms))
        return "the storage class " + name + " was not created";
    return {};
}

// Each character of drives stands for one drive, and its line is clicked once. An empty string
// clicks nothing and just presses OK.
std::string ToggleDrivesInDialog(HWND devmgrs, const std::string &devmgr, const std::string &drives, int ms)
{
    const HWND cnr = walk::Control(devmgrs, kFolderCnr);
    const LONG line = LineOf(cnr, devmgr);
    HWND dlg = 0;
    if (line < 0 || WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, kDevMgrDialog, nullptr, WDRV_VISIBLE_ONLY, ms, &dlg) != NO_ERROR ||
        !WaitEnabled(dlg, ms))
        return "the device manager " + devmgr + " did not open";
    // The lines are read once, and their positions serve for all the clicks that follow.
    const std::vector<std::string> lines = walk::LinesOnceFilled(walk::Control(dlg, kDrives), ms);
    for (const char drive : drives) {
        // A drive is matched by the first character of its line, with case mattering: 'E' finds a
        // line starting with E, not with e. An unknown drive returns before OK is pressed, so
        // earlier clicks are not written.
        const auto at =
            std::find_if(lines.begin(), lines.end(), [&](const std::string &l) { return !l.empty() && l[0] == drive; });
        if (at == lines.end())
            return std::string("the device manager's dialog does not offer drive ") + drive;
        if (WinDrvClick(walk::Control(dlg, kDrives), 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE) !=
            NO_ERROR)
            return std::string("the drive ") + drive + " could not be clicked";
    }
    if (!PressedAndClosed(dlg, ms))
        return "the device manager " + devmgr + " was not changed";
    return {};
}

std::string AddVolumeInDialog(HWND volumes, const std::string &label, const std::string &cls, const std::string &group,
                              int ms)
{
    const HWND dlg = OpenTemplate(volumes, kVolumeDialog, ms);
    if (!dlg)
        return "the new volume's dialog did not open";
    // The group is awaited before anything is typed, since the list may fill after the dialog has
    // opened.
    if (LineOf(walk::Control(dlg, kVolGroups), group) < 0 &&
        !WaitFor([&] { return LineOf(walk::Control(dlg, kVolGroups), group) >= 0; }, ms))
        return "the volume's dialog does not offer the group " + group;
    if (walk::TypeInField(dlg, kVolLabel, label) != NO_ERROR || walk::TypeInField(dlg, kVolClass, cls) != NO_ERROR ||
        Press(dlg, kInGroups) != NO_ERROR || Pick(dlg, kVolGroups, group) != NO_ERROR)
        return "the volume " + label + " could not be given";
    if (!PressedAndClosed(dlg, ms))
        return "the volume " + label + " was not created";
    return {};
}

// The rows are given to the dialog in order, and an empty final leaves the final class as the
// dialog has it. No rows at all is accepted, but the first row must still offer a storage class.
std::string AddManagementClassInDialog(HWND mgt, const std::string &name, const std::vector<std::string> &rows,
                                       const std::string &final, int ms)
{
    const HWND dlg = OpenTemplate(mgt, kMgtDialog, ms);
    if (!dlg)
        return "the new management class's dialog did not open";
    if (walk::LinesOnceFilled(walk::Control(dlg, kFirstClass), ms).empty())
        return "the management class's rows offer no storage class";
    // The row count is tested before the name is typed, because a sixth row would be typed into id
    // 2092, past the rows of the page.
    if (rows.size() > kMgtRowsPerPage || walk::TypeInField(dlg, kMgtName, name) != NO_ERROR)
        return "the management class " + name + " could not be given";
    // Row i goes to the control kFirstClass + i, so the third entry goes to 2089; the message
    // counts from 1 and calls it row 3.
    for (size_t i = 0; i < rows.size(); ++i)
        if (walk::TypeInField(dlg, kFirstClass + static_cast<ULONG>(i), rows[i]) != NO_ERROR)
            return "the row " + std::to_string(i + 1) + " of " + name + " could not be given " + rows[i];
    if (!final.empty() &&
        (walk::LinesOnceFilled(walk::Control(dlg, kFinal), ms).empty() || ChooseLine(dlg, kFinal, final) != NO_ERROR))
        return "the final class " + final + " could not be chosen";
    if (!PressedAndClosed(dlg, ms))
        return "the management class " + name + " was not created";
    return {};
}

// The management class has to be chosen before the group, whose list depends on it. Both combos
// are new and without a choice, as PickFirstTime needs.
std::string AddStorageCollectionInDialog(HWND collections, const std::string &name, const std::string &mgt,
                                         const std::string &group, int ms)
{
    const HWND dlg = OpenTemplate(collections, kCollDialog, ms);
    if (!dlg)
        return "the new collection's dialog did not open";
    if (walk::TypeInField(dlg, kCollName, name) != NO_ERROR ||
        walk::LinesOnceFilled(walk::Control(dlg, kCollClass), ms).empty() ||
        PickFirstTime(dlg, kCollClass, mgt) != NO_ERROR)
        return "the management class " + mgt + " could not be chosen for the collection";
    // The groups valid for the class come once it is chosen.
    if (!WaitFor([&] { return LineOf(walk::Control(dlg, kCollGroup), group) >= 0; }, ms) ||
        PickFirstTime(dlg, kCollGroup, group) != NO_ERROR)
        return "the storage group " + group + " is not offered for " + mgt;
    if (!PressedAndClosed(dlg, ms))
        return "the collection " + name + " was not created";
    return {};
}

// With click false, the delete goes to whatever record is selected in the folder, so the caller
// must make sure that this is the named one; name then serves only the wait and the messages.
std::string DeleteStorageRecord(HWND folder, const std::string &name, bool click, int ms)
{
    const HWND cnr = walk::Control(folder, kFolderCnr);
    if (click && ClickLineOf(cnr, name) != NO_ERROR)
        return "the record " + name + " could not be selected";
    HWND confirm = 0;
    if (WinDrvChooseMenu(folder, kDeleteCommand) != NO_ERROR ||
        WinDrvFindWindow(0, nullptr, kConfirmDelete, nullptr, WDRV_VISIBLE_ONLY, ms, &confirm) != NO_ERROR ||
        Press(confirm, kConfirmOk) != NO_ERROR)
        return "the delete of " + name + " could not be confirmed";
    // Success needs both the line gone and the container enabled again, so that the next step can
    // use the folder straight away.
    if (!WaitFor([&] { return LineOf(cnr, name) < 0; }, ms) || !WaitEnabled(cnr, ms))
        return "the record " + name + " stays in its window";
    return {};
}

// Creates a document item, stores one part of the given size into the collection at the site, and
// reads back the name the part got. *item is set as soon as the item exists and keeps its value if
// a later call fails; *object is set only after the query.
std::string StoreIntoCollection(SIMSESSION *s, const std::string &collection, const std::string &site, ULONG bytes,
                                std::string *item, std::string *object)
{
    RCSTRUCT rc{}, freed{};
    if (ZarUdiCreateItem(s, FM_ITEMTYPE_DOCUMENT, 0, 0, nullptr, 0, nullptr, &rc) != 0 || !rc.ulParam1)
        return "ZarUdiCreateItem " + std::to_string(rc.ulRC);
    *item = reinterpret_cast<const char *>(rc.ulParam1);
    // The item id was copied into *item first, as the reply must not be read after it is freed.
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    OBJ o{};
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = 1;
    std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item->c_str());
    SMS place{};
    place.ulStruct = SMS_STRUCT;
    // snprintf cuts a longer name to its field and still ends it with a null.
    std::snprintf(place.szCollectionName, sizeof place.szCollectionName, "%s", collection.c_str());
    std::snprintf(place.szStoreSite, sizeof place.szStoreSite, "%s", site.c_str());
    const std::string part(bytes, 'w');
    // Cleared before each further call, so the codes in a message belong to the call it names.
    rc = {};
    if (ZarUdiStoreNewObject(s, &o, 0, &place, part.data(), bytes, 0, 0, nullptr, nullptr, &rc) != 0)
        return "ZarUdiStoreNewObject " + std::to_string(rc.ulRC) + " (" + std::to_string(rc.ulExtRC) + ")";
    rc = {};
    if (ZarUdiQueryObject(s, &o, nullptr, &rc) != 0 || !rc.ulParam1)
        return "ZarUdiQueryObject " + std::to_string(rc.ulRC);
    const auto *info = reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1);
    *object = Field(info->szObjectName, sizeof info->szObjectName);
    // info points into this reply, so the object name is copied out before the free.
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &freed);
    return object->empty() ? "the part has no object name" : "";
}

} // namespace kqz::sa::steps
