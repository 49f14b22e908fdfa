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
#include <cstring>
#include <string>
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

// Ends a function: its exit record, the log closed, the code as its value.
ULONG Finish(const char *function, PRXSTRING ret, uint32_t rc, uint32_t rc2, const std::string &text)
{
    Log(function, rc, rc2, text);
    CLOSELOG();
    Return(ret, rc);
    return 0;
}

} // namespace

// Sets one variable by its symbolic name: 0, or 904 when the pool refused it.
static uint32_t SetRexxVariable(const std::string &name, const std::string &value)
{
    SHVBLOCK b{};
    b.shvnext = nullptr;
    b.shvname.strptr = const_cast<char *>(name.data());
    b.shvname.strlength = name.size();
    b.shvvalue.strptr = const_cast<char *>(value.data());
    b.shvvalue.strlength = value.size();
    b.shvcode = RXSHV_SYSET;
    RexxVariablePool(&b);
    if (b.shvret & kShvFailed) {
        Log("SetRexxVariable", kRcPool, b.shvret, "Return code flags in RC2.", "RexxVariablePool");
        return kRcPool;
    }
    return 0;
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
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
    if (a.size() < 2)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    uint32_t rc = QHLADDFOLDERITEM(a[0].c_str(), a[1].c_str());
    return Finish(fn, ret, rc, 0, "Exit");
}

KQZWFAPI APIRET APIENTRY RXQHLREMOVEFOLDERITEM(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLREMOVEFOLDERITEM";
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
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
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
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

} // namespace

extern "C" {

// (item, keyword, [variable], [file])
KQZWFAPI APIRET APIENTRY RXQHLADMINITEMNOTELOG(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING ret)
{
    const char *fn = "RXQHLADMINITEMNOTELOG";
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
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
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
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
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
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
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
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
    const std::vector<std::string> a = Args(argc, argv);
    Log(fn, 0, 0, EntryText(a));
    if (a.size() < 2 || a.size() % 2 != 0)
        return Finish(fn, ret, kRcArgCount, static_cast<uint32_t>(a.size()), "Exit, invalid number of args.");
    const std::vector<QHLATTRPAIR> list = Pairs(a, 2);
    if (list.size() > kMaxPairs)
        return Finish(fn, ret, kRcTooMany, static_cast<uint32_t>(a.size()), "Exit, too many args.");
    return Finish(fn, ret,
                  QHLCHANGEITEMINDEX(a[0].c_str(), a[1].c_str(), static_cast<uint16_t>(list.size()), list.data()), 0,
                  "Exit");
}

} // extern "C"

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
    "RXQHLADMINITEMNOTELOG",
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
