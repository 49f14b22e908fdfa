// What the search template notebook and the advanced search form share: the
// data both dialogs keep, the texts they load, the options page, the
// completeness flags and the phrase text and phrase layout rules, which are
// plain functions so that they are tested apart from any window.
#ifndef KQZ_SRFORMINT_H
#define KQZ_SRFORMINT_H

#include "srform.h"

#include "kqzsrcore.h"

#include "kqz/win.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::srad {

// ---- ids ------------------------------------------------------------------

inline constexpr ULONG kDlgDescPage = 5131;
inline constexpr ULONG kDlgSettingsPage = 5120;
inline constexpr ULONG kDlgOptionsPage = 5154;
inline constexpr ULONG kDlgClausePage = 5160;
inline constexpr ULONG kDlgFormDescPage = 5143;
inline constexpr ULONG kDlgFormClausePage = 5147;
inline constexpr ULONG kFrameClauseWindow = 5198;

inline constexpr ULONG kDidName = 5133;
inline constexpr ULONG kDidDescription = 5134;
inline constexpr ULONG kDidPublic = 5135;
inline constexpr ULONG kDidPrivate = 5136;
inline constexpr ULONG kDidClassCnr = 5122;
inline constexpr ULONG kDidAdd = 5123;
inline constexpr ULONG kDidRemove = 5124;
inline constexpr ULONG kDidAttrCnr = 5125;
inline constexpr ULONG kDidValueSet = 5126;
inline constexpr ULONG kDidClauseBook = 5127;
inline constexpr ULONG kDidDeletePage = 5128;
inline constexpr ULONG kDidUndoPage = 5179;
inline constexpr ULONG kDidUndoAll = 5180;
inline constexpr ULONG kDidClauseText = 5161;
inline constexpr ULONG kDidSaveAndSearch = 5201;
inline constexpr ULONG kDidHelp = 5220;
inline constexpr ULONG kDidFormBook = 5149;
inline constexpr ULONG kDidFormUndoPage = 5151;
inline constexpr ULONG kDidFormUndoAll = 5152;

inline constexpr ULONG IDD_SR_TEMPLATE_PAGE1_UNDO = 5177;
inline constexpr ULONG IDD_SR_OPTIONS_UNDO = 5192;

// Option boxes of the options page in the order of their bits.
inline constexpr std::array<ULONG, 8> kOptionBoxes = {11322, 11323, 11324, 11327, 11325, 11326, 11328, 11331};
inline constexpr USHORT kAllOptions = 0x00FF;

// Operator codes the notebook and the form name.
inline constexpr USHORT kOpEqual = 1;
inline constexpr USHORT kOpIn = 6;
inline constexpr USHORT kOpBetween = 10;
inline constexpr USHORT kOpAnd = 11;
inline constexpr USHORT kOpOr = 12;
inline constexpr USHORT kOpNot = 13;
inline constexpr USHORT kOpNegation = 13; // a code plus this is its negation
inline constexpr USHORT kOpLast = 26;
inline constexpr USHORT kConnectorAnd = 5236;
inline constexpr USHORT kConnectorOr = 5237;
inline constexpr USHORT kAllViews = 0xFFFF;

// ---- texts ----------------------------------------------------------------

// A window's whole text.
std::string WindowText(HWND hwnd);

// A string of the resource module, or the fallback when it is missing.
std::string LoadText(HAB hab, HMODULE mod, ULONG id, const char *fallback);

// The operator names (code 0 to 26; 0 empty), the IF, AND and OR words and
// the word-start characters, from the resource module.
using OperatorNames = kqz::sr::ClauseWords;
OperatorNames LoadOperatorNames(HAB hab, HMODULE mod);

// ---- a saved search as the windows read it ----------------------------------

using FormPhrase = kqz::sr::SearchPhrase;
using FormClause = kqz::sr::SearchClause;
using FormSearch = kqz::sr::SavedSearch;

// ---- phrase layout of the form ------------------------------------------------

// Widths and heights in pixels of what one clause window lays out.
struct LayoutMetrics {
    LONG width = 0;        // the clause window's width
    LONG usableHeight = 0; // its height minus 10
    LONG lineHeight = 0;   // the font's maximum baseline extent
    LONG connectorColumn = 0;
};
// One item placed: its page (0 the clause's first), its line's y and its x.
struct PlacedItem {
    enum Kind { Subject, Operator, Value, Connector } kind = Subject;
    size_t phrase = 0;
    size_t page = 0;
    LONG x = 0;
    LONG y = 0;
    LONG cx = 0;
    USHORT tabIndex = 0; // value fields: their index on their page
};
struct PhraseWidths {
    LONG subject = 0; // the IF word, a blank and the attribute name, plus 10
    LONG op = 0;      // the operator's name plus 10
    LONG value = 0;   // 24 capital W letters
    bool connector = false;
};
// Lays the phrases of one clause out: a new line (down by the line height
// plus 10, at twice the connector column) for an item that does not fit,
// connectors at x = 5 on a line of their own, a continuation page whenever a
// line would fall below the line height.
std::vector<PlacedItem> LayOutPhrases(const LayoutMetrics &m, const std::vector<PhraseWidths> &phrases);

// ---- data of the two dialogs -----------------------------------------------

struct NotebookData {
    bool isForm = false;
    SrFormEntry *entry = nullptr;
    SrFormHost *host = nullptr;
    HWND dlg = 0;
    HWND book = 0;
    HWND desc = 0;
    HWND settings = 0;
    HWND options = 0;
    ULONG descPageId = 0;
    ULONG settingsPageId = 0; // the template's settings page, the form's clause page
    ULONG optionsPageId = 0;
    HSWITCH sw = 0;
    std::string replacedId; // empty: a new search or a copy
    bool complete[3] = {};  // description, clauses, options
    std::string savedTitle;
    bool closeWithoutAsking = false;
    bool closeConfirmed = false;
    bool classesFilled = false;
    bool closePending = false;
    bool fromSearch = false;
    FormSearch search; // what the notebook was opened from, or the form shows
};

// The data of a template or form dialog, or null.
NotebookData *DataOf(HWND dlg);

// Sets one completeness flag and enables Save, Search and the form's Search
// exactly when all three are set.
void EnableSearchAndSave(HWND dlg, USHORT flag, bool value);

// The options page: boxes from the word, all checked, the word and whether
// each group has a box checked.
void RestoreSearchOptions(HWND page, USHORT options);
void ResetAllOptions(HWND page);
USHORT QuerySearchOptions(HWND page);
bool VerifyOptionsPage(HWND page);

// Fills the description page from a search and records it for its Undo.
void FillDescriptionPage(HWND page, const FormSearch &s);

// The template opened for a copy of a search: description and options
// filled at once, the clause pages once the class tree is filled.
HWND OpenTemplateFrom(SrFormEntry &entry, const FormSearch &search);
// The template's clause pages: (view id, clause text) in notebook order;
// turning the notebook to one; setting one's tab text.
std::vector<std::pair<USHORT, std::string>> TemplateClauseTexts(NotebookData &nb);
void TurnToClausePage(NotebookData &nb, size_t index);
void SetClauseTabText(NotebookData &nb, size_t index, const std::string &text);
// Builds the search of a template and posts it to the template as the reply
// (SR_ADD_SEARCH or SR_EXECUTE_SEARCH).
void BuildAndReply(NotebookData &nb, ULONG reply);

// The form opened for a search (or the open one brought forward): 0, 6511
// or 6640; the value fields of an open form by clause and phrase.
ULONG OpenFormFor(SrFormEntry &entry, const FormSearch &search);
std::vector<std::vector<HWND>> SrFormValueFields(HWND form);

// The page procedures both dialogs use.
MRESULT SRTemplatePage1DlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SRTemplatePage3DlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Appends a page with a major tab, the status line and automatic size and
// gives it the page dialog: the page id, 0 when it could not be added.
ULONG AppendPage(HWND book, HWND page, const std::string &tab, const std::string &status, bool major);

// The major tabs of the template and the form, sized for their three texts.
void SetTemplateNBTabSize(HAB hab, HMODULE mod, HWND book);
// The major tabs of a clause notebook, as wide as the widest view name.
void SetClauseNBTabSize(HWND book, const std::vector<SrClassRow> &classes);
// The width of a text in the screen font.
LONG TextWidth(std::string_view text);
LONG MaxBaselineExtent();

// Removes Restore, Size, Minimize, Maximize and Hide from the system menu.
void RemoveSystemMenuItems(HWND dlg);

// Moves the focus as Tab does (forward) or Shift+Tab (backward), to the next
// enabled, visible tab stop among the focus window's siblings.
void MoveTabFocus(HWND focus, bool forward);
// Installs Tab and Shift+Tab on a dialog as the commands below, so that the
// dialog decides where the focus goes.
inline constexpr USHORT kCmdTabKey = 5290;
inline constexpr USHORT kCmdBacktabKey = 5291;
void InstallTabKeys(HAB hab, HWND dlg);

// Help: a panel of the client's help, and the extended help of the
// dialog's help instance (the Help buttons).
void ShowHelpPanel(const NotebookData &nb, ULONG panel);
void ShowExtendedHelp(const NotebookData &nb);
// The panel of the notebook's page on top: description, the middle page, options.
ULONG PagePanel(const NotebookData &nb, ULONG pageId, ULONG desc, ULONG middle, ULONG options);

void LogProblem(const char *source, unsigned line, uint32_t msg, const char *text);
USHORT ShowMessage(HWND owner, USHORT caption, uint32_t msg, ULONG style, const char *insert = nullptr);

} // namespace kqz::srad

#endif
