// File helpers of the common services: a whole buffer to or from a file, for
// callers that park data in temporary files (the library client's element
// parts among them).

#include "kqzcmn.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

File Open(const char *name, const char *mode)
{
    return File(std::fopen(name, mode), std::fclose);
}

} // namespace

extern "C" {

APIRET CmnRetrieveFileData(const char *pszFile, ULONG cbLength, void **ppBuffer)
{
    if (!pszFile || !ppBuffer)
        return ERROR_INVALID_PARAMETER;
    File file = Open(pszFile, "rb");
    if (!file)
        return CMN_FILE_NOT_OPENED;
    if (cbLength == 0)
        return 0;
    // The buffer goes to the caller, who frees it with free(): a C heap block.
    std::unique_ptr<void, void (*)(void *)> allocated(nullptr, std::free);
    void *buffer = *ppBuffer;
    if (!buffer) {
        allocated.reset(std::calloc(1, cbLength));
        if (!allocated)
            return CMN_FILE_NO_MEMORY;
        buffer = allocated.get();
    }
    std::fread(buffer, 1, cbLength, file.get());
    if (std::ferror(file.get())) // a folder opens but does not read
        return CMN_FILE_NOT_OPENED;
    if (allocated)
        *ppBuffer = allocated.release();
    return 0;
}

APIRET CmnSaveFileData(const char *pszFile, ULONG ulKind, ULONG cbLength, const void *pBuffer)
{
    if (!pszFile || (!pBuffer && cbLength) || (ulKind != CMN_FILE_WRITE && ulKind != CMN_FILE_APPEND))
        return ERROR_INVALID_PARAMETER;
    FILE *file = std::fopen(pszFile, ulKind == CMN_FILE_WRITE ? "wb" : "ab");
    if (!file)
        return CMN_FILE_NOT_OPENED;
    size_t written = cbLength ? std::fwrite(pBuffer, 1, cbLength, file) : 0;
    // Buffered bytes reach the file only when it is closed, so a full disk
    // may show only there.
    int closed = std::fclose(file);
    return written == cbLength && closed == 0 ? 0 : CMN_FILE_SHORT_WRITE;
}

} // extern "C"
