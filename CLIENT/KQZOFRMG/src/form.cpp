// Building, laying out and destroying forms: the module's one-time set-up,
// the instance table and the construction of a form's windows.
//
// Keys of a form reach its fields through an accelerator table of the form's
// frame: the window layer's entry fields edit their text themselves, so Tab,
// Enter, Esc, F1, the paging keys and the buttons' mnemonics become commands
// of the form client, which hands each to the window with the focus as the
// key it was.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "forminst.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzoar.h"
#include "kqzomdi.h"

namespace kqz::fm {
namespace {

constexpr uint32_t kMnemonicText = 20609, kSingleWildText = 20620, kMultiWildText = 20621, kMarkerText = 1;
constexpr auto kTableWait = std::chrono::milliseconds(20000);
constexpr size_t kHintSize = 10;
constexpr ULONG kListId = 1;
constexpr USHORT kFrameIdMenu = 6, kFrameIdMinimise = 11;
constexpr LONG kMargin = 10;
// A required field of a form without wildcards is coloured: its foreground, background and border.
constexpr ULONG kRequiredColour = 0x00FF00;
constexpr ULONG kRequiredPresParams[] = {52, 51, 13};
// Bidirectional text: the first field's fixed setting, and the attributes a field names.
constexpr ULONG kBidiFirstParam = 0x106, kBidiFirstValue = 0x100, kBidiParam = 0x101;

std::mutex g_setupMutex, g_buildMutex;
std::timed_mutex g_tableMutex;
bool g_setupTried = false, g_setupOk = false;
Metrics g_metrics;
HMODULE g_resources = 0;
std::string g_mnemonicMarker = "~";
std::string g_marker = "*";
char g_singleHint[kHintSize] = {}, g_doubleHint[kHintSize] = {};
std::vector<std::unique_ptr<Instance>> g_table;

void Log(uint16_t line, uint32_t msg, const char *what)
{
    DALogError("kqzofrmg.cpp", line, msg, 0, DA_TEXT_NO_INSERTS, what, nullptr);
}

std::vector<KeyCommand> MakeKeyCommands()
{
    std::vector<KeyCommand> k;
    auto vk = [&](USHORT key, USHORT fs) { k.push_back({static_cast<USHORT>(AF_VIRTUALKEY | fs), key, key, 0, 0}); };
    vk(VK_TAB, 0);
    vk(VK_BACKTAB, AF_SHIFT);
    vk(VK_BACKTAB, 0);
    vk(VK_NEWLINE, 0);
    vk(VK_ENTER, 0);
    vk(VK_ESC, 0);
    vk(VK_F1, 0);
    vk(VK_PAGEUP, 0);
    vk(VK_PAGEDOWN, 0);
    for (char c = 'A'; c <= 'Z'; ++c)
        k.push_back({AF_CHAR | AF_ALT, static_cast<USHORT>(c), 0, static_cast<USHORT>(c), KC_ALT});
    for (char c = '0'; c <= '9'; ++c)
        k.push_back({AF_CHAR | AF_ALT, static_cast<USHORT>(c), 0, static_cast<USHORT>(c), KC_ALT});
    return k;
}

bool IsKeyCommand(USHORT cmd)
{
    return cmd >= kKeyCommandBase && cmd < kKeyCommandBase + KeyCommands().size();
}

// The frame's keys: the entries of the table it has (its resources', or a
// form's before a rebuild) that are not a form's keys, then the form's keys:
// the field keys and Alt with each mnemonic of its buttons, so that other
// Alt keys stay the frame's (its menu's).
HACCEL CreateKeyTable(HAB hab, HWND frame, const std::string &mnemonics)
{
    std::vector<ACCEL> entries;
    if (HACCEL had = WinQueryAccelTable(hab, frame)) {
        const ULONG cb = WinCopyAccelTable(had, nullptr, 0);
        if (cb >= sizeof(ACCELTABLE)) {
            std::vector<unsigned char> copy(cb);
            auto *t = reinterpret_cast<ACCELTABLE *>(copy.data());
            if (WinCopyAccelTable(had, t, cb))
                for (USHORT i = 0; i < t->cAccel && offsetof(ACCELTABLE, aaccel) + (i + 1u) * sizeof(ACCEL) <= cb; ++i)
                    if (!IsKeyCommand(t->aaccel[i].cmd))
                        entries.push_back(t->aaccel[i]);
        }
    }
    const std::vector<KeyCommand> &keys = KeyCommands();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].vk || (keys[i].ch && mnemonics.find(static_cast<char>(keys[i].ch)) != std::string::npos))
            entries.push_back(ACCEL{keys[i].fs, keys[i].key, static_cast<USHORT>(kKeyCommandBase + i)});
    std::vector<unsigned char> raw(sizeof(ACCELTABLE) + entries.size() * sizeof(ACCEL));
    auto *t = reinterpret_cast<ACCELTABLE *>(raw.data());
    t->cAccel = static_cast<USHORT>(entries.size());
    t->codepage = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        t->aaccel[i] = entries[i];
    return WinCreateAccelTable(hab, t);
}

bool InitFm(HAB hab)
{
    const ULONG styles = CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_SIZEREDRAW;
    // Window word 0 of the form client is the MDI frame set's (an MDI child keeps its data
    // there); the form's record is found by its client's handle.
    if (!WinRegisterClass(hab, FM_CLASS, WinProcForm, styles, sizeof(void *)) ||
        !WinRegisterClass(hab, FM_LISTBOX, WinProcListBox, styles, sizeof(void *)))
        return false;
    if (HPS hps = WinGetScreenPS(HWND_DESKTOP)) {
        FONTMETRICS fm{};
        if (GpiQueryFontMetrics(hps, sizeof fm, &fm)) {
            g_metrics.charUnit = std::max<LONG>(fm.lMaxCharInc, 1);
            g_metrics.aveChar = std::max<LONG>(fm.lAveCharWidth, 1);
            g_metrics.rowHeight = fm.lMaxBaselineExt + 4;
            g_metrics.buttonRow = fm.lMaxBaselineExt + fm.lMaxBaselineExt * 5 / 8 + 32;
        }
        WinReleasePS(hps);
    }
    g_metrics.hintColumn = 3 * g_metrics.charUnit;
    g_metrics.sizeBorder = std::max<LONG>(WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER), 1);
    g_metrics.titleBar = std::max<LONG>(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), 1);
    std::string text;
    if (!LoadString(kMnemonicText, g_mnemonicMarker) || !LoadString(kMultiWildText, text) || text.empty())
        return false;
    std::snprintf(szWCMulti, sizeof szWCMulti, "%.1s", text.c_str());
    if (!LoadString(kSingleWildText, text) || text.empty())
        return false;
    std::snprintf(szWCSingle, sizeof szWCSingle, "%.1s", text.c_str());
    if (szWCMulti[0] != '*') {
        std::strncat(szWildCards, szWCMulti, sizeof szWildCards - std::strlen(szWildCards) - 1);
        std::strncat(szWCMulti, ",*", sizeof szWCMulti - std::strlen(szWCMulti) - 1);
    }
    if (szWCSingle[0] != '?') {
        std::strncat(szWildCards, szWCSingle, sizeof szWildCards - std::strlen(szWildCards) - 1);
        std::strncat(szWCSingle, ",?", sizeof szWCSingle - std::strlen(szWCSingle) - 1);
    }
    const bool rtl = fRTLResources != 0;
    std::snprintf(g_singleHint, sizeof g_singleHint, rtl ? ")%s(" : "(%s)", szWCSingle);
    std::snprintf(g_doubleHint, sizeof g_doubleHint, rtl ? ")%s,%s(" : "(%s,%s)", szWCMulti, szWCSingle);
    if (LoadString(kMarkerText, text) && !text.empty())
        g_marker = text;
    return true;
}

bool SetUp(HAB hab)
{
    std::lock_guard lock(g_setupMutex);
    if (!g_setupTried) {
        g_setupTried = true;
        g_setupOk = GetResourceDLLHandle(&g_resources) == NO_ERROR && InitFm(hab);
        if (!g_setupOk)
            Log(__LINE__, FM_RC_NOSETUP, "InitFm");
    }
    return g_setupOk;
}

// The text limit a decimal field's entry window needs: room for the sign,
// the decimal separator and the thousands separators.
int16_t DecimalLimit(int16_t limit, long scale)
{
    if (limit > scale)
        return static_cast<int16_t>(limit + 2 + (limit - scale - 1) / 3);
    return static_cast<int16_t>(limit + 2);
}

Instance *AllocForm()
{
    std::unique_lock lock(g_tableMutex, kTableWait);
    if (!lock.owns_lock())
        return nullptr;
    for (auto &slot : g_table)
        if (!slot) {
            slot = std::make_unique<Instance>();
            return slot.get();
        }
    g_table.push_back(std::make_unique<Instance>());
    return g_table.back().get();
}

// A record freed while one of the form's procedures or calls is still running
// on this thread (an owner that ends or rebuilds its form from a notification)
// is kept until the outermost of them returns.
thread_local int t_depth = 0;
thread_local std::vector<std::unique_ptr<Instance>> t_retired;

void FreeSlot(Instance *inst)
{
    std::unique_ptr<Instance> gone;
    {
        std::unique_lock lock(g_tableMutex, kTableWait);
        for (auto &slot : g_table)
            if (slot.get() == inst)
                gone = std::move(slot);
    }
    if (gone && t_depth > 0)
        t_retired.push_back(std::move(gone));
}

void DestroyChildren(Instance *inst)
{
    for (auto *list : {&inst->markers, &inst->entries, &inst->labels, &inst->hints, &inst->buttons})
        for (HWND h : *list)
            if (h)
                WinDestroyWindow(h);
    if (inst->listClient)
        WinDestroyWindow(inst->listClient);
    inst->markers.clear();
    inst->entries.clear();
    inst->labels.clear();
    inst->hints.clear();
    inst->buttons.clear();
    inst->edits.clear();
    inst->entryProcs.clear();
    inst->editProcs.clear();
    inst->buttonProcs.clear();
    inst->listClient = 0;
}

// Destroys the form's windows (its frame when asked) and frees its slot; the
// field data goes with the last instance that shares it.
void DestroyForm(Instance *inst, bool destroyFrame)
{
    inst->building = true;
    if (destroyFrame && inst->frame) {
        HWND frame = inst->frame;
        inst->frame = 0;
        WinDestroyWindow(frame);
    }
    if (inst->accel)
        WinDestroyAccelTable(inst->accel);
    FreeSlot(inst);
}

bool AllocNewDataBuffers(Instance *inst, FMFIELDSTRUCT *callers, uint16_t &rc)
{
    auto data = std::make_shared<SharedData>();
    const size_t n = inst->fields.size();
    data->values.resize(n);
    data->lists.resize(n);
    for (size_t i = 0; i < n; ++i) {
        FMFIELDSTRUCT &f = inst->fields[i];
        if (i == 0) {
            callers[0].sTextLimit = FM_FIRST_FIELD_LIMIT;
            f.sTextLimit = FM_FIRST_FIELD_LIMIT;
        }
        if (f.sTextLimit < 0)
            f.sTextLimit = 0;
        if (f.ulComboStyle) {
            if (f.sListCount < 1 || !f.pListEntries || !f.pListEntries[0]) {
                rc = FM_RC_NOLISTENTRY;
                return false;
            }
            data->lists[i].assign(f.pListEntries,
                                  f.pListEntries + static_cast<size_t>(f.sListCount) * FM_LIST_ENTRY_SIZE);
            data->lists[i].back() = 0;
        }
        int16_t limit = f.sTextLimit;
        if (f.sType == FMT_DECIMAL && i != 0)
            limit = DecimalLimit(f.sTextLimit, std::strtol(f.szMin, nullptr, 10));
        data->values[i].assign(static_cast<size_t>(limit) + 1, 0);
        data->status.push_back(std::make_unique<uint32_t>(0));
    }
    inst->data = std::move(data);
    return true;
}

void Bind(Instance *inst)
{
    for (size_t i = 0; i < inst->fields.size(); ++i) {
        FMFIELDSTRUCT &f = inst->fields[i];
        f.pszValue = inst->data->values[i].data();
        f.pulStatus = inst->data->status[i].get();
        f.pListEntries = inst->data->lists[i].empty() ? nullptr : inst->data->lists[i].data();
        // The value buffer sets the limit: a decimal field's room for its separators, and a
        // form sharing another's data never takes more than that form's buffers hold.
        f.sTextLimit = static_cast<int16_t>(inst->data->values[i].size() - 1);
    }
}

LONG TextWidth(const char *text)
{
    return static_cast<LONG>(NlsStrlen(text)) * Sizes().aveChar;
}

bool CreateInputFields(Instance *inst)
{
    const HWND list = inst->listClient;
    for (size_t i = 0; i < inst->fields.size(); ++i) {
        const FMFIELDSTRUCT &f = inst->fields[i];
        HWND marker = WinCreateWindow(list, WC_STATIC, "", SS_TEXT, 0, 0, 0, 0, list, HWND_BOTTOM, 0, nullptr, nullptr);
        HWND hint = 0;
        if (inst->wildCards) {
            const char *text = f.sType == FMT_VARCHAR ? g_singleHint : f.sType == FMT_CHAR ? g_doubleHint : " ";
            hint = WinCreateWindow(list, WC_STATIC, text, SS_TEXT, 0, 0, 0, 0, list, HWND_BOTTOM, 0, nullptr, nullptr);
        }
        HWND label =
            WinCreateWindow(list, WC_STATIC, f.szLabel, SS_TEXT, 0, 0, 0, 0, list, HWND_BOTTOM, 0, nullptr, nullptr);
        const ULONG id = FM_ID_FIELD0 + static_cast<ULONG>(i);
        HWND entry = f.ulComboStyle ? WinCreateWindow(list, WC_COMBOBOX, f.pszValue, f.ulComboStyle | WS_TABSTOP, 0, 0,
                                                      0, 0, list, HWND_BOTTOM, id, nullptr, nullptr)
                                    : WinCreateWindow(list, WC_ENTRYFIELD, f.pszValue, ES_MIXED | WS_TABSTOP, 0, 0, 0,
                                                      0, list, HWND_BOTTOM, id, nullptr, nullptr);
        if (!marker || !label || !entry || (inst->wildCards && !hint))
            return false;
        if (i == 0) {
            ULONG first = kBidiFirstValue;
            WinSetPresParam(entry, kBidiFirstParam, sizeof first, &first);
        } else if (f.usFlags & FMF_BIDI) {
            ULONG attrs = f.ulBidiAttrs;
            WinSetPresParam(entry, kBidiParam, sizeof attrs, &attrs);
        }
        if (!inst->wildCards && (f.usFlags & FMF_REQUIRED)) {
            ULONG colour = kRequiredColour;
            for (ULONG pp : kRequiredPresParams)
                WinSetPresParam(entry, pp, sizeof colour, &colour);
        }
        HWND edit = f.ulComboStyle ? WinWindowFromID(entry, CBID_EDIT) : entry;
        if (!edit)
            edit = entry;
        WinSendMsg(edit, EM_SETTEXTLIMIT, MPFROMSHORT(f.sTextLimit), MPVOID);
        if (f.ulComboStyle) {
            for (int16_t e = 0; e < f.sListCount; ++e) {
                const char *text = f.pListEntries + static_cast<size_t>(e) * FM_LIST_ENTRY_SIZE;
                if (text[0])
                    WinSendMsg(entry, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(text));
            }
        }
        inst->markers.push_back(marker);
        inst->hints.push_back(hint);
        inst->labels.push_back(label);
        inst->entries.push_back(entry);
        inst->edits.push_back(edit);
        inst->entryProcs.push_back(WinSubclassWindow(entry, WinProcEdit));
        inst->editProcs.push_back(edit != entry ? WinSubclassWindow(edit, WinProcEdit) : nullptr);
    }
    return true;
}

bool CreatePushbuttons(Instance *inst, const char *const *texts)
{
    const Metrics &m = Sizes();
    LONG x = kMargin;
    for (int16_t i = 0; i < inst->buttonCount; ++i) {
        const char *text = texts && texts[i] ? texts[i] : "";
        ULONG style = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
        if (i == inst->defaultButton)
            style |= BS_DEFAULT;
        // The form presses its buttons by mnemonic itself, after the field's audit: the
        // button is shown without the marker, so that no shortcut of the layer presses it first.
        std::string shown(text);
        char mnemonic = ' ';
        if (const size_t at = shown.find(g_mnemonicMarker); !g_mnemonicMarker.empty() && at != std::string::npos) {
            shown.erase(at, g_mnemonicMarker.size());
            if (at < shown.size())
                mnemonic = shown[at];
        }
        const LONG cx = TextWidth(shown.c_str()) + m.aveChar + 2 * m.border + 20;
        HWND b = WinCreateWindow(inst->client, WC_BUTTON, shown.c_str(), style, x, 16, cx, m.buttonRow - 32,
                                 inst->client, HWND_TOP, FM_ID_BUTTON0 + static_cast<ULONG>(i), nullptr, nullptr);
        if (!b)
            return false;
        x += cx + kMargin;
        inst->mnemonics += static_cast<char>(std::toupper(static_cast<unsigned char>(mnemonic)));
        inst->buttons.push_back(b);
        inst->buttonProcs.push_back(WinSubclassWindow(b, WinProcButton));
    }
    return true;
}

struct Lengths {
    LONG label = 0, limit = 1, hint = 0;
};

Lengths FindLengths(const Instance *inst)
{
    Lengths l;
    for (size_t i = 0; i < inst->fields.size(); ++i) {
        l.label = std::max(l.label, TextWidth(inst->fields[i].szLabel));
        l.limit = std::max<LONG>(l.limit, inst->fields[i].sTextLimit);
        if (inst->wildCards)
            l.hint = std::max(l.hint, TextWidth(inst->fields[i].sType == FMT_CHAR ? g_doubleHint : g_singleHint) +
                                          Sizes().charUnit);
    }
    return l;
}

LONG FixedWidth(const Lengths &l)
{
    const Metrics &m = Sizes();
    return l.label + l.hint + m.hintColumn + 4 * m.border + m.scrollBar + 20;
}

void SizeAndPositionForm(Instance *inst, int16_t x, int16_t y, int16_t cx, int16_t cy)
{
    const Metrics &m = Sizes();
    RECTL parent{};
    WinQueryWindowRect(inst->parent, &parent);
    const LONG pw = parent.xRight - parent.xLeft, ph = parent.yTop - parent.yBottom;
    const Lengths l = FindLengths(inst);
    LONG w = cx, h = cy, px = x, py = y;
    if (cx == FM_COMPUTE) {
        const LONG fixed = FixedWidth(l);
        const LONG available = pw - 2 * m.sizeBorder - fixed;
        LONG chars = std::clamp<LONG>(available / m.charUnit, 1, std::max<LONG>(l.limit, 1));
        LONG width = fixed + chars * m.charUnit;
        if (inst->buttonCount > 0 && chars == l.limit) {
            LONG row = kMargin;
            for (HWND b : inst->buttons) {
                SWP swp{};
                WinQueryWindowPos(b, &swp);
                row += swp.cx + kMargin;
            }
            width = std::max(width, std::min(row, l.label + available + m.hintColumn + l.hint));
        }
        w = width + 2 * m.sizeBorder;
    }
    if (cy == FM_COMPUTE) {
        const LONG chrome = 2 * m.sizeBorder + m.titleBar + 2 * m.border + 16;
        const LONG buttons = inst->buttonCount > 0 ? m.buttonRow : 0;
        LONG rows = std::clamp<LONG>((ph - chrome - buttons) / m.Pitch(), 1, inst->fieldCount);
        h = chrome + rows * m.Pitch() + buttons;
    }
    if (y == FM_COMPUTE)
        py = std::max<LONG>((ph - h) / 2, 0);
    if (x == FM_COMPUTE)
        px = std::max<LONG>((pw - w) / 2, 0);
    WinSetWindowPos(inst->frame, 0, px, py, w, h, SWP_MOVE | SWP_SIZE);
}

void MirrorButtons(Instance *inst)
{
    RECTL rc{};
    WinQueryWindowRect(inst->client, &rc);
    for (HWND b : inst->buttons) {
        SWP swp{};
        WinQueryWindowPos(b, &swp);
        WinSetWindowPos(b, 0, rc.xRight - rc.xLeft - swp.x - swp.cx, swp.y, 0, 0, SWP_MOVE);
    }
}

void SaveAuditProcPointer(Instance *inst, FMFIELDSTRUCT *callers)
{
    for (size_t i = 0; i < inst->fields.size(); ++i) {
        FMFIELDSTRUCT &f = inst->fields[i];
        f.pfnExtraAudit = callers[i].pfnExtraAudit;
        f.pfnAudit = ChooseAudit(f);
        callers[i].pszValue = f.pszValue;
        callers[i].pulStatus = f.pulStatus;
        if (f.ulComboStyle)
            callers[i].pListEntries = f.pListEntries;
        callers[i].pfnAudit = f.pfnAudit;
    }
}

uint16_t BuildForm(const FMFORMSTRUCT &form, const char *const *buttons, FMFIELDSTRUCT *callers, HWND *phwnd,
                   bool create)
{
    std::unique_lock build(g_buildMutex);
    Instance *source = nullptr;
    if (form.hwndSourceForm) {
        source = FindForm(form.hwndSourceForm);
        if (!source || source->fieldCount < form.sFieldCount) {
            Log(__LINE__, FM_RC_NOTFORM, "source form");
            return FM_RC_NOTFORM;
        }
    }
    Instance *inst = AllocForm();
    if (!inst) {
        Log(__LINE__, FM_RC_NOMEMORY, "instance table");
        return FM_RC_NOMEMORY;
    }
    build.unlock();
    inst->building = true;
    inst->owner = form.hwndOwner;
    inst->parent = form.hwndParent ? form.hwndParent : HWND_DESKTOP;
    inst->fieldCount = form.sFieldCount;
    inst->buttonCount = std::max<int16_t>(form.sButtonCount, 0);
    inst->defaultButton = form.sDefaultButton;
    inst->helpButton = form.sHelpButton;
    inst->cancelButton = form.sCancelButton;
    inst->initial = inst->current = form.sInitialField;
    inst->wildCards = form.fWildCards;
    inst->fields.assign(callers, callers + form.sFieldCount);
    uint16_t rc = 0;
    auto fail = [&](uint16_t code) {
        Log(__LINE__, code, "BuildForm");
        DestroyChildren(inst);
        DestroyForm(inst, true);
        *phwnd = 0;
        return code;
    };
    if (source) {
        inst->data = source->data;
        callers[0].sTextLimit = FM_FIRST_FIELD_LIMIT;
        inst->fields[0].sTextLimit = FM_FIRST_FIELD_LIMIT;
    } else if (!AllocNewDataBuffers(inst, callers, rc)) {
        return fail(rc);
    }
    Bind(inst);
    if (create) {
        const bool topLevel = inst->parent == HWND_DESKTOP;
        ULONG fl = topLevel ? FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER | FCF_TASKLIST
                            : FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON;
        if (form.idFrame != 0)
            fl |= FCF_ICON | (topLevel ? 0 : FCF_ACCELTABLE);
        if (form.idFrame == kFrameIdMenu)
            fl |= FCF_MENU;
        if (form.idFrame == kFrameIdMinimise)
            fl |= FCF_MINBUTTON;
        HWND client = 0;
        HWND frame = WinCreateStdWindow(inst->parent, 0, &fl, FM_CLASS, form.szTitle, CS_CLIPCHILDREN | CS_CLIPSIBLINGS,
                                        form.hmodResources, form.idFrame, &client);
        if (!frame || !client)
            return fail(FM_RC_NOWINDOW);
        inst->frame = frame;
        inst->client = client;
        *phwnd = client;
        WinSetOwner(frame, form.hwndOwner);
        inst->frameProc = WinSubclassWindow(frame, WinProcFormFrame);
        KeepFrameProc(frame, inst->frameProc);
    } else {
        inst->client = *phwnd;
        inst->frame = WinQueryWindow(inst->client, QW_PARENT);
    }
    WinShowWindow(inst->client, FALSE);
    WinSetWindowText(inst->frame, form.szTitle);
    inst->listClient = WinCreateWindow(inst->client, FM_LISTBOX, "", WS_VISIBLE, 0, 0, 0, 0, inst->client, HWND_TOP,
                                       kListId, nullptr, nullptr);
    if (!inst->listClient)
        return fail(FM_RC_NOWINDOW);
    if (!CreateInputFields(inst))
        return fail(FM_RC_NOWINDOW);
    if (inst->buttonCount > 0 && !CreatePushbuttons(inst, buttons))
        return fail(FM_RC_NOWINDOW);
    {
        const HACCEL before = WinQueryAccelTable(form.hab, inst->frame);
        inst->accel = CreateKeyTable(form.hab, inst->frame, inst->mnemonics);
        WinSetAccelTable(form.hab, inst->accel, inst->frame);
        if (before && before != inst->accel && !create)
            WinDestroyAccelTable(before);
    }
    SizeAndPositionForm(inst, form.x, form.y, form.cx, form.cy);
    if (fRTLResources)
        MirrorButtons(inst);
    SaveAuditProcPointer(inst, callers);
    inst->building = false;
    WinShowWindow(inst->client, TRUE);
    WinShowWindow(inst->frame, TRUE);
    DisplayListBox(inst);
    WinSetFocus(HWND_DESKTOP, inst->entries[static_cast<size_t>(inst->initial)]);
    return 0;
}

FMFORMSTRUCT Normalised(FMFORMSTRUCT form)
{
    if (form.x < 0)
        form.x = FM_COMPUTE;
    if (form.y < 0)
        form.y = FM_COMPUTE;
    if (form.cx <= 0)
        form.cx = FM_COMPUTE;
    if (form.cy <= 0)
        form.cy = FM_COMPUTE;
    return form;
}

} // namespace

Busy::Busy()
{
    ++t_depth;
}

Busy::~Busy()
{
    if (--t_depth == 0 && !t_retired.empty()) {
        std::vector<std::unique_ptr<Instance>> done;
        done.swap(t_retired);
    }
}

const Metrics &Sizes()
{
    return g_metrics;
}

const std::string &ErrorMarker()
{
    return g_marker;
}

HMODULE ResourceModule()
{
    return g_resources;
}

Instance *FindForm(HWND hwndClient)
{
    if (!hwndClient)
        return nullptr;
    std::unique_lock lock(g_tableMutex, kTableWait);
    if (!lock.owns_lock())
        return nullptr;
    for (auto &slot : g_table)
        if (slot && slot->client == hwndClient && slot->owner)
            return slot.get();
    return nullptr;
}

Instance *FormOf(HWND h)
{
    char cls[32] = {};
    for (int depth = 0; h && h != HWND_DESKTOP && depth < 8; ++depth, h = WinQueryWindow(h, QW_PARENT)) {
        WinQueryClassName(h, sizeof cls, cls);
        if (std::strcmp(cls, FM_CLASS) == 0)
            return FindForm(h);
    }
    return nullptr;
}

std::vector<Instance *> Sharing(const Instance *inst)
{
    std::vector<Instance *> out;
    std::unique_lock lock(g_tableMutex, kTableWait);
    if (!lock.owns_lock())
        return out;
    for (auto &slot : g_table)
        if (slot && slot->data && slot->data == inst->data && !slot->building)
            out.push_back(slot.get());
    return out;
}

bool AnyForm()
{
    std::unique_lock lock(g_tableMutex, kTableWait);
    return std::any_of(g_table.begin(), g_table.end(), [](const auto &s) { return s != nullptr; });
}

const std::vector<KeyCommand> &KeyCommands()
{
    static const std::vector<KeyCommand> keys = MakeKeyCommands();
    return keys;
}

void SetMarkers(Instance *inst)
{
    for (size_t i = 0; i < inst->markers.size(); ++i)
        WinSetWindowText(inst->markers[i], (*inst->fields[i].pulStatus & FMS_ERROR) ? g_marker.c_str() : " ");
}

void DisplayListBox(Instance *inst)
{
    if (inst->building || !inst->listClient)
        return;
    const Metrics &m = Sizes();
    RECTL rc{};
    WinQueryWindowRect(inst->client, &rc);
    const LONG cw = rc.xRight - rc.xLeft, ch = rc.yTop - rc.yBottom;
    const LONG buttons = inst->buttonCount > 0 ? m.buttonRow : 0;
    const LONG visible =
        std::clamp<LONG>((ch - 2 * m.border - 16 - buttons) / m.Pitch(), 1, std::max<LONG>(inst->fieldCount, 1));
    const Lengths l = FindLengths(inst);
    const LONG fixed = FixedWidth(l);
    const LONG column = std::clamp<LONG>(l.limit * m.charUnit, m.charUnit, std::max(cw - fixed, m.charUnit));
    const LONG listW = std::max(cw, fixed + column);
    const LONG listH = std::max(ch - buttons, visible * m.Pitch() + 2 * m.border + 16);
    WinSetWindowPos(inst->listClient, 0, 0, buttons, listW, listH, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    inst->top = static_cast<int16_t>(std::clamp<LONG>(inst->top, 0, inst->fieldCount - visible));
    for (size_t i = 0; i < inst->fields.size(); ++i) {
        const LONG row = static_cast<LONG>(i) - inst->top;
        const bool shown = row >= 0 && row < visible;
        const LONG y = listH - m.rowHeight - 16 - row * m.Pitch();
        const LONG ew = std::min<LONG>(inst->fields[i].sTextLimit * m.charUnit, column) + 2 * m.border;
        const LONG ex = l.label + m.hintColumn + kMargin;
        const ULONG fl = SWP_MOVE | SWP_SIZE | (shown ? SWP_SHOW : SWP_HIDE);
        // Right-to-left resources lay each row out mirrored within the list.
        auto place = [&](HWND h, LONG x, LONG w) {
            WinSetWindowPos(h, 0, fRTLResources ? listW - x - w : x, y, w, m.rowHeight, fl);
        };
        place(inst->labels[i], kMargin, std::max<LONG>(l.label, 1));
        place(inst->markers[i], l.label + m.charUnit + kMargin, m.charUnit);
        place(inst->entries[i], ex, ew);
        if (inst->hints[i])
            place(inst->hints[i], ex + ew + m.charUnit, std::max<LONG>(l.hint, m.charUnit));
        // A combination box of a read-only field never opens its list.
        if (inst->fields[i].ulComboStyle)
            WinEnableWindow(inst->entries[i], (inst->fields[i].usFlags & FMF_READONLY) ? FALSE : TRUE);
    }
    SetMarkers(inst);
}

int16_t VisibleRows(const Instance *inst)
{
    const Metrics &m = Sizes();
    RECTL rc{};
    WinQueryWindowRect(inst->client, &rc);
    const LONG buttons = inst->buttonCount > 0 ? m.buttonRow : 0;
    return static_cast<int16_t>(std::clamp<LONG>((rc.yTop - rc.yBottom - 2 * m.border - 16 - buttons) / m.Pitch(), 1,
                                                 std::max<LONG>(inst->fieldCount, 1)));
}

} // namespace kqz::fm

using namespace kqz::fm;

KQZ_BEGIN_C

char szWildCards[5] = "*?";
char szWCMulti[4] = "*";
char szWCSingle[4] = "?";

static uint16_t EnableSessionBody(FMFORMSTRUCT form, const char *const *apszButtons, FMFIELDSTRUCT *pFields,
                                  HWND *phwndForm)
{
    Busy busy;
    if (!pFields || !phwndForm || form.sFieldCount < 1 || form.sInitialField < 0 ||
        form.sInitialField >= form.sFieldCount)
        return FM_RC_BADFIELDS;
    *phwndForm = 0;
    if (!SetUp(form.hab))
        return FM_RC_NOSETUP;
    if (!AnyForm() && !InitNls(nullptr))
        return FM_RC_NOSETUP;
    return BuildForm(Normalised(form), apszButtons, pFields, phwndForm, true);
}

static uint16_t RebuildSessionBody(HWND hwndForm, FMFORMSTRUCT form, const char *const *apszButtons,
                                   FMFIELDSTRUCT *pFields)
{
    Busy busy;
    Instance *inst = FindForm(hwndForm);
    if (!inst) {
        Log(__LINE__, FM_RC_NOTFORM, "RebuildSession");
        return 0;
    }
    if (!pFields || form.sFieldCount < 1 || form.sInitialField < 0 || form.sInitialField >= form.sFieldCount)
        return FM_RC_BADFIELDS;
    inst->building = true;
    DestroyChildren(inst);
    const HWND frame = inst->frame;
    inst->accel = 0; // the rebuilt form takes over the frame's key table
    DestroyForm(inst, false);
    HWND client = hwndForm;
    const uint16_t rc = BuildForm(Normalised(form), apszButtons, pFields, &client, false);
    if (rc) {
        WinDestroyWindow(frame);
        return rc;
    }
    Instance *fresh = FindForm(hwndForm);
    if (fresh) {
        fresh->frame = frame;
        fresh->frameProc = PreviousFrameProc(frame);
        RECTL rcl{};
        WinQueryWindowRect(hwndForm, &rcl);
        WinPostMsg(hwndForm, WM_SIZE, MPVOID, MPFROM2SHORT(rcl.xRight - rcl.xLeft, rcl.yTop - rcl.yBottom));
    }
    return 0;
}

// Memory that runs out while a form is built is told once and fails the call.
uint16_t EnableSession(FMFORMSTRUCT form, const char *const *apszButtons, FMFIELDSTRUCT *pFields, HWND *phwndForm,
                       void *)
{
    try {
        return EnableSessionBody(form, apszButtons, pFields, phwndForm);
    } catch (const std::bad_alloc &) {
        MemAllocError();
        return FM_RC_NOMEMORY;
    }
}

uint16_t RebuildSession(HWND hwndForm, FMFORMSTRUCT form, const char *const *apszButtons, FMFIELDSTRUCT *pFields,
                        void *)
{
    try {
        return RebuildSessionBody(hwndForm, form, apszButtons, pFields);
    } catch (const std::bad_alloc &) {
        MemAllocError();
        return FM_RC_NOMEMORY;
    }
}

uint16_t DisableSession(HWND hwndForm, void *)
{
    Busy busy;
    Instance *inst = FindForm(hwndForm);
    if (!inst) {
        Log(__LINE__, FM_RC_NOTFORM, "DisableSession");
        return 0;
    }
    DestroyForm(inst, true);
    return 0;
}

KQZ_END_C
