// kqzwfprep LIBRARY: readies a fresh library for the sample filing job,
// which files text: the content class "TEXT" is added when the library has
// none of that name. It logs on as KQZADMIN with the password read from
// standard input (never from the command line) and prints what it did.
#include "kqzapi.h"
#include "kqzfmadmin.h"
#include "kqzfmlogon.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kAdmin = "KQZADMIN";
constexpr const char *kTextClass = "TEXT";
constexpr const char *kTextDescription = "Plain text";
constexpr LONG kNoContentClasses = FM_RC_NO_CONTENT_CLASSES;

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

void Free(SIMSESSION *s, uintptr_t block)
{
    RCSTRUCT rc = Rc();
    if (block)
        ZarUdiFree(s, reinterpret_cast<void *>(block), &rc);
}

// Whether the library holds a content class of that exact name: 1, 0, or -1
// with the library's code in *code.
int HasContentClass(SIMSESSION *s, const char *name, LONG *code)
{
    RCSTRUCT rc = Rc();
    const LONG r = Qx3ListContentClasses(s, 0, nullptr, &rc);
    if (r == kNoContentClasses)
        return 0;
    if (r != 0) {
        *code = r;
        return -1;
    }
    const auto *list = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
    int found = 0;
    for (ULONG i = 0; list && i < rc.ulParam2 && !found; ++i)
        found = std::strcmp(list[i].szCCName, name) == 0;
    Free(s, rc.ulParam1);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kqzwfprep LIBRARY < password\n");
        return 2;
    }
    char pw[64] = {};
    if (!std::fgets(pw, sizeof pw, stdin)) {
        std::fprintf(stderr, "kqzwfprep: no password on standard input\n");
        return 2;
    }
    pw[std::strcspn(pw, "\r\n")] = '\0';
    RCSTRUCT rc = Rc();
    const LONG lr = ZarUdiLogon(argv[1], nullptr, kAdmin, pw, nullptr, nullptr, nullptr, 0, nullptr, &rc);
    sodium_memzero(pw, sizeof pw);
    auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (lr != 0 || !s) {
        std::fprintf(stderr, "kqzwfprep: %s refused the logon of %s (%ld)\n", argv[1], kAdmin, static_cast<long>(lr));
        return 1;
    }
    Free(s, rc.ulParam2);
    LONG code = 0;
    int result = 0;
    const int has = HasContentClass(s, kTextClass, &code);
    if (has < 0) {
        std::fprintf(stderr, "kqzwfprep: the content classes of %s cannot be listed (%ld)\n", argv[1],
                     static_cast<long>(code));
        result = 1;
    } else if (has) {
        std::printf("kqzwfprep: %s holds the content class %s\n", argv[1], kTextClass);
    } else {
        CONTENTCLASSINFO cc{};
        cc.cbStruct = CONTENTCLASSINFO_STRUCT;
        std::snprintf(cc.szCCName, sizeof cc.szCCName, "%s", kTextClass);
        std::snprintf(cc.szCCDesc, sizeof cc.szCCDesc, "%s", kTextDescription);
        rc = Rc();
        if (const LONG r = Qx3AddContentClass(s, &cc, nullptr, &rc); r != 0) {
            std::fprintf(stderr, "kqzwfprep: the content class %s was not added (%ld)\n", kTextClass,
                         static_cast<long>(r));
            result = 1;
        } else
            std::printf("kqzwfprep: content class %s added to %s\n", kTextClass, argv[1]);
    }
    RCSTRUCT off = Rc();
    ZarUdiLogoff(s, nullptr, &off);
    return result;
}
