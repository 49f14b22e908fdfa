/*
 * The selection manager's layout profile dialogs, with plain data in and out:
 *
 *   - the columns dialog (6343): which attributes a view's item list shows and
 *     in which order, chosen from the available ones, with the work-basket
 *     layout check box when the caller offers one;
 *   - the order dialog (6344): only reorders a given list (the index form's
 *     field order);
 *   - the sort dialog (16604): the column and direction of one class;
 *   - the filters dialog (16609): which items a work basket's contents hold.
 *
 * Lists are attribute codes; the pseudo codes below stand for columns that
 * are not attributes of the library, any other code from 0xF000 up is not
 * shown (and so not given back). The columns and order dialogs keep the list
 * as the settings keep it, as one text of decimal codes separated by ",",
 * and refuse at OK a list whose text would not fit (message 6614). Cancel after
 * the list or the check box changed asks first (message 4102 with the
 * caller's text, or string 6020 when it is empty) and closes only on yes.
 *
 * Every dialog is modal and runs on the calling window thread; the move
 * buttons' class is registered for the process on the first call.
 */
#ifndef KQZOTCDLG_H
#define KQZOTCDLG_H

#include "kqz/win.h"
#include "tclists.h"

#include <cstdint>
#include <string>
#include <vector>

struct SIMSESSION;

namespace kqz::otc {

// Columns that are no attributes of the library, as the pane's lists keep them.
using tc::kAttrCheckedOutBy;
using tc::kAttrPriority;
using tc::kAttrSuspendState;
using tc::kAttrWorkFlow;
// Codes from here up are not the library's attributes.
inline constexpr uint16_t kFirstPseudoCode = tc::kAttrSystemFirst;

// The longest list text a setting keeps, without its end.
inline constexpr size_t kListTextMax = 253;

// What the columns and order dialogs answer.
inline constexpr uint16_t kProfileChanged = 1;
inline constexpr uint16_t kProfileUnchanged = 2; // also after cancel
inline constexpr uint16_t kProfileFailed = 3;    // no resource module, or the dialog could not start

// The display names of the library's attributes, as the dialogs show them.
class AttrNames {
public:
    virtual ~AttrNames() = default;
    // 0 with the name, or the library's code (the dialog then does not start).
    virtual uint32_t Name(uint16_t code, std::string *name) = 0;
};

// Names read through the session (ZarUdiGetAttrInfo); failures are logged.
class LibraryAttrNames : public AttrNames {
public:
    explicit LibraryAttrNames(SIMSESSION *session) : session_(session) {}
    uint32_t Name(uint16_t code, std::string *name) override;

private:
    SIMSESSION *session_;
};

struct ColumnChoice {
    std::vector<uint16_t> chosen;    // in the order shown; changed in place on kProfileChanged
    std::vector<uint16_t> available; // offered beside them, with the priority column
    int32_t check = -1;              // the work-basket layout check box; -1: none
    std::string question;            // the caller's text for the cancel question
};

// The columns dialog (6343).
uint16_t ProfileList(HWND owner, ColumnChoice &choice, AttrNames &names);
// The order dialog (6344) on the list, changed in place on kProfileChanged.
uint16_t ProfileForm(HWND owner, std::vector<uint16_t> &order, const std::string &question, AttrNames &names);

// Sort orders of a class.
inline constexpr uint16_t kSortNone = 0;
inline constexpr uint16_t kSortAscending = 1;
inline constexpr uint16_t kSortDescending = 2;
inline constexpr uint16_t kSortByExit = 3;

struct SortAttr {
    uint16_t code;
    std::string name;
};

struct SortChoice {
    uint16_t view = 0;                // the class's view: the key of its sort settings
    std::vector<SortAttr> attributes; // the view's attribute list, in its order
    uint16_t column = 0;              // index into attributes; changed on OK
    uint16_t order = kSortNone;       // changed on OK (an exit's order 3 shows as unsorted)
};

// The sort dialog (16604): 1 on OK, 0 on cancel (at once without attributes).
// With a session, OK stores the column's code and the order (settings 3017 and
// 3018 of the view); a failed write is ignored.
uint16_t SortDialog(HWND owner, SortChoice &choice, SIMSESSION *store);

// Filter bits: item type, work state and suspend state groups.
inline constexpr uint16_t kFilterItemTypes = 0x03;
inline constexpr uint16_t kFilterWorkStates = 0x3C;
inline constexpr uint16_t kFilterSuspend = 0xC0;

// A filter word with each empty group set whole, as it is read and stored.
uint16_t WholeFilterGroups(uint16_t word);

// The filters dialog (16609): 1 on OK with the word changed, 0 on cancel. OK
// stays disabled while a group is unchecked. With a session OK stores the word
// (setting 3006); a failed write is ignored.
uint16_t FiltersDialog(HWND owner, uint16_t &filterWord, SIMSESSION *store);

} // namespace kqz::otc

#endif
