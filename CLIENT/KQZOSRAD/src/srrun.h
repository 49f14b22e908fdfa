// Running an advanced search: the template's or the form's saved search
// becomes one library search criterion per clause group, runs
// asynchronously behind a progress dialog, and its result folder opens in a
// library object window, or the user learns that nothing or too much was
// found.
//
// The window that starts a search (the template dialog or the advanced
// search form) hands the runner the messages of its search:
// HandleRunMessage answers the completion and the library object window's
// replies, and the window's own handling never sees them. Everything runs on
// the window thread; the library posts its completion there.
#ifndef KQZ_SRRUN_H
#define KQZ_SRRUN_H

#include "kqzsrcore.h"

#include "kqzfmsearch.h"

#include "kqz/win_base.h"

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

struct SIMSESSION;

namespace kqz::srad::run {

// Messages of a search, posted to the window that started it.
inline constexpr ULONG kMsgSearchComplete = 9097; // SR_SEARCH_COMPLETE
inline constexpr ULONG kMsgLowCreated = 9105;     // SR_LIB_OBJ_CREARED
inline constexpr ULONG kMsgLowOpened = 9106;      // SR_LIB_OBJ_OPENED

// The controls a running search disables: Save, Search, Cancel of the
// template and the form's Search.
inline constexpr USHORT kDidSave = 5141;
inline constexpr USHORT kDidTemplateSearch = 5174;
inline constexpr USHORT kDidCancel = 5175;
inline constexpr USHORT kDidFormSearch = 5199;

// The progress dialog.
inline constexpr ULONG kDlgSearching = 11300;
inline constexpr USHORT kDidSearchingHelp = 11301;
inline constexpr USHORT kDidSearchingStop = 11302;
inline constexpr USHORT kDidSearchingClose = 11303;

// The exit that takes a search over (a view's alternate search).
inline constexpr USHORT kExitSearch = 2;
// A table of contents of one item answers this instead of 0.
inline constexpr ULONG kRcTocOneItem = 6236;

// The folder class of a result folder, and the open of a result.
inline constexpr USHORT kResultFolderClass = 7;
inline constexpr USHORT kOpenOneItem = 0;
inline constexpr USHORT kKindOneItem = 0;
inline constexpr USHORT kKindFolder = 2;

// Messages shown.
inline constexpr ULONG kMsgNothingFound = 2901;
inline constexpr ULONG kMsgTooMany = 4307;
inline constexpr ULONG kMsgNotOpened = 6771;
inline constexpr ULONG kMsgSearchFailed = 6775;
inline constexpr ULONG kMsgWindowNotCreated = 6783;
inline constexpr ULONG kMsgNoView = 6784;
inline constexpr USHORT kCaptionSearch = 5210;
inline constexpr USHORT kCaptionWindow = 5206;
inline constexpr USHORT kCaptionOpen = 5207;

// ---- the search as the library takes it --------------------------------------

struct Prepared {
    uint16_t code = 0; // 0, or the failing group's code with its insert
    std::string text;
    sr::Filters filters;
    // One criterion per group; their strings live in the deque beside them.
    std::deque<std::string> strings;
    std::vector<LIBSEARCHCRITERIASTRUCT> criteria;
};

// values: per group, per phrase, the text to search with (the form's entry
// fields); an empty list takes the stored values. options: the options page
// as it now stands; the saved search itself is not changed.
Prepared PrepareSearch(const sr::SearchTables &tables, const sr::SavedSearch &search,
                       std::span<const std::vector<std::string>> values, uint16_t options, uint32_t displayCount,
                       const sr::ValueChecks &checks, const sr::StorageForm &form, const sr::Wildcards &wc);

// ---- what a completion leads to ---------------------------------------------------

// Tells the running search from one the user stopped: each search gets a
// ticket (the progress dialog's handle), Stop forgets it, and a completion
// that does not carry the current ticket changes nothing.
class RunState {
public:
    enum class Next : uint8_t {
        Ignore,       // a stopped or superseded search
        NoView,       // 6784
        Failed,       // 6775 with the code
        AskTooMany,   // 4307: Yes opens, No deletes the folder
        Open,         // the result opens in a library object window
        NothingFound, // 2901
    };
    // A search exit runs without a dialog: its ticket is 0.
    void Start(uintptr_t ticket)
    {
        ticket_ = ticket;
        running_ = true;
    }
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    uintptr_t ticket() const { return ticket_; }
    Next Complete(uintptr_t ticket, ULONG rc, ULONG found, ULONG displayCount);

private:
    uintptr_t ticket_ = 0;
    bool running_ = false;
};

struct OpenRequest {
    USHORT option = 0;
    USHORT kind = 0;
};
// One item opens as itself, several as the result folder.
OpenRequest OpenFor(ULONG found);

// ---- the window side ----------------------------------------------------------

// What the runner needs of its window's owner.
struct RunHost {
    SIMSESSION *session = nullptr;
    HMODULE resources = 0;
    std::string userId;
    const sr::SearchTables *tables = nullptr;
};

// Starts the search for the window: 0, 12 (a group could not become a search
// string; its message was shown) or the search interface's code. values as
// for PrepareSearch. A search exit of the first group's view, when one is
// installed, takes the search over and answers before this returns.
ULONG ExecuteSearch(HWND window, const RunHost &host, const sr::SavedSearch &search,
                    std::span<const std::vector<std::string>> values, uint16_t options);

// Answers the search's messages to the window; false for any other message.
bool HandleRunMessage(HWND window, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &result);

// Forgets the window's search (its window is being destroyed): a completion
// still to come is dropped.
void EndRuns(HWND window);
// Whether the runner keeps anything of the window's searches.
bool HoldsRuns(HWND window);

// The form manager's checks, as the parser and the runner call them.
class FormChecks : public sr::ValueChecks {
public:
    uint16_t Run(sr::Check check, const sr::AttrDef &attr, const std::string &value, std::string &err) const override;
};

// The form manager's wildcards.
sr::Wildcards FormWildcards();

} // namespace kqz::srad::run

#endif
