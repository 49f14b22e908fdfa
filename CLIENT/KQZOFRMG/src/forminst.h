// The form manager's record of one form window, the module's sizes and the
// calls its two sources share (building and laying out forms, running them).
#ifndef KQZOFRMG_FORMINST_H
#define KQZOFRMG_FORMINST_H

#include <memory>
#include <string>
#include <vector>

#include <kqz/win.h>

#include "fmint.h"

namespace kqz::fm {

// Field data that the instances of one form share: freed with the last of them.
struct SharedData {
    std::vector<std::vector<char>> values;
    std::vector<std::unique_ptr<uint32_t>> status;
    std::vector<std::vector<char>> lists;
};

struct Instance {
    HWND owner = 0, parent = 0, client = 0, frame = 0, listClient = 0;
    std::shared_ptr<SharedData> data;
    std::vector<FMFIELDSTRUCT> fields;
    int16_t fieldCount = 0, buttonCount = 0, current = 0;
    int16_t defaultButton = 0, helpButton = FM_NONE, cancelButton = FM_NONE, top = 0, initial = 0;
    std::vector<HWND> markers, entries, labels, hints, buttons;
    std::vector<HWND> edits; // a combination box's entry child, else the entry window itself
    std::vector<PFNWP> entryProcs, editProcs, buttonProcs;
    bool dialogActive = false;
    std::string pendingError; // the text of the rejection the fix/ignore dialog is to show
    PFNWP frameProc = nullptr;
    std::string mnemonics;
    bool erased = false;
    uint32_t wildCards = 0;
    HACCEL accel = 0;
    bool building = false;
};

// Held by every procedure and call of the form manager while it runs: a form
// record freed meanwhile lives on until the outermost one returns.
struct Busy {
    Busy();
    ~Busy();
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
};

// Sizes of the module, set once from the desktop font.
struct Metrics {
    LONG charUnit = 8, aveChar = 7, rowHeight = 20, buttonRow = 50, hintColumn = 24;
    LONG border = 1, sizeBorder = 4, scrollBar = 16, titleBar = 20;
    LONG Pitch() const { return rowHeight - 2 * border + 16; }
};

const Metrics &Sizes();
// The marker text of a field in error (string 1), and the blank of one that is not.
const std::string &ErrorMarker();
HMODULE ResourceModule();

// The instance whose client (or any window inside whose form) is hwnd, or null.
Instance *FindForm(HWND hwndClient);
Instance *FormOf(HWND hwndInside);
// Every live instance that shares inst's field data (inst too).
std::vector<Instance *> Sharing(const Instance *inst);
bool AnyForm();

// The procedure a form's frame had before the form manager subclassed it.
void KeepFrameProc(HWND frame, PFNWP proc);
PFNWP PreviousFrameProc(HWND frame);

int16_t VisibleRows(const Instance *inst);
void DisplayListBox(Instance *inst);
void SetMarkers(Instance *inst);

// The window procedures.
MRESULT WinProcForm(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinProcListBox(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinProcEdit(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinProcButton(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinProcFormFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The commands the frame's keys become, each handed to the window with the focus as its key.
constexpr USHORT kKeyCommandBase = 13210;
struct KeyCommand {
    USHORT fs, key, vk, ch, kc;
};
const std::vector<KeyCommand> &KeyCommands();

// The audit step: 0, FM_RC_REJECTED, FM_RC_INTERNAL or FM_RC_VETOED.
uint16_t AuditStep(Instance *inst, int16_t field, bool sync, char *err, size_t errSize);

} // namespace kqz::fm

#endif
