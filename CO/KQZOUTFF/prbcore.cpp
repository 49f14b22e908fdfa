// Building problem-report records and binding the alert exit and the tool.

#include "prbcore.h"

#include "kqz/timestamp.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace kqz::prb {
namespace {

// The prefix of the system's message numbers, as its message files show them.
constexpr const char *kMessagePrefix = "KQZ";

// How the bytes behind an insert pointer are read. The 16-bit kinds are separate because just two
// bytes are copied for them, where the other numeric kinds copy four.
enum class Kind { Text, Signed32, Unsigned32, Hex32, Signed16, Unsigned16 };

// Reads the printf conversions of an insert-type text, one per insert.
int ParseTypes(const char *types, Kind out[PRB_INSERTS])
{
    // Flags, width and precision are skipped, so only the length and the conversion letter choose
    // the kind: "%s at %-5hd" gives Text, then Signed16, and returns 2. Null types give 0 and
    // leave out as the caller set it.
    int n = 0;
    for (const char *p = types; p && *p && n < static_cast<int>(PRB_INSERTS); ++p) {
        if (*p != '%')
            continue;
        ++p;
        // The test of *p comes first because strchr also matches the terminating NUL, which would
        // carry the scan past the end of the text.
        while (*p && std::strchr("-+ #0123456789.", *p))
            ++p;
        bool half = false;
        while (*p == 'h' || *p == 'l') {
            // The last length letter decides, so "%hd" is 16 bits wide while "%ld" and "%d" are
            // both 32.
            half = *p == 'h';
            ++p;
        }
        switch (*p) {
        case 'd':
        case 'i': out[n++] = half ? Kind::Signed16 : Kind::Signed32; break;
        case 'u': out[n++] = half ? Kind::Unsigned16 : Kind::Unsigned32; break;
        case 'x':
        case 'X': out[n++] = Kind::Hex32; break;
        // A text ending inside a conversion has to return here: the loop's own ++p would otherwise
        // step over the NUL.
        case '\0': return n;
        default: out[n++] = Kind::Text; break;
        }
    }
    return n;
}

// Cuts src to fit and always terminates. cb must be at least 1, since cb - 1 is unsigned and would
// wrap at 0.
void Copy(char *dst, size_t cb, std::string_view src)
{
    size_t n = std::min(cb - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// p points at the value, numbers included; it is never the value itself. dst must hold
// PRB_INSERT_MAX bytes, and a null p gives an empty text.
void FormatInsert(char *dst, Kind kind, const void *p)
{
    if (!p) {
        dst[0] = '\0';
        return;
    }
    switch (kind) {
    case Kind::Text: {
        const char *s = static_cast<const char *>(p);
        // strnlen bounds the read as well as the copy, so a long text is not scanned beyond what
        // fits.
        Copy(dst, PRB_INSERT_MAX, std::string_view(s, strnlen(s, PRB_INSERT_MAX - 1)));
        return;
    }
    case Kind::Signed32: {
        int32_t v;
        // Copying the bytes out puts no alignment demand on the caller's pointer.
        std::memcpy(&v, p, sizeof v);
        std::snprintf(dst, PRB_INSERT_MAX, "%ld", static_cast<long>(v));
        return;
    }
    case Kind::Unsigned32: {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        std::snprintf(dst, PRB_INSERT_MAX, "%lu", static_cast<unsigned long>(v));
        return;
    }
    case Kind::Hex32: {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        std::snprintf(dst, PRB_INSERT_MAX, "%lX", static_cast<unsigned long>(v));
        return;
    }
    case Kind::Signed16: {
        int16_t v;
        std::memcpy(&v, p, sizeof v);
        std::snprintf(dst, PRB_INSERT_MAX, "%d", v);
        return;
    }
    case Kind::Unsigned16: {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        std::snprintf(dst, PRB_INSERT_MAX, "%u", v);
        return;
    }
    }
}

// Entries come back as the kernel's generic PFN; going through void(*)()
// says the signature is known.
template <class F>
F Entry(PFN p)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

} // namespace

// Drops the directories, with either slash, and the last extension: "src\\a.b.cpp" gives "a.b". A
// leading dot is kept, so ".rc" stays ".rc", and null gives an empty name.
std::string SourceBaseName(const char *source)
{
    if (!source)
        return {};
    std::string_view s = source;
    if (size_t cut = s.find_last_of("/\\"); cut != std::string_view::npos)
        s.remove_prefix(cut + 1);
    if (size_t dot = s.rfind('.'); dot != std::string_view::npos && dot > 0)
        s = s.substr(0, dot);
    return std::string(s);
}

void FillHead(PRBRECORD &rec, ULONG msgNumber, ULONG severity, std::string_view probeId, std::string_view component,
              const char *source, ULONG line, ULONG returnCode)
{
    // Clears the whole record, so this must run before FillInserts and FillText; whatever they
    // leave unset then reads as zero or empty.
    std::memset(&rec, 0, sizeof rec);
    rec.cbRecord = sizeof rec;
    rec.ulMsgNumber = msgNumber;
    rec.ulSeverity = severity;
    rec.ulLine = line;
    rec.ulReturnCode = returnCode;
    rec.pid = DosQueryPid();
    rec.tid = DosQueryTid();
    Copy(rec.szTime, sizeof rec.szTime, kqz::CurrentTimestamp());
    Copy(rec.szProbeId, sizeof rec.szProbeId, probeId);
    Copy(rec.szComponent, sizeof rec.szComponent, component.substr(0, PRB_COMPONENT_MAX));
    Copy(rec.szSource, sizeof rec.szSource, SourceBaseName(source));
    // The line is kept twice, as a number in ulLine and here padded to at least five digits: 42
    // becomes "00042".
    std::snprintf(rec.szLine, sizeof rec.szLine, "%05lu", static_cast<unsigned long>(line));
}

// Turns the caller's pointers into texts inside the record, so the record does not depend on them
// afterwards. With null types every insert is read as a NUL-terminated text, so a number passed by
// pointer needs its type listed.
void FillInserts(PRBRECORD &rec, const char *types, const void *const inserts[PRB_INSERTS])
{
    Kind kinds[PRB_INSERTS] = {Kind::Text, Kind::Text, Kind::Text, Kind::Text};
    int typed = ParseTypes(types, kinds);
    rec.cInserts = 0;
    for (unsigned i = 0; i < PRB_INSERTS; ++i) {
        // A number the table types as having fewer inserts still shows the
        // others, as texts.
        Kind k = static_cast<int>(i) < typed ? kinds[i] : Kind::Text;
        FormatInsert(rec.aszInsert[i], k, inserts[i]);
        // The count runs to the last non-null insert, gaps included: {a, null, c, null} gives 3,
        // with an empty second text.
        if (inserts[i])
            rec.cInserts = i + 1;
    }
}

// A preformatted text wins and the message file is not read. Otherwise the text is built from the
// number and insert texts already in rec, so FillHead and FillInserts must come first.
void FillText(PRBRECORD &rec, const char *preformatted, const char *msgFile)
{
    if (preformatted) {
        Copy(rec.szText, sizeof rec.szText, std::string_view(preformatted, strnlen(preformatted, PRB_TEXT_MAX - 1)));
        return;
    }
    const char *table[PRB_INSERTS];
    for (unsigned i = 0; i < PRB_INSERTS; ++i)
        table[i] = rec.aszInsert[i];
    ULONG cb = 0;
    // One byte is held back from the buffer for the NUL stored at the end.
    APIRET rc = DosGetMessage(table, PRB_INSERTS, rec.szText, sizeof rec.szText - 1, rec.ulMsgNumber, msgFile, &cb);
    if (rc != NO_ERROR) {
        // An empty explanation means the file was usable but lacks this number; the record then
        // gets the fixed PRB_NOFORMAT text.
        const std::string problem = MessageFileProblem(rec.ulMsgNumber, rc, msgFile);
        Copy(rec.szText, sizeof rec.szText, problem.empty() ? std::string_view(PRB_NOFORMAT) : problem);
        return;
    }
    // The message service ends a text with a line break; a record is one line.
    size_t n = std::min<size_t>(cb, sizeof rec.szText - 1);
    while (n > 0 && (rec.szText[n - 1] == '\n' || rec.szText[n - 1] == '\r'))
        --n;
    rec.szText[n] = '\0';
}

// Explains a failed message lookup in one sentence, or returns an empty string when the file
// itself is not at fault: on success, or when only the number is missing from it.
std::string MessageFileProblem(ULONG number, APIRET rc, const char *msgFile)
{
    if (rc == NO_ERROR || rc == ERROR_MR_MID_NOT_FOUND)
        return {};
    const std::string name = msgFile && *msgFile ? msgFile : "(none)";
    // The path the message service read: a name is looked up as it does.
    std::string path = name;
    char found[PATH_MAX];
    const bool named = msgFile && *msgFile && !std::strchr(msgFile, '/');
    // A bare name is replaced by the path found for it; if the search fails, the sentence shows
    // the name as given.
    if (named && KqzFindRootFile("", msgFile, found, sizeof found) == NO_ERROR)
        path = found;
    std::string why;
    struct stat st {};
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        if (named) {
            why = "is missing: it is neither in the root " + std::string(KqzRootDir());
            // The build root is named only when it differs from the root, so the same directory is
            // not listed twice.
            if (std::strcmp(KqzRootDir(), KqzBuildRootDir()) != 0)
                why += " nor in " + std::string(KqzBuildRootDir());
        } else {
            why = "is missing";
        }
        break;
    case ERROR_MR_INV_MSGF_FORMAT:
        why = stat(path.c_str(), &st) == 0 && st.st_size == 0 ? "is empty" : "is damaged: it is no message file";
        break;
    case ERROR_MR_UN_ACC_MSGF:
        why = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? "is not a regular file" : "cannot be read";
        break;
    default: why = "cannot be used (code " + std::to_string(rc) + ")"; break;
    }
    char head[32];
    // The number is padded to four digits, so 7 starts the sentence with "KQZ0007"; longer numbers
    // print in full.
    std::snprintf(head, sizeof head, "%s%04lu", kMessagePrefix, static_cast<unsigned long>(number));
    return std::string(head) + ": no text, because the message file " + path + " " + why + ".";
}

// Prefers the exit in the loadable module and falls back to the linked-in Qx3UtAlertExit when the
// module or its entry is absent, so binding cannot fail. The old handle is overwritten, so call
// Release before binding again.
void AlertExit::Bind()
{
    char fail[260] = {};
    HMODULE mod = 0;
    PFN fn = nullptr;
    if (DosLoadModule(fail, sizeof fail, PRB_EXIT_MODULE, &mod) == NO_ERROR) {
        if (DosQueryProcAddr(mod, 0, "Qx3UtAlertExit", &fn) == NO_ERROR) {
            module_ = mod;
            fn_ = Entry<PFNALERTEXIT>(fn);
            return;
        }
        DosFreeModule(mod);
    }
    // A zero handle marks the linked-in exit, telling Release there is no module to free.
    module_ = 0;
    fn_ = &Qx3UtAlertExit;
}

void AlertExit::Release()
{
    if (module_)
        DosFreeModule(module_);
    module_ = 0;
    fn_ = nullptr;
}

ULONG AlertExit::Call(const PRBRECORD &rec) const
{
    // Before Bind or after Release fn_ is null, and the report still reaches the linked-in exit.
    return fn_ ? fn_(&rec) : Qx3UtAlertExit(&rec);
}

// A missing tool counts as success and leaves the object unbound. Only a refusal by the tool's own
// open entry is returned as an error.
ULONG Tool::Bind(const char *component, const char *product)
{
    char fail[260] = {};
    HMODULE mod = 0;
    if (DosLoadModule(fail, sizeof fail, PRB_TOOL_MODULE, &mod) != NO_ERROR)
        return NO_ERROR;
    PFN e[4] = {};
    // The order matters: the entries are taken by index below as open, close, report and probe.
    const char *names[4] = {"prb1", "prb2", "prb3", "prb4"};
    for (int i = 0; i < 4; ++i) {
        if (DosQueryProcAddr(mod, 0, names[i], &e[i]) != NO_ERROR) {
            // Not a tool we can use: as good as none.
            DosFreeModule(mod);
            return NO_ERROR;
        }
    }
    auto open = Entry<PFNPRBOPEN>(e[0]);
    if (ULONG rc = open(component, product); rc != NO_ERROR) {
        DosFreeModule(mod);
        return rc;
    }
    // Members are set only once open has succeeded, so a non-zero module_ means there is an open
    // tool to close.
    module_ = mod;
    open_ = open;
    close_ = Entry<PFNPRBCLOSE>(e[1]);
    report_ = Entry<PFNPRBWRITE>(e[2]);
    probe_ = Entry<PFNPRBWRITE>(e[3]);
    return NO_ERROR;
}

void Tool::Release()
{
    if (!module_)
        return;
    // The close entry lives in the module, so it must be called before the module is freed. A
    // second Release returns above without calling it.
    close_();
    DosFreeModule(module_);
    module_ = 0;
    open_ = nullptr;
    close_ = nullptr;
    report_ = probe_ = nullptr;
}

ULONG Tool::Report(const PRBRECORD &rec) const
{
    // With no tool bound this also returns NO_ERROR, so the result does not tell whether a tool
    // received the record.
    return report_ ? report_(&rec) : NO_ERROR;
}

ULONG Tool::Probe(const PRBRECORD &rec) const
{
    return probe_ ? probe_(&rec) : NO_ERROR;
}

} // namespace kqz::prb
