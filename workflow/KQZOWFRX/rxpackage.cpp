/*
 * KQZOWFRX: the work-flow entries as external functions of the REXX
 * interpreter (its SAA interface). Each function checks and converts its
 * string arguments, calls its QHL entry, sets the caller's variables
 * through the variable pool (symbolic sets, so stems take their tails) and
 * returns the entry's code as its value; a failed operation is never a REXX
 * condition. Every call builds its log texts in buffers of its own, so
 * threads that run one function at once each log their own.
 *
 * A function is one routine and one line of kFunctions; RXQHLLOADFUNCS
 * registers every line under the module's full path in the root's DLL.
 */
#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#include "kqzowfrc.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kRcArgCount = 902, kRcTooMany = 903, kRcPool = 904, kRcBadVariable = 918;
constexpr uint32_t kRcNotDocument = 909, kRcCheckedOut = 924, kRcBadKeyword = 910;
constexpr size_t kNoteFileMax = 252;
constexpr uint32_t kShvFailed = RXSHV_BADN | RXSHV_MEMFL | RXSHV_BADF;

void Log(const char *function, uint32_t rc, uint32_t rc2, const std::string &text, const char *api = "")
{
    STORELOG(static_cast<int32_t>(rc), static_cast<int32_t>(rc2), WF_LOG_MISC, 0, "", "", "", function, api,
             text.c_str());
}

// The value handed back: in the interpreter's buffer when it fits, else in
// memory of the interpreter's.
void Return(PRXSTRING r, const std::string &value)
{
    if (value.size() > r->strlength || !r->strptr) {
        char *p = static_cast<char *>(RexxAllocateMemory(value.size() + 1));
        if (!p) {
            r->strlength = 0;
            return;
        }
        r->strptr = p;
    }
    std::memcpy(r->strptr, value.data(), value.size());
    r->strlength = value.size();
}

void Return(PRXSTRING r, uint32_t code)
{
    Return(r, std::to_string(code));
}

std::vector<std::string> Args(ULONG argc, PRXSTRING argv)
{
    std::vector<std::string> a;
    for (ULONG i = 0; i < argc; ++i)
        a.emplace_back(argv[i].strptr ? std::string(argv[i].strptr, argv[i].strlength) : std::string());
    return a;
}

std::string EntryText(const std::vector<std::string> &args)
{
    if (args.empty())
        return "Entry, no arguments supplied.";
    std::string t = "Entry, Args = ";
    for (size_t i = 0; i < args.size(); ++i)
        t += (i ? ", " : "") + args[i];
    return t;
}

// A function's arguments, once its entry is logged.
std::vector<std::string> Entered(const char *fn, ULONG argc, PRXSTRING argv)
{
    std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
    return a;
}

// Ends a function: its exit record, the log closed, the code as its value.
ULONG Finish(const char *function, PRXSTRING ret, uint32_t rc, uint32_t rc2, const std::string &text)
{
    Log(function, rc, rc2, text);
    CLOSELOG();
    Return(ret, rc);
    return 0;
}

// Symbolic sets gathered and handed to the pool in one call, a chain of
// request blocks: a list of 200 entries costs one pass of the interpreter
// instead of 400. Each refused set is logged as it was refused.
class VariableSets {
public:
    void Set(std::string name, std::string value)
    {
        names_.push_back(std::move(name));
        values_.push_back(std::move(value));
    }
    // 0, or 904 when the pool refused any of them.
    uint32_t Apply()
    {
        if (names_.empty())
            return 0;
        std::vector<SHVBLOCK> chain(names_.size());
        for (size_t i = 0; i < chain.size(); ++i) {
            SHVBLOCK &b = chain[i];
            b.shvnext = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
            b.shvname.strptr = names_[i].data();
            b.shvname.strlength = names_[i].size();
            b.shvvalue.strptr = values_[i].data();
            b.shvvalue.strlength = values_[i].size();
            b.shvcode = RXSHV_SYSET;
        }
        RexxVariablePool(chain.data());
        uint32_t rc = 0;
        for (const SHVBLOCK &b : chain)
            if (b.shvret & kShvFailed) {
                Log("SetRexxVariable", kRcPool, b.shvret, "Return code flags in RC2.", "RexxVariablePool");
                rc = kRcPool;
            }
        names_.clear();
        values_.clear();
        return rc;
    }

private:
    std::vector<std::string> names_, values_;
};

} // namespace

// Sets one variable by its symbolic name: 0, or 904 when the pool refused it.
static uint32_t SetRexxVariable(const std::string &name, const std::string &value)
{
    VariableSets sets;
    sets.Set(name, value);
    return sets.Apply();
}

// A variable name argument that will receive a result: non-empty and
// settable (which also resets it).
static bool ValidVariable(const std::string &name)
{
    // A variable is a symbol that does not start with a digit or a period;
    // the interpreter takes such a name for a constant without complaint.
    auto symbolChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::strchr(".!?_@#$", c) != nullptr;
    };
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '.')
        return false;
    for (char c : name)
        if (!symbolChar(c))
            return false;
    return SetRexxVariable(name, "0") == 0;
}

extern "C" {

KQZWFAPI APIRET APIENTRY RXGETPROCESSID(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret)
{
    Return(ret, static_cast<uint32_t>(getpid()));
    return 0;
}

KQZWFAPI APIRET APIENTRY RXQHLGETQMUSERID(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret)
{
    char user[QHL_USERID_SIZE] = "";
    QHLGETQMUSERID(user);
    Return(ret, std::string(user));
    return 0;
}

KQZWFAPI APIRET APIENTRY RXQHLADDFOLDERITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLADDFOLDERITEM";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() < 2)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    uint32_t rc = QHLADDFOLDERITEM(a[0].c_str(), a[1].c_str());
    return Finish(fn, ret, rc, 0, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLREMOVEFOLDERITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLREMOVEFOLDERITEM";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() != 2)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a[0].size() != QHL_ID_LEN)
        return Finish(fn, ret, WF_RC_BAD_ITEM, 0, "Exit, invalid input ItemID [" + a[0] + "].");
    if (a[1].size() != QHL_ID_LEN)
        return Finish(fn, ret, WF_RC_BAD_FOLDER, 0, "Exit, invalid input FolderID [" + a[1] + "].");
    uint32_t rc = QHLREMOVEFOLDERITEM(a[0].c_str(), a[1].c_str());
    return Finish(fn, ret, rc, 0, "Exit");
}

} // extern "C"

namespace {

constexpr size_t kMaxPairs = 50;

// A new item's id into the variable, its ".0" (1) and its ".1".
uint32_t SetFolderResult(const std::string &var, const std::string &id)
{
    uint32_t rc = SetRexxVariable(var, id);
    if (rc == 0)
        rc = SetRexxVariable(var + ".0", "1");
    if (rc == 0)
        rc = SetRexxVariable(var + ".1", id);
    return rc;
}

// Both create functions: the variable, [item,] then [class, [name, value]...].
ULONG CreateFolder(const char *fn, bool withItem, ULONG argc, PRXSTRING argv, PRXSTRING ret)
{
    const std::vector<std::string> a = Entered(fn, argc, argv);
    const size_t fixed = withItem ? 2 : 1; // variable, item
    // The count: the fixed ones, a class, then whole pairs.
    if (a.size() < fixed || (a.size() > fixed + 1 && (a.size() - fixed - 1) % 2 != 0))
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a[0].empty())
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, argument 1 is not a valid REXX variable.");
    const size_t pairs = a.size() > fixed + 1 ? (a.size() - fixed - 1) / 2 : 0;
    if (pairs > kMaxPairs)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()),
                      withItem ? "Exit, too many arguments." : "Exit, too many args.");
    if (!ValidVariable(a[0]))
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name specified.");
    const char *className = a.size() > fixed ? a[fixed].c_str() : nullptr;
    std::vector<QHLATTRPAIR> list;
    for (size_t i = 0; i < pairs; ++i)
        list.push_back({a[fixed + 1 + 2 * i].c_str(), a[fixed + 2 + 2 * i].c_str()});
    char folder[QHL_ID_SIZE] = "";
    const uint16_t count = static_cast<uint16_t>(list.size());
    uint32_t rc = withItem ? QHLCREATEFOLDERADDITEM(className, count, list.data(), a[1].c_str(), folder)
                           : QHLCREATEFOLDER(className, count, list.data(), folder);
    uint32_t rc2 = rc == 0 ? SetFolderResult(a[0], folder) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

} // namespace

extern "C" {

KQZWFAPI APIRET APIENTRY RXQHLCREATEFOLDER(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    return CreateFolder("RXQHLCREATEFOLDER", false, argc, argv, ret);
}

KQZWFAPI APIRET APIENTRY RXQHLCREATEFOLDERADDITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    return CreateFolder("RXQHLCREATEFOLDERADDITEM", true, argc, argv, ret);
}

KQZWFAPI APIRET APIENTRY RXQHLLOADFUNCS(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret);
KQZWFAPI APIRET APIENTRY RXQHLDROPFUNCS(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret);

} // extern "C"

namespace {

// A variable's value by its symbolic name: 0, or the pool's flags.
uint32_t FetchRexxVariable(const std::string &name, std::string *value)
{
    SHVBLOCK b{};
    b.shvname.strptr = const_cast<char *>(name.data());
    b.shvname.strlength = name.size();
    b.shvvalue.strptr = nullptr;
    b.shvvalue.strlength = 0;
    b.shvcode = RXSHV_SYFET;
    RexxVariablePool(&b);
    if (b.shvret & (kShvFailed | RXSHV_NEWV)) {
        if (b.shvvalue.strptr)
            RexxFreeMemory(b.shvvalue.strptr);
        return b.shvret ? b.shvret : RXSHV_BADN;
    }
    value->assign(b.shvvalue.strptr ? b.shvvalue.strptr : "", b.shvvalue.strlength);
    if (b.shvvalue.strptr)
        RexxFreeMemory(b.shvvalue.strptr);
    return 0;
}

constexpr size_t kNoteCount = 4;
// The lists and searches answer into a buffer of the call's own of this size.
constexpr size_t kListBuffer = 65536;
constexpr uint32_t kRcTooSmall = 914, kRcBadBasket = 934, kRcBadClass = 901;

// A stem argument: its name without a closing period.
std::string StemName(const std::string &arg)
{
    return !arg.empty() && arg.back() == '.' ? arg.substr(0, arg.size() - 1) : arg;
}

// A stem that will receive a list: its ".0" set to 0 (which also tests the name).
bool ResetStem(const std::string &stem)
{
    return ValidVariable(stem) && SetRexxVariable(stem + ".0", "0") == 0;
}

// Whether the entry's answer carries entries worth setting.
bool HasEntries(uint32_t rc, size_t count)
{
    return rc == 0 || (rc == kRcTooSmall && count > 0);
}

const char *TypeName(int type)
{
    switch (type) {
    case 1: return "Document";
    case 2: return "Folder";
    case 4: return "WorkBasket";
    case 32: return "WorkFlow";
    default: return "Unknown";
    }
}

std::string Text(const char *p, size_t field)
{
    return std::string(p, strnlen(p, field));
}

// Sets the stem's ".0" and, per entry, what set adds for "stem.i", all in
// one pass of the pool: 0, or 904 when any was refused.
template <class Set>
uint32_t SetStem(const std::string &stem, size_t count, Set set)
{
    VariableSets sets;
    sets.Set(stem + ".0", std::to_string(count));
    for (size_t i = 0; i < count; ++i)
        set(sets, stem + "." + std::to_string(i + 1), i);
    return sets.Apply();
}

// The common checks of a function whose first argument is a stem:
// 0 when the call may go on, else the function has finished.
bool StemChecks(const char *fn, const std::vector<std::string> &a, PRXSTRING ret, ULONG *done)
{
    if (a.empty() || a[0].empty()) {
        *done = Finish(fn, ret, kRcBadVariable, 0,
                       "Exit, Argument 1 [" + (a.empty() ? std::string() : a[0]) + "] is not a valid REXX variable.");
        return false;
    }
    if (!ResetStem(StemName(a[0]))) {
        *done = Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name [" + a[0] + "] specified.");
        return false;
    }
    return true;
}

ULONG ArgCount(const char *fn, const std::vector<std::string> &a, PRXSTRING ret)
{
    return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
}

// The checks of a function of a stem and an item or folder id (refused
// with idCode), its argument count first (two, or at least two): true when
// the call may go on.
bool StemAndIdChecks(const char *fn, const std::vector<std::string> &a, bool onlyTwo, PRXSTRING ret, uint32_t idCode,
                     const char *idName, ULONG *done)
{
    if (a.size() < 2 || (onlyTwo && a.size() != 2)) {
        *done = ArgCount(fn, a, ret);
        return false;
    }
    if (a[0].empty()) {
        *done = Finish(fn, ret, kRcBadVariable, 0, "Exit, Argument 1 [" + a[0] + "] is not a valid REXX variable.");
        return false;
    }
    if (a[1].size() != QHL_ID_LEN) {
        *done = Finish(fn, ret, idCode, 0, std::string("Exit, invalid input ") + idName + " [" + a[1] + "].");
        return false;
    }
    if (!ResetStem(StemName(a[0]))) {
        *done = Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name [" + a[0] + "] specified.");
        return false;
    }
    return true;
}

// One item of an information block into v.ITEMID, v.TYPE, v.IXCLASS,
// v.AttrList.0 and, per attribute, the variables name(i) and value(i) name,
// added to sets.
template <class Name, class Value>
void SetItemInfo(VariableSets &sets, const std::string &v, const void *pb, const QHLITEMINFO *head, Name name,
                 Value value)
{
    sets.Set(v + ".ITEMID", Text(head->szItemId, QHL_ID_LEN));
    sets.Set(v + ".TYPE", TypeName(head->sItemType));
    sets.Set(v + ".IXCLASS", Text(head->szIndexClass, sizeof head->szIndexClass - 1));
    sets.Set(v + ".AttrList.0", std::to_string(head->usNumAttrs));
    // Offsets that lead outside the block are read as nothing.
    const size_t room = head->ulPairs >= sizeof(QHLITEMINFO) && head->ulPairs < QHL_ITEMINFO_SIZE
                            ? (QHL_ITEMINFO_SIZE - head->ulPairs) / sizeof(QHLATTROFFSETS)
                            : 0;
    const auto *pairs = reinterpret_cast<const QHLATTROFFSETS *>(static_cast<const char *>(pb) + head->ulPairs);
    for (size_t j = 0; j < head->usNumAttrs && j < room; ++j) {
        const char *n = QHLITEMINFOTEXT(pb, pairs[j].ulName);
        const char *x = QHLITEMINFOTEXT(pb, pairs[j].ulValue);
        const std::string i = std::to_string(j + 1);
        sets.Set(v + name(i), n ? n : "");
        sets.Set(v + value(i), x ? x : "");
    }
}

std::vector<ITEMID> IdBuffer()
{
    return std::vector<ITEMID>(kListBuffer / sizeof(ITEMID));
}

uint32_t SetIds(const std::string &stem, const std::vector<ITEMID> &ids, size_t count)
{
    return SetStem(stem, count, [&](VariableSets &sets, const std::string &v, size_t i) {
        sets.Set(v, Text(ids[i].szId, QHL_ID_LEN));
    });
}

// Leading decimal digits, 0 when there are none.
uint16_t Number(const std::string &s)
{
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        v = (v * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFu;
    }
    return static_cast<uint16_t>(v);
}

} // namespace

extern "C" {

// (item, keyword, [variable], [file])
KQZWFAPI APIRET APIENTRY RXQHLADMINITEMNOTELOG(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLADMINITEMNOTELOG";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    CLOSELOG();
    if (a.size() <= 1)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    std::string key = a[1];
    for (char &c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool get = key == "GET", del = key == "DELETE";
    if (a.size() == 2) {
        if (key == "APPEND" || key == "REPLACE")
            return Finish(fn, ret, kRcArgCount, 2, "Exit, Neither fileName nor pShrMem specified.");
        // Without a variable a read has nowhere to put the text.
        if (get)
            return Finish(fn, ret, kRcArgCount, 2, "Exit, no variable to receive the note text.");
    } else {
        if (a.size() >= 4 && !a[2].empty() && !a[3].empty())
            return Finish(fn, ret, kRcArgCount, 0, "Exit, Both fileName and pShrMem specified.");
        if (a[0].size() != QHL_ID_LEN)
            return Finish(fn, ret, WF_RC_BAD_ITEM, 0, "Exit, invalid input ItemID [" + a[0] + "].");
        if (key != "APPEND" && key != "REPLACE" && !get && !del)
            return Finish(fn, ret, kRcBadKeyword, 0, "Exit, Invalid Function Indicator specified: [" + a[1] + "].");
        if (!del && a.size() < 4) {
            if (a[2].empty())
                return Finish(fn, ret, kRcBadVariable, 0,
                              "Exit, Argument 3 [" + a[2] + "] is not a valid REXX variable.");
            if (!ValidVariable(a[2] + ".0"))
                return Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name [" + a[2] + "] specified.");
        }
    }
    const bool useFile = a.size() >= 4 && !a[3].empty() && a[3].size() <= kNoteFileMax;
    void *note = nullptr;
    if (!del && !get && !useFile) {
        std::string text;
        if (uint32_t flags = FetchRexxVariable(a.size() > 2 ? a[2] : std::string(), &text))
            return Finish(fn, ret, flags, 0, "Exit, RexxVariablePool failure.");
        if (text.size() > QHL_NOTE_MAX)
            return Finish(fn, ret, kRcTooMany,
                          static_cast<uint32_t>(text.size() > UINT32_MAX ? UINT32_MAX : text.size()),
                          "Exit, the note text is longer than a note log may take.");
        if (uint32_t arc = QHLALLOCNOTE(&note); arc != 0)
            return Finish(fn, ret, arc, 0, "Exit, DosAllocSharedMem failure.");
        auto *p = static_cast<uint8_t *>(note);
        const uint32_t count = static_cast<uint32_t>(text.size() + 1);
        for (size_t i = 0; i < kNoteCount; ++i)
            p[i] = static_cast<uint8_t>(count >> (8 * i));
        std::memcpy(p + kNoteCount, text.data(), text.size());
        p[kNoteCount + text.size()] = 0;
    }
    char keyword[16] = {};
    std::memcpy(keyword, key.data(), std::min(key.size(), sizeof keyword - 1));
    const bool keyFits = key.size() < sizeof keyword;
    uint32_t rc = QHLADMINITEMNOTELOG(a[0].c_str(), keyFits ? keyword : const_cast<char *>(key.c_str()),
                                      del ? nullptr : &note, useFile ? a[3].c_str() : nullptr);
    uint32_t rc2 = 0;
    if (get && !useFile && rc == 0 && note) {
        const auto *p = static_cast<const uint8_t *>(note);
        uint32_t count = 0;
        for (size_t i = 0; i < kNoteCount; ++i)
            count |= static_cast<uint32_t>(p[i]) << (8 * i);
        count = std::min<uint32_t>(count, QHL_NOTE_MAX);
        rc2 = SetRexxVariable(a[2], std::string(reinterpret_cast<const char *>(p + kNoteCount), count));
        if (rc2)
            rc = kRcPool;
    }
    if (note)
        QHLFREENOTE(note);
    return Finish(fn, ret, rc, rc2, "Exit");
}

} // extern "C"

namespace {

// A list of name and value arguments from index first on.
std::vector<QHLATTRPAIR> Pairs(const std::vector<std::string> &a, size_t first)
{
    std::vector<QHLATTRPAIR> list;
    for (size_t i = first; i + 1 < a.size(); i += 2)
        list.push_back({a[i].c_str(), a[i + 1].c_str()});
    return list;
}

// Check-in and check-out: the item, then the variable that takes the
// holder's user id when another user holds the item.
ULONG CheckItem(const char *fn, uint32_t (*entry)(const char *, char *), ULONG argc, PRXSTRING argv, PRXSTRING ret)
{
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, a.empty() ? std::string("Entry, no Arguments Supplied.") : EntryText(a));
    if (a.empty())
        return Finish(fn, ret, kRcArgCount, 0, "Exit, invalid number of args.");
    if (a[0].size() != QHL_ID_LEN)
        return Finish(fn, ret, WF_RC_BAD_ITEM, 0, "Exit, invalid input ItemID [" + a[0] + "].");
    char holder[QHL_HOLDER_SIZE] = "";
    uint32_t rc = entry(a[0].c_str(), holder);
    if (rc == kRcCheckedOut && a.size() >= 2 && (a[1].empty() || SetRexxVariable(a[1], holder) != 0))
        rc = kRcBadVariable;
    return Finish(fn, ret, rc, 0, "Exit");
}

} // namespace

extern "C" {

KQZWFAPI APIRET APIENTRY RXQHLDELETEITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLDELETEITEM";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() != 1)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a[0].size() != QHL_ID_LEN)
        return Finish(fn, ret, WF_RC_BAD_ITEM, 0, "Exit, invalid input ItemID [" + a[0] + "].");
    return Finish(fn, ret, QHLDELETEITEM(a[0].c_str()), 0, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLCHECKINITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    return CheckItem("RXQHLCHECKINITEM", QHLCHECKINITEM, argc, argv, ret);
}

KQZWFAPI APIRET APIENTRY RXQHLCHECKOUTITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    return CheckItem("RXQHLCHECKOUTITEM", QHLCHECKOUTITEM, argc, argv, ret);
}

KQZWFAPI APIRET APIENTRY RXQHLEXPORTDOCOBJ(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLEXPORTDOCOBJ";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() < 2)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a[0].size() != QHL_ID_LEN)
        return Finish(fn, ret, kRcNotDocument, 0, "Exit, argument 1 is not a legal DOCID.");
    const char *cc = a.size() > 2 ? a[2].c_str() : nullptr;
    return Finish(fn, ret, QHLEXPORTDOCOBJ(a[0].c_str(), a[1].c_str(), cc), 0, "Exit");
}

// (variable, file, content class [, index class [, name, value]...])
KQZWFAPI APIRET APIENTRY RXQHLIMPORTDOCOBJ(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLIMPORTDOCOBJ";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() <= 2 || (a.size() > 3 && a.size() % 2 != 0))
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a[0].empty())
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, argument 1 is not a valid REXX variable.");
    const std::vector<QHLATTRPAIR> list = Pairs(a, 4);
    if (list.size() > kMaxPairs)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    if (!ValidVariable(a[0]))
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name specified.");
    const char *cls = a.size() > 3 ? a[3].c_str() : nullptr;
    char id[QHL_ID_SIZE] = "";
    const uint32_t rc =
        QHLIMPORTDOCOBJ(a[1].c_str(), a[2].c_str(), cls, static_cast<uint16_t>(list.size()), list.data(), id);
    const uint32_t rc2 = rc == 0 ? SetFolderResult(a[0], id) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

// (item, index class [, name, value]...)
KQZWFAPI APIRET APIENTRY RXQHLCHANGEITEMINDEX(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLCHANGEITEMINDEX";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() < 2 || a.size() % 2 != 0)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    const std::vector<QHLATTRPAIR> list = Pairs(a, 2);
    if (list.size() > kMaxPairs)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    return Finish(fn, ret,
                  QHLCHANGEITEMINDEX(a[0].c_str(), a[1].c_str(), static_cast<uint16_t>(list.size()), list.data()), 0,
                  "Exit");
}

// (variable, item [, index class [, name, value]...])
KQZWFAPI APIRET APIENTRY RXQHLCOPYDOC(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLCOPYDOC";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() < 2 || a.size() == 4 || (a.size() > 4 && a.size() % 2 == 0))
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a[0].empty())
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, argument 1 is not a valid REXX variable.");
    const std::vector<QHLATTRPAIR> list = Pairs(a, 3);
    if (list.size() > kMaxPairs)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    if (!ValidVariable(a[0]))
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name specified.");
    const char *cls = a.size() > 2 ? a[2].c_str() : nullptr;
    char id[QHL_ID_SIZE] = "";
    const uint32_t rc = QHLCOPYDOC(a[1].c_str(), cls, static_cast<uint16_t>(list.size()), list.data(), id);
    const uint32_t rc2 = rc == 0 ? SetFolderResult(a[0], id) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

extern "C++" {
// A catalogue list of entries with two text fields, into STEM.i.<field>.
template <class Entry, size_t N>
ULONG TwoFieldList(const char *fn, ULONG argc, PRXSTRING argv, PRXSTRING ret, uint32_t (*entry)(uint16_t *, Entry *),
                   const char *f1, char (Entry::*m1)[N], const char *f2, size_t width2, char *(*field2)(Entry &))
{
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() > 1)
        return ArgCount(fn, a, ret);
    ULONG done = 0;
    if (!StemChecks(fn, a, ret, &done))
        return done;
    const std::string stem = StemName(a[0]);
    constexpr uint16_t kMax = static_cast<uint16_t>(kListBuffer / sizeof(Entry));
    std::vector<Entry> list(kMax);
    uint16_t n = kMax;
    const uint32_t rc = entry(&n, list.data());
    uint32_t rc2 = 0;
    if (HasEntries(rc, n))
        rc2 = SetStem(stem, n, [&](VariableSets &sets, const std::string &v, size_t i) {
            sets.Set(v + f1, Text(list[i].*m1, N - 1));
            sets.Set(v + f2, Text(field2(list[i]), width2 - 1));
        });
    return Finish(fn, ret, rc, rc2, "Exit");
}
} // extern "C++"

KQZWFAPI APIRET APIENTRY RXQHLLISTWORKBASKETS(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    return TwoFieldList<QHLWORKBASKET>("RXQHLLISTWORKBASKETS", argc, argv, ret, QHLLISTWORKBASKETS, ".ITEMID",
                                       &QHLWORKBASKET::szItemId, ".WBNAME", sizeof QHLWORKBASKET::szName,
                                       [](QHLWORKBASKET &e) { return e.szName; });
}

KQZWFAPI APIRET APIENTRY RXQHLLISTCONTCLASSES(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    return TwoFieldList<LISTCCINFODATA>("RXQHLLISTCONTCLASSES", argc, argv, ret, QHLLISTCONTCLASSES, ".NAME",
                                        &LISTCCINFODATA::szName, ".DESC", sizeof LISTCCINFODATA::szDesc,
                                        [](LISTCCINFODATA &e) { return e.szDesc; });
}

KQZWFAPI APIRET APIENTRY RXQHLLISTINDEXCLASSES(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTINDEXCLASSES";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() > 1)
        return ArgCount(fn, a, ret);
    ULONG done = 0;
    if (!StemChecks(fn, a, ret, &done))
        return done;
    const std::string stem = StemName(a[0]);
    std::vector<char> buffer(kListBuffer, 0);
    uint32_t n = static_cast<uint32_t>(buffer.size());
    const uint32_t rc = QHLLISTINDEXCLASSES(&n, buffer.data());
    std::vector<std::string> names;
    for (size_t at = 0; names.size() < n && at < buffer.size(); at += names.back().size() + 1)
        names.push_back(Text(buffer.data() + at, buffer.size() - at));
    uint32_t rc2 = 0;
    if (HasEntries(rc, names.size()))
        rc2 = SetStem(stem, names.size(),
                      [&](VariableSets &sets, const std::string &v, size_t i) { sets.Set(v, names[i]); });
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLLISTINDEXCLASSATTR(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTINDEXCLASSATTR";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() != 2)
        return ArgCount(fn, a, ret);
    ULONG done = 0;
    if (!StemChecks(fn, a, ret, &done))
        return done;
    const std::string stem = StemName(a[0]);
    std::vector<LISTICATTRDATA> list(QHL_MAX_CLASSATTRS);
    uint16_t n = QHL_MAX_CLASSATTRS;
    const uint32_t rc = QHLLISTINDEXCLASSATTR(a[1].c_str(), &n, list.data());
    auto stringType = [](uint32_t t) {
        switch (t) {
        case 0:
        case 16: return "No_Restrictions";
        case 1: return "Alpha";
        case 2: return "AlphaNum";
        case 4: return "AlphaNum_Ext";
        case 8: return "Numeric";
        default: return "Not_A_String";
        }
    };
    auto attrType = [](uint16_t t) {
        static const char *const names[] = {"Undefined",    "Variable_String", "Fixed_String", "Short_Integer",
                                            "Long_Integer", "Undefined",       "Decimal",      "Date",
                                            "Time",         "Time_Stamp"};
        return t < std::size(names) ? names[t] : "Undefined";
    };
    uint32_t rc2 = 0;
    if (HasEntries(rc, n))
        rc2 = SetStem(stem, n, [&](VariableSets &sets, const std::string &v, size_t i) {
            const LISTICATTRDATA &e = list[i];
            const std::pair<const char *, std::string> fields[] = {
                {".ATTRNAME", Text(e.szAttrName, sizeof e.szAttrName - 1)},
                {".REQFLAG", e.fRequired ? "Required" : "Not_Required"},
                {".KEYFIELD", e.fKeyField ? "Key_Field" : "Not_Key_Field"},
                {".KEYUNIQUE", e.fKeyUnique ? "Key_Unique" : "Not_Key_Unique"},
                {".MINVAL", std::to_string(e.lMin)},
                {".MAXVAL", std::to_string(e.lMax)},
                {".STRINGTYPE", stringType(e.ulStringType)},
                {".ATTRTYPE", attrType(e.usAttrType)},
            };
            for (const auto &[suffix, value] : fields)
                sets.Set(v + suffix, value);
        });
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLLISTFOLDERITEMS(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTFOLDERITEMS";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    ULONG done = 0;
    if (!StemAndIdChecks(fn, a, false, ret, WF_RC_BAD_FOLDER, "FolderID", &done))
        return done;
    const std::string stem = StemName(a[0]);
    std::string classes;
    for (size_t i = 2; i < a.size(); ++i) {
        if (a[i].empty() || a[i].size() > QHL_CLASSNAME_MAX)
            return Finish(fn, ret, kRcBadClass, static_cast<uint32_t>(i),
                          "Exit, illegal IndexClass [" + a[i] + "] specified.");
        Log(fn, 0, 0, "IndexClass [" + a[i] + "] specified.");
        classes += a[i];
        classes.push_back('\0');
    }
    const size_t nClasses = a.size() - 2;
    if (nClasses > QHL_MAX_CLASSFILTER)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(nClasses), "Exit, too many IndexClasses specified.");
    std::vector<LFOLDERTOCDATA> list(QHL_MAX_FOLDERITEMS);
    uint16_t n = QHL_MAX_FOLDERITEMS;
    const uint32_t rc =
        QHLLISTFOLDERITEMS(a[1].c_str(), static_cast<uint16_t>(nClasses), classes.data(), &n, list.data());
    uint32_t rc2 = 0;
    if (HasEntries(rc, n))
        rc2 = SetStem(stem, n, [&](VariableSets &sets, const std::string &v, size_t i) {
            const std::string id = Text(list[i].szItemId, QHL_ID_LEN);
            sets.Set(v, id);
            sets.Set(v + ".ITEMID", id);
            sets.Set(v + ".TYPE", TypeName(list[i].sItemType));
            sets.Set(v + ".IXCLASS", Text(list[i].szIndexClass, sizeof list[i].szIndexClass - 1));
        });
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLLISTITEMINFO(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTITEMINFO";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    ULONG done = 0;
    if (!StemAndIdChecks(fn, a, false, ret, WF_RC_BAD_ITEM, "ItemID", &done))
        return done;
    const std::string stem = StemName(a[0]);
    void *pb = nullptr;
    uint32_t rc = QHLLISTITEMINFO(a[1].c_str(), &pb);
    if (rc != 0)
        return Finish(fn, ret, rc, 0, "Exit");
    VariableSets sets;
    SetItemInfo(
        sets, stem, pb, static_cast<const QHLITEMINFO *>(pb), [](const std::string &i) { return ".AttrName." + i; },
        [](const std::string &i) { return ".AttrValue." + i; });
    const uint32_t rc2 = sets.Apply();
    rc = QHLFREEITEMINFO(pb);
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLLISTFOLDERITEMSATTR(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTFOLDERITEMSATTR";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    ULONG done = 0;
    if (!StemAndIdChecks(fn, a, false, ret, WF_RC_BAD_FOLDER, "ItemID", &done))
        return done;
    const std::string stem = StemName(a[0]);
    void *pb = nullptr;
    uint32_t rc = QHLLISTFOLDERITEMSATTR(a[1].c_str(), &pb);
    if (rc != 0)
        return Finish(fn, ret, rc, 0, "Exit");
    const auto *base = static_cast<const char *>(pb);
    uint16_t n = 0;
    std::memcpy(&n, base, sizeof n);
    VariableSets sets;
    sets.Set(stem + ".0", std::to_string(n));
    constexpr size_t kCountField = 2;
    for (size_t i = 0; i < n; ++i)
        SetItemInfo(
            sets, stem + "." + std::to_string(i + 1), pb,
            reinterpret_cast<const QHLITEMINFO *>(base + kCountField + i * sizeof(QHLITEMINFO)),
            [](const std::string &j) { return ".AttrList." + j + ".AttrName"; },
            [](const std::string &j) { return ".AttrList." + j + ".AttrValue"; });
    const uint32_t rc2 = sets.Apply();
    rc = QHLFREEITEMINFO(pb);
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLLISTITEMCC(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTITEMCC";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    ULONG done = 0;
    if (!StemAndIdChecks(fn, a, false, ret, WF_RC_BAD_ITEM, "ItemID", &done))
        return done;
    const std::string stem = StemName(a[0]);
    char cc[QHL_ID_SIZE] = "";
    const uint32_t rc = QHLLISTITEMCC(a[1].c_str(), cc);
    uint32_t rc2 = 0;
    if (rc == 0) {
        rc2 = SetRexxVariable(stem, cc);
        if (uint32_t x = SetStem(stem, 1, [&](VariableSets &sets, const std::string &v, size_t) { sets.Set(v, cc); }))
            rc2 = x;
    }
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLLISTFOLDERXREFITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTFOLDERXREFITEM";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    ULONG done = 0;
    if (!StemAndIdChecks(fn, a, true, ret, WF_RC_BAD_ITEM, "ItemID", &done))
        return done;
    const std::string stem = StemName(a[0]);
    std::vector<ITEMID> ids = IdBuffer();
    uint16_t n = QHL_MAX_ITEMIDS;
    const uint32_t rc = QHLLISTFOLDERXREFITEM(a[1].c_str(), &n, ids.data());
    const uint32_t rc2 = HasEntries(rc, n) ? SetIds(stem, ids, n) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLLISTWBITEMS(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLISTWBITEMS";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() != 2)
        return ArgCount(fn, a, ret);
    if (a[1].empty())
        return Finish(fn, ret, kRcBadBasket, 0, "Exit, invalid Work Basket [].");
    if (a[1].size() > QHL_WBNAME_MAX)
        return Finish(fn, ret, kRcBadBasket, 0, "Exit, invalid Work Basket [" + a[1] + "].");
    ULONG done = 0;
    if (!StemChecks(fn, a, ret, &done))
        return done;
    const std::string stem = StemName(a[0]);
    std::vector<ITEMID> ids = IdBuffer();
    uint16_t n = QHL_MAX_ITEMIDS;
    const uint32_t rc = QHLLISTWBITEMS(a[1].c_str(), &n, ids.data());
    const uint32_t rc2 = HasEntries(rc, n) ? SetIds(stem, ids, n) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLSEARCHITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLSEARCHITEM";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() < 2 || a.size() % 2 != 0)
        return ArgCount(fn, a, ret);
    if (a[0].empty())
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, argument 1 is not a valid REXX variable.");
    const size_t pairs = (a.size() - 2) / 2;
    if (pairs > kMaxPairs)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    const std::string stem = StemName(a[0]);
    if (!ResetStem(stem))
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name specified.");
    std::vector<QHLATTRPAIR> list;
    for (size_t i = 0; i < pairs; ++i)
        list.push_back({a[2 + 2 * i].c_str(), a[3 + 2 * i].c_str()});
    std::vector<ITEMID> ids = IdBuffer();
    uint16_t n = QHL_MAX_ITEMIDS;
    const uint32_t rc = QHLSEARCHITEM(a[1].c_str(), static_cast<uint16_t>(pairs), list.data(), &n, ids.data());
    const uint32_t rc2 = HasEntries(rc, n) ? SetIds(stem, ids, n) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLSEARCHADV(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLSEARCHADV";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    constexpr size_t kFixed = 7, kFolderArg = 7;
    if (a.size() < kFixed)
        return ArgCount(fn, a, ret);
    if (a[0].empty())
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, argument 1 is not a valid REXX variable.");
    const std::string stem = StemName(a[0]);
    if (!ResetStem(stem))
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name specified.");
    std::vector<ITEMID> ids = IdBuffer();
    uint16_t n = QHL_MAX_ITEMIDS;
    const uint32_t rc = QHLSEARCHADV(a[1].c_str(), a[2].c_str(), Number(a[3]), Number(a[4]), Number(a[5]), Number(a[6]),
                                     a.size() > kFolderArg ? a[kFolderArg].c_str() : "", &n, ids.data());
    const uint32_t rc2 = HasEntries(rc, n) ? SetIds(stem, ids, n) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

} // extern "C"

#ifdef KQZWF_WINDOWS
namespace {

constexpr uint32_t kRcBadUpdate = 932;

// A display view's position word: the argument when given and not empty,
// else the INI's key, else the default.
uint32_t PositionWord(const std::vector<std::string> &a, size_t i, const char *key, uint32_t dflt)
{
    if (i < a.size() && !a[i].empty())
        return static_cast<uint32_t>(std::strtoul(a[i].c_str(), nullptr, 10));
    const char *v = nullptr;
    if (SEARCHINI(key, &v) == 0 && v && *v)
        return static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    return dflt;
}

} // namespace

extern "C" {

// (item id [, x [, y [, width [, height]]]])
KQZWFAPI APIRET APIENTRY RXQHLDISPLAYDOCVIEW(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLDISPLAYDOCVIEW";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() > 5)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    if (a.empty() || a[0].size() > QHL_ID_LEN)
        return Finish(fn, ret, kRcNotDocument, 0, "Exit, argument 1 is not a valid DOCID.");
    const QHLDSPPOS pos{QHL_DSPPOS_SIZE,
                        QHL_DSPPOS_KIND,
                        PositionWord(a, 1, "DspDocXOrg", 0),
                        QHL_DSPPOS_UNIT,
                        PositionWord(a, 2, "DspDocYOrg", 0),
                        QHL_DSPPOS_UNIT,
                        PositionWord(a, 3, "DspDocXVal", QHL_DSP_DEFAULT_CX),
                        QHL_DSPPOS_UNIT,
                        PositionWord(a, 4, "DspDocYVal", QHL_DSP_DEFAULT_CY),
                        QHL_DSPPOS_UNIT};
    return Finish(fn, ret, QHLDISPLAYDOCVIEW(a[0].c_str(), &pos), 0, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLCLOSEDOCVIEWS(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret)
{
    Return(ret, QHLCLOSEDOCVIEWS());
    return 0;
}

// (item id, update [, view [, note [, index]]]): the controls by their
// words, in any case.
KQZWFAPI APIRET APIENTRY RXQHLDISPLAYQMITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLDISPLAYQMITEM";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.size() < 2)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a.size() > 5)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    uint32_t code = 0;
    std::string text;
    if (a[0].size() != QHL_ID_LEN) {
        code = WF_RC_BAD_ITEM;
        text = "Exit, argument 1 is not a valid ITEMID.";
    } else if (a[1].size() != 1 && (a[1].empty() || !std::strchr("YyNn", a[1][0]))) {
        code = kRcBadUpdate;
        text = "Exit, argument 2 [" + a[1] + "] is not a valid UPDATE flag [Y/N].";
    }
    const bool update = !a[1].empty() && (a[1][0] == 'Y' || a[1][0] == 'y');
    static const char *const kWords[] = {"USECURRENT", "DISPLAY", "HIDE", "DISALLOW"};
    static const char *const kTexts[] = {"Exit, Invalid View Control specified: [",
                                         "Exit, Invalid Note Control specified: [",
                                         "Exit, Invalid Index Control specified: ["};
    uint16_t controls[3] = {QHL_CTL_DISPLAY, QHL_CTL_DISPLAY, QHL_CTL_DISPLAY};
    for (size_t k = 0; k < 3; ++k) {
        if (a.size() <= k + 2 || a[k + 2].empty())
            continue;
        std::string word = a[k + 2];
        for (char &c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        bool found = false;
        for (uint16_t v = 0; v < std::size(kWords); ++v)
            if (word == kWords[v]) {
                controls[k] = v;
                found = true;
            }
        if (!found) {
            code = kRcBadKeyword;
            text = kTexts[k] + a[k + 2] + "].";
        }
    }
    if (code)
        return Finish(fn, ret, code, 0, text);
    return Finish(fn, ret, QHLDISPLAYQMITEM(a[0].c_str(), update ? 1u : 0u, controls[0], controls[1], controls[2]), 0,
                  "Exit");
}

// (stem [, index class [, name, value]...]): the ids of the documents
// scanned go into stem.1 and on, their number into stem.0.
KQZWFAPI APIRET APIENTRY RXQHLSCANDOC(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLSCANDOC";
    const std::vector<std::string> a = Entered(fn, argc, argv);
    if (a.empty())
        return Finish(fn, ret, kRcArgCount, 0, "Exit, invalid number of args.");
    if (a[0].empty())
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, argument 1 is not a valid REXX variable.");
    if (a.size() >= 3 && a.size() % 2 != 0)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    if (a.size() > 2 && (a.size() - 2) / 2 > kMaxPairs)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    const std::string stem = StemName(a[0]);
    if (!ResetStem(stem))
        return Finish(fn, ret, kRcBadVariable, 0, "Exit, illegal REXX variable name specified.");
    const std::vector<QHLATTRPAIR> list = Pairs(a, 2);
    std::vector<ITEMID> ids = IdBuffer();
    uint16_t n = QHL_MAX_ITEMIDS;
    const uint32_t rc =
        QHLSCANDOC(a.size() > 1 ? a[1].c_str() : "", static_cast<uint16_t>(list.size()), list.data(), &n, ids.data());
    const uint32_t rc2 = HasEntries(rc, n) ? SetIds(stem, ids, n) : 0;
    return Finish(fn, ret, rc, rc2, "Exit");
}

} // extern "C"
#endif

namespace {

// The package's functions, registered in this order.
const char *const kFunctions[] = {
    // clang-format off
    "RXQHLLOADFUNCS",
    "RXQHLDROPFUNCS",
    "RXGETPROCESSID",
    "RXQHLADDFOLDERITEM",
    "RXQHLCREATEFOLDER",
    "RXQHLCREATEFOLDERADDITEM",
    "RXQHLGETQMUSERID",
    "RXQHLREMOVEFOLDERITEM",
    // Items, their files and their index.
    "RXQHLDELETEITEM",
    "RXQHLCHECKINITEM",
    "RXQHLCHECKOUTITEM",
    "RXQHLEXPORTDOCOBJ",
    "RXQHLIMPORTDOCOBJ",
    "RXQHLCHANGEITEMINDEX",
    "RXQHLCOPYDOC",
    "RXQHLADMINITEMNOTELOG",
    // Lists and searches.
    "RXQHLLISTCONTCLASSES",
    "RXQHLLISTFOLDERITEMS",
    "RXQHLLISTFOLDERITEMSATTR",
    "RXQHLLISTFOLDERXREFITEM",
    "RXQHLLISTINDEXCLASSATTR",
    "RXQHLLISTINDEXCLASSES",
    "RXQHLLISTITEMCC",
    "RXQHLLISTITEMINFO",
    "RXQHLLISTWBITEMS",
    "RXQHLLISTWORKBASKETS",
    "RXQHLSEARCHADV",
    "RXQHLSEARCHITEM",
#ifdef KQZWF_WINDOWS
    // The broker's windows.
    "RXQHLCLOSEDOCVIEWS",
    "RXQHLDISPLAYDOCVIEW",
    "RXQHLDISPLAYQMITEM",
    "RXQHLSCANDOC",
#endif
    // clang-format on
};

// This module's own file, which the interpreter loads for every function.
std::string ModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ModulePath), &info) && info.dli_fname)
        return info.dli_fname;
    return "KQZOWFRX";
}

} // namespace

extern "C" {

KQZWFAPI APIRET APIENTRY RXQHLLOADFUNCS(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLLOADFUNCS";
    Log(fn, 0, 0, "Registering Rexx QDQM functions.");
    const std::string module = ModulePath();
    uint32_t last = 0;
    for (const char *name : kFunctions) {
        APIRET rc = RexxRegisterFunctionDll(name, module.c_str(), name);
        if (rc == 0)
            continue;
        Log(fn, static_cast<uint32_t>(rc), 0, name, "RexxRegisterFunctionDll");
        // A function registered already is no failure.
        if (rc != RXFUNC_DEFINED)
            last = static_cast<uint32_t>(rc);
    }
    CLOSELOG();
    Return(ret, last);
    return 0;
}

KQZWFAPI APIRET APIENTRY RXQHLDROPFUNCS(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLDROPFUNCS";
    Log(fn, 0, 0, "Deregistering Rexx QDQM functions.");
    uint32_t last = 0;
    for (const char *name : kFunctions) {
        APIRET rc = RexxDeregisterFunction(name);
        if (rc == 0)
            continue;
        Log(fn, static_cast<uint32_t>(rc), 0, name, "RexxDeregisterFunctionDll");
        last = static_cast<uint32_t>(rc);
    }
    CLOSELOG();
    Return(ret, last);
    return 0;
}

} // extern "C"
