/*
 * Stand-ins for the client base's start-up, trace, message and allocator
 * routines, weak so that the base's own definitions replace them, and the
 * ways of the window routines to the resource module, the configuration
 * module and the kernel layer's module-file check.
 */
#include "uicore.h"

#include "kqzoar.h"
#include "kqzprb.h"

#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kTextMax = 255;
constexpr unsigned kInsertsMax = 9;

// Fills the inserts %1 to %9 of a text; other characters stay as they are.
std::string Fill(const std::string &text, const char *const *ins, unsigned n)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            unsigned k = static_cast<unsigned>(text[i + 1] - '1');
            if (k < n)
                out += ins[k];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out.substr(0, kTextMax);
}

unsigned Collect(va_list ap, const char **ins)
{
    unsigned n = 0;
    while (n < kInsertsMax) {
        const char *p = va_arg(ap, const char *);
        if (!p)
            break;
        ins[n++] = p;
    }
    return n;
}

std::string LoadString(ULONG id, bool *found)
{
    char buf[256] = {};
    HMODULE hmod = kqz::au::ResourceModule();
    *found = hmod && WinLoadString(0, hmod, id, sizeof buf, buf) > 0;
    return buf;
}

} // namespace

extern "C" {

KQZAPI __attribute__((weak)) LONG lDATrace = 0;

KQZAPI __attribute__((weak)) ULONG XDATrace(SHORT, const char *)
{
    return 0;
}

KQZAPI __attribute__((weak)) ULONG DALogError(const char *pszSource, USHORT usLine, ULONG ulMsgNo, ULONG ulRc,
                                              ULONG ulStringId, ...)
{
    const char *ins[kInsertsMax];
    va_list ap;
    va_start(ap, ulStringId);
    unsigned n = Collect(ap, ins);
    va_end(ap);
    bool found;
    std::string text = LoadString(ulStringId, &found);
    text = found ? Fill(text, ins, n) : "error string id = " + std::to_string(ulStringId);
    (void)UtlPrbMsg(ulMsgNo, PRB_SEV_ERROR, nullptr, pszSource, usLine, ulRc, text.c_str());
    return 1;
}

KQZAPI __attribute__((weak)) void *XPlixAlloc(ULONG cb, void *, const char *, ULONG)
{
    return cb ? std::calloc(1, cb) : nullptr;
}

KQZAPI __attribute__((weak)) void XPlixFree(void *p, void *, const char *, ULONG)
{
    std::free(p);
}

KQZAPI __attribute__((weak)) void MemAllocError(void)
{
    DALogError("..\\SRC\\auomem.c", __LINE__, 5001, 0, 20802, nullptr);
}

KQZAPI __attribute__((weak)) ULONG GetMessage(ULONG ulStringId, char *pszDest, ULONG ulReserved, ...)
{
    const char *ins[kInsertsMax];
    va_list ap;
    va_start(ap, ulReserved);
    unsigned n = Collect(ap, ins);
    va_end(ap);
    bool found;
    std::string text = LoadString(ulStringId, &found);
    if (!found)
        return 0;
    text = Fill(text, ins, n);
    std::memcpy(pszDest, text.c_str(), text.size() + 1);
    return 1;
}

KQZAPI __attribute__((weak)) USHORT MsgDisplayMessage(HWND hwndOwner, USHORT usCaptionId, const char *pszCaptionInsert,
                                                      ULONG ulMsgNo, ULONG flStyle, USHORT usHelpId, ...)
{
    if (!hwndOwner)
        return MBID_NO;
    const char *ins[kInsertsMax];
    va_list ap;
    va_start(ap, usHelpId);
    unsigned n = Collect(ap, ins);
    va_end(ap);
    char text[kTextMax + 1] = {};
    ULONG got = 0;
    (void)DosGetMessage(ins, n, text, kTextMax, ulMsgNo, "KQZOUTMS.MSG", &got);
    text[got < kTextMax ? got : kTextMax] = 0;
    bool found;
    std::string caption = usCaptionId ? LoadString(usCaptionId, &found) : std::string();
    const char *capIns[1] = {pszCaptionInsert ? pszCaptionInsert : " "};
    caption = Fill(caption, capIns, 1).substr(0, 79);
    ULONG r = WinMessageBox(HWND_DESKTOP, hwndOwner, text, caption.c_str(), usHelpId, flStyle | MB_MOVEABLE);
    if ((flStyle & 0xF) == MB_YESNO && r == MBID_CANCEL)
        return (flStyle & MB_DEFBUTTON2) ? MBID_NO : MBID_YES;
    return static_cast<USHORT>(r);
}

} // extern "C"

namespace kqz::au {

HMODULE ResourceModule()
{
    HMODULE h = 0;
    return GetResourceDLLHandle(&h) == NO_ERROR ? h : 0;
}

USHORT ReadSetting(SIMSESSION *session, USHORT group, USHORT item, void *key, void *buffer, LONG length, RCSTRUCT *rc)
{
    using GetVal = USHORT (*)(SIMSESSION *, USHORT, USHORT, void *, void *, void *, LONG, RCSTRUCT *);
    static std::once_flag once;
    static GetVal get = nullptr;
    std::call_once(once, [] {
        char fail[64];
        HMODULE h = 0;
        PFN p = nullptr;
        if (DosLoadModule(fail, sizeof fail, "KQZOAUCF", &h) == NO_ERROR &&
            DosQueryProcAddr(h, 0, "AuCnfGetVal", &p) == NO_ERROR)
            get = reinterpret_cast<GetVal>(reinterpret_cast<void *>(p));
    });
    if (!get)
        return 5418;
    return get(session, group, item, key, nullptr, buffer, length, rc);
}

void CopyText(char *dest, size_t size, const char *src)
{
    if (!dest || size == 0)
        return;
    size_t n = src ? std::strlen(src) : 0;
    if (n > size - 1) {
        n = size - 1;
        // Back over the continuation bytes of a character that does not fit whole.
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n)
        std::memcpy(dest, src, n);
    dest[n] = 0;
}

bool ModuleFileTrusted(const char *dir, const char *file)
{
    // The kernel layer's one check, given the file's path.
    const std::string path = std::string(dir) + "/" + file;
    return KqzModuleFileTrusted(dir, path.c_str()) != 0;
}

} // namespace kqz::au
