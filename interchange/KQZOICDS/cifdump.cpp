// KQZOICDS: reads a whole interchange file with the reader and imports
// nothing, so that with WRITECIF set the reader's trace shows the file
// element by element. It asks for the file name on standard output and reads
// it from standard input.
//
// Exit status 0 when the whole file was read. A reader code (94xx) does not
// fit an exit status, so a failure prints the failed call's code and exits 1.
#include "cifcommon.h"
#include "kqzcif.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kNameChars = 127;

// The context and its tables are the caller's after the open, also when the
// open or a later call fails.
struct ContextFree {
    void operator()(CIFCONTEXT *ctx) const
    {
        RCSTRUCT rc{};
        if (ctx->hFile)
            Qx3CloseImportCIF(ctx, &rc);
        kqz::cif::FreeReaderContext(ctx);
    }
};
using Context = std::unique_ptr<CIFCONTEXT, ContextFree>;

int Failed(LONG code)
{
    std::fprintf(stderr, "KQZOICDS: the interchange file could not be read, code %ld\n", static_cast<long>(code));
    return EXIT_FAILURE;
}

} // namespace

int main()
{
    std::fputs("\nEnter the CIU File Name ===> ", stdout);
    std::fflush(stdout);
    char name[kNameChars + 1] = {};
    if (std::scanf("%127s", name) != 1)
        name[0] = '\0';

    RCSTRUCT rc{};
    LONG code = Qx3OpenImportCIF(name, &rc);
    Context ctx(reinterpret_cast<CIFCONTEXT *>(rc.ulParam1));
    if (code != 0)
        return Failed(code);

    rc = RCSTRUCT{};
    code = Qx3ReadImportHeader(ctx.get(), &rc);
    std::free(reinterpret_cast<CIFHEADERSTRUCT *>(rc.ulParam1));
    if (code != 0)
        return Failed(code);

    for (;;) {
        rc = RCSTRUCT{};
        code = Qx3ReadImportCIU(ctx.get(), &rc);
        if (code != 0)
            return Failed(code);
        if (!reinterpret_cast<const CIUSTRUCT *>(rc.ulParam1)->fMore)
            break;
    }

    rc = RCSTRUCT{};
    code = Qx3CloseImportCIF(ctx.get(), &rc);
    return code == 0 ? EXIT_SUCCESS : Failed(code);
}
