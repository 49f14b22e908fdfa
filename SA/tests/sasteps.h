/*
 * What the administration program's walks and its driver for scripts share,
 * without a test framework: the objects a second session of the library
 * prepares for the steps and reads back after them, and a person's steps in
 * the program's windows (a line picked, a button pressed, a dialog seen to
 * close, the new-user template filled in).
 *
 * The reads take a session of the caller's (an administrator's); each
 * answers what the library lists, never what a window shows.
 */
#ifndef KQZ_SA_STEPS_H
#define KQZ_SA_STEPS_H

#include "kqzapi.h"

#include "kqz/win_driver.h"

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace kqz::sa::steps {

// The access-control window's records, in their order, and the folder
// windows' container.
inline constexpr ULONG kFolderCnr = 102;
inline constexpr LONG kPrivSetsLine = 0, kUsersLine = 1, kAccessListsLine = 2;
// The settings dialogs of a user and of a group, and their Cancel buttons.
inline constexpr ULONG kUserDialog = 1251, kUserDialogCancel = 1260, kGroupDialog = 1271, kGroupDialogCancel = 1275;
// The user settings dialog's controls.
inline constexpr ULONG kUserId = 1252, kUserPassword = 1253, kUserSets = 1254, kUserGroups = 1256,
                       kUserObjServers = 1257, kUserCollections = 1258, kUserOk = 1259;

// A fixed-size field of a listing without its padding.
std::string Field(const char *s, size_t n);

// A user as the library lists it, and the groups it belongs to (its own
// group among them), sorted; read 0 when it is listed.
struct ListedUser {
    LONG read = 1;
    USERINFOSTRUCT info{};
    std::vector<std::string> groups;
};
ListedUser UserAsListed(SIMSESSION *s, const std::string &user);

// An entry of an access list as the library lists it: patron type, patron
// (the public's none), privilege set.
using AclEntry = std::tuple<ULONG, std::string, std::string>;
// The entries of the named access list, sorted, and its description: false
// when the library lists no list of that name.
bool AccessListEntries(SIMSESSION *s, const std::string &name, std::vector<AclEntry> *entries,
                       std::string *desc = nullptr);

// The privilege string of a set as the library lists it ("" when it lists
// none of that name).
std::string PrivSetString(SIMSESSION *s, const std::string &name);

// A privilege set holding exactly the privileges of the user's own set, so
// that this user may hand it out: 0, or the code of the call that failed
// (-1 when the user's set is not listed once).
LONG AddSetLike(SIMSESSION *s, const std::string &user, const std::string &set, const std::string &desc);
// A user defined as another is (its set, access list and servers), under
// its own name, owner and password: 0, or the code of the call that failed
// (-1 when the other is not listed once).
LONG AddUserLike(SIMSESSION *s, const std::string &like, const std::string &user, const std::string &password);
// A group: 0 or the library's code.
LONG AddGroup(SIMSESSION *s, const std::string &group);
// Whether the library lists a group of that name.
bool GroupListed(SIMSESSION *s, const std::string &group);

// The line of a list that shows text (-1 when none does).
LONG LineOf(HWND list, const std::string &text);
// Clicks the line of a list that shows text (toggling it in a list of
// several choices).
APIRET ClickLineOf(HWND list, const std::string &text, ULONG flags = 0);
// The line of a dialog's list that shows text clicked.
APIRET Pick(HWND dlg, ULONG list, const std::string &text);
// A dialog's button pressed.
APIRET Press(HWND dlg, ULONG button);
bool Enabled(HWND dlg, ULONG id);

// Waits at most ms until done() holds (true), looking every 50 ms.
template <class F>
bool WaitFor(F &&done, int ms)
{
    for (int waited = 0; waited <= ms; waited += 50) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
// A settings notebook's page that holds control turned to, as a person
// clicks along the tabs of the notebook (the book's control notebook, of
// the size given) until the control shows: false when it never does.
bool TurnToPageOf(HWND book, ULONG notebook, HWND control, LONG width, LONG height);
// The same, as a person presses the page buttons beside the status line
// (forward, then back) of a notebook of pages pages and the width given
// until the control shows: false when it never does.
bool TurnWithPageButtons(HWND book, ULONG notebook, HWND control, LONG width, int pages);
// A line of a drop-down list chosen with the arrow keys, as a person picks it.
APIRET ChooseLine(HWND dlg, ULONG combo, const std::string &line);
// A line of a drop-down list that has none chosen yet, picked with the arrow keys.
APIRET PickFirstTime(HWND dlg, ULONG combo, const std::string &line);
// Whether a dialog closed within ms.
bool Closed(HWND dlg, int ms);
// Presses a button again while its dialog stays, as a person does when a
// dialog still busy with its replies lets a Cancel pass unseen.
bool PressUntilClosed(HWND dlg, ULONG button, int ms);
// Waits at most ms until the window takes input (true).
bool WaitEnabled(HWND h, int ms);

// The settings dialog a record of a users-and-groups window opens (dialog
// id), by a double click on the first line of that name that opens it; the
// library lists a user's own group under the user's name, and the line of
// the other kind opens the other dialog, which the person cancels. 0 when
// none does within ms.
HWND OpenRecord(HWND folder, const std::string &name, ULONG dialog, int ms);

// A new user typed into the user settings dialog: its id and password, the
// privilege set and the groups picked.
struct NewUser {
    std::string id, password, set;
    std::vector<std::string> groups;
};
// What the dialog offered and the person took: the first object server and
// its first collection.
struct UserChoices {
    std::string server, collection;
};
// The new-user template's dialog once its lists are in (OK unusable while
// nothing is typed) filled in with the user, the first object server and
// its first collection, and OK pressed until the dialog closes: "" when it
// did, else the step that failed.
std::string AddUserInDialog(HWND dlg, const NewUser &user, int ms, UserChoices *picked);

// ---- work baskets and workflows ------------------------------------------------

// A folder of the main window (frame) opened by a double click on the line
// of that name: its window, or 0 when none showed within ms.
HWND OpenMainFolder(HWND frame, const std::string &folder, int ms);
// The template record of a folder window (its first line) opened, and its
// settings dialog once it takes input: 0 when it did not within ms.
HWND OpenTemplate(HWND folder, ULONG dialog, int ms);
// A new work basket made in the work-baskets window: its template's dialog
// filled in with the name (the first access list kept) and OK pressed until
// it closed: "" when it did, else the step that failed.
std::string AddWorkBasketInDialog(HWND folder, const std::string &name, int ms);
// A new workflow made in the workflows window: the name typed and the work
// baskets of the route added in order, then OK pressed until the dialog
// closed: "" when it did, else the step that failed.
std::string AddWorkflowInDialog(HWND folder, const std::string &name, const std::vector<std::string> &route, int ms);
// A new control-parameter set made in the library-server window: its fixed
// record's notebook filled in with the ID (every other value a new set's)
// and OK pressed until it closed: "" when it did, else the step that failed.
std::string AddControlSetInNotebook(HWND folder, const std::string &id, int ms);
// Whether the library lists a control-parameter set of that ID.
bool ControlSetListed(SIMSESSION *s, const std::string &id);
// The dialog a fixed record of the library-server window opens (dialog
// id), by a double click on the record once the window takes input, and
// the dialog once it does and its list (list id) is in: 0 when not within ms.
HWND OpenServerRecord(HWND folder, const std::string &record, ULONG dialog, ULONG list, int ms);
// A new object server made in the object-server dialog: its name typed
// (no connection) and OK pressed until the dialog closed, after the
// definition's reply and the default collection's: "" when it did, else
// the step that failed.
std::string AddObjectServerInDialog(HWND folder, const std::string &name, int ms);
// A new collection of an object server made in the collections dialog:
// the server's line chosen, the name typed and OK pressed until the dialog
// closed: "" or the step that failed.
std::string AddCollectionInDialog(HWND folder, const std::string &server, const std::string &name, int ms);
// A new national language made in the languages dialog: its name and code
// typed and OK pressed until the dialog closed: "" or the step that failed.
std::string AddLanguageInDialog(HWND folder, const std::string &name, const std::string &code, int ms);
// The collections the library lists for an object server: false when it
// lists no object server of that name.
bool ServerCollections(SIMSESSION *s, const std::string &server, std::vector<std::string> *collections);
// The national languages the library lists: code and name, sorted.
std::vector<std::pair<std::string, std::string>> Languages(SIMSESSION *s);

// The work baskets or workflows the library lists: item id and name.
std::vector<std::pair<std::string, std::string>> Listed(SIMSESSION *s, bool flows);
// The route of the workflow the library lists under name, as the names of
// its work baskets: false when no workflow of that name is listed.
bool WorkflowRoute(SIMSESSION *s, const std::string &name, std::vector<std::string> *route);

// ---- storage management of an object server ------------------------------------

// The storage-management window's folders, in their order.
inline constexpr LONG kSmsCollectionsLine = 0, kSmsConfigsLine = 1, kSmsDevMgrsLine = 2, kSmsMgtClassesLine = 3,
                      kSmsStagerLine = 4, kSmsStgClassesLine = 5, kSmsGroupsLine = 6, kSmsVolumesLine = 7,
                      kSmsObjServersLine = 8;
// The storage-management window of an object server: the main window's
// storage record opened, the server's line picked in the choice (its name,
// or a name of the network ending ".server") and OK pressed; the window
// titled after server once it takes input, 0 when not within ms.
// The library's name of the server into *name when given.
HWND OpenStorageWindow(HWND frame, const std::string &server, int ms, std::string *name = nullptr);
// A folder of the storage window (kind as its title names it) opened by a
// double click on its line: its window once its first fill is in, 0 when
// not within ms.
HWND OpenStorageFolder(HWND storage, LONG line, const std::string &kind, const std::string &server, int ms);
// A new storage group made from its template: "" or the step that failed.
std::string AddStorageGroupInDialog(HWND groups, const std::string &name, int ms);
// A new local storage class served by the device manager: "" or the step that failed.
std::string AddLocalClassInDialog(HWND classes, const std::string &name, const std::string &devmgr, int ms);
// The line of each drive clicked in a device manager's settings (taking the
// drive, or giving it back) and OK pressed: "" or the step that failed.
std::string ToggleDrivesInDialog(HWND devmgrs, const std::string &devmgr, const std::string &drives, int ms);
// A new volume of the label, of the storage class and in the storage group,
// made from its template: "" or the step that failed.
std::string AddVolumeInDialog(HWND volumes, const std::string &label, const std::string &cls, const std::string &group,
                              int ms);
// A new management class made from its template: its rows the storage
// classes from the first row down (at most a page of them), their days left
// as shown, and the final class chosen unless it is "": "" or the step that
// failed.
std::string AddManagementClassInDialog(HWND mgt, const std::string &name, const std::vector<std::string> &rows,
                                       const std::string &final, int ms);
// A new collection of the management class and storage group made from its
// template: "" or the step that failed.
std::string AddStorageCollectionInDialog(HWND collections, const std::string &name, const std::string &mgt,
                                         const std::string &group, int ms);
// The record deleted from its window (its line clicked first when click,
// which selects it alone; templates are never deleted)
// and the delete confirmed, until its line is gone and the window takes
// input again: "" or the step that failed.
std::string DeleteStorageRecord(HWND folder, const std::string &name, bool click, int ms);
// A new document with one part of bytes stored through the library into the
// collection of the object server site (the library's name of it): "" or
// the call that failed; the item's id into *item and the object server's
// name of the part into *object.
std::string StoreIntoCollection(SIMSESSION *s, const std::string &collection, const std::string &site, ULONG bytes,
                                std::string *item, std::string *object);

} // namespace kqz::sa::steps

#endif
