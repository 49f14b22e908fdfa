// The search template notebook and the advanced search form, as the search
// container opens them.
//
// The container lends each window it opens an entry (SrFormEntry): the
// record's saved search, its open form and the container's own services
// (SrFormHost). The template and the form live on the window thread; the
// template's class-container fill, save and search run on threads of their
// own and report only by posted or sent messages. Messages and commands that
// a template or form does not handle itself go to the host's shared dialog
// handling, which is where SR_ADD_SEARCH and SR_EXECUTE_SEARCH are answered.
#ifndef KQZ_SRFORM_H
#define KQZ_SRFORM_H

#include "kqzfmrec.h"

#include "kqz/win_base.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqz::sr {
struct SavedSearch;
class SearchTables;
class ValueChecks;
} // namespace kqz::sr

namespace kqz::srad {

// Completeness flags of EnableSearchAndSave.
inline constexpr USHORT kFlagDescription = 14;
inline constexpr USHORT kFlagClauses = 15;
inline constexpr USHORT kFlagOptions = 16;

// Messages between the template, its threads and the container.
inline constexpr ULONG SR_ADD_SEARCH = 9103;
inline constexpr ULONG SR_EXECUTE_SEARCH = 9104;
inline constexpr ULONG SR_CLASS_CNR_FILLED = 9107;
inline constexpr ULONG RESET_TEXT = 9099;

// Dialogs and the commands of the two windows.
inline constexpr ULONG kDlgTemplate = 5137;
inline constexpr ULONG kDlgForm = 5142;
inline constexpr ULONG kDidNotebook = 5138;
inline constexpr ULONG IDD_SR_TEMPLATE_SAVE = 5141;
inline constexpr ULONG IDD_SR_TEMPLATE_SEARCH = 5174;
inline constexpr ULONG IDD_SR_TEMPLATE_CANCEL = 5175;
inline constexpr ULONG IDD_SR_FORM_SEARCH = 5199;

// One attribute, view and class of the container's class table as the
// template's trees show them; only views the user may search are listed.
struct SrAttrRow {
    USHORT id = 0;
    std::string name;
};
struct SrViewRow {
    USHORT id = 0; // 0xFFFF: all views of all classes
    std::string name;
    std::vector<SrAttrRow> attrs;
};
struct SrClassRow {
    USHORT id = 0;
    std::string name;
    std::vector<SrViewRow> views;
};

struct SrFormEntry;

// What the search container gives every window it opens.
struct SrFormHost {
    SIMSESSION *session = nullptr;
    std::string userId;
    HAB hab = 0;
    HMODULE resources = 0;
    HWND help = 0;
    HWND container = 0; // the container's window: the owner of error boxes
    HWND owner = 0;     // the container's owner
    // The class table; read on the template's fill thread (SrClassRowsFrom
    // gives it from the search tables).
    std::function<std::vector<SrClassRow>()> classes;
    // The search tables and the value checks a save or search of the
    // template parses its clause texts with.
    const kqz::sr::SearchTables *tables = nullptr;
    const kqz::sr::ValueChecks *checks = nullptr;
    // The entry's window list and in-use emphasis; 0 or a code.
    std::function<ULONG(SrFormEntry &, HWND)> addWindow;
    std::function<void(SrFormEntry &, HWND)> removeWindow;
    // The container's shared dialog handling: commands, control
    // notifications and user messages the windows do not handle (the
    // search runner's messages among them). It is also sent WM_DESTROY just
    // before a template or form goes, so that a search still running for it
    // is forgotten.
    std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> shared;
};

// A container record as the template and the form see it.
struct SrFormEntry {
    SrFormHost *host = nullptr;
    // The entry's saved search, decoded by the container; null for the New
    // advanced search entry. While a form is open its phrases hold the form's
    // value fields (SearchPhrase::field), from which the runner reads.
    kqz::sr::SavedSearch *search = nullptr;
    HWND openForm = 0; // the record's advanced search form, or 0
};

// The classes and the views the user may search, with their attributes'
// names, as the template's class tree shows them.
std::vector<SrClassRow> SrClassRowsFrom(const kqz::sr::SearchTables &tables);

// A save or search of the template posts SR_ADD_SEARCH or SR_EXECUTE_SEARCH
// to the template: mp1 the code (0 or a message number), mp2 a block of the
// client's allocator (DA_FREE): the encoded record without its end marker on
// success, else the message's insert as a C string (a blank when there is
// none).

// Opens the template notebook for the New advanced search entry; the dialog,
// or 0 after error 6819.
HWND DisplaySearchTemplate(SrFormEntry &entry);
// Opens the template filled from the entry's saved search (Settings and
// Copy); the dialog, or 0 after error 6814. The caller then sets the item id
// a save replaces (Settings) or leaves it null (Copy).
HWND CopyExistingSearch(SrFormEntry &entry);
// The item id (17 bytes with its NUL) that a save of the template replaces.
void SrSetReplacedId(HWND templateDlg, const char *itemId);
const char *SrQueryReplacedId(HWND templateDlg);
// The title kept while a save runs, for the container to put back.
std::string SrQuerySavedTitle(HWND templateDlg);
// Set by the container before it closes a window of its entry, and after a
// successful save: the close asks nothing.
void SrSetCloseWithoutAsking(HWND dlg);
// The entry a template or form was opened for, or null for another window.
SrFormEntry *SrQueryEntry(HWND dlg);

// Opens the advanced search form of the entry's saved search, or brings the
// one already open to the front: 0, 6511 or 6640.
ULONG DisplayExistingSearchForm(SrFormEntry &entry);

// What a search of the form runs with: the text of each value field by
// clause and phrase as it now stands, and the options page's word (of a
// template too); empty and 0 for another window.
std::vector<std::vector<std::string>> SrQueryFormValues(HWND form);
USHORT SrQuerySearchOptions(HWND dlg);

} // namespace kqz::srad

#endif
