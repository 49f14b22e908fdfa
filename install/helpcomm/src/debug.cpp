/*
 * Trace lines for a debug viewer: a process outside the system that owns the
 * named queue below and shows each element's text. Nothing here may disturb
 * the help, so every failure is a result the callers ignore, and without a
 * viewer nothing is formatted or allocated at all.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "helpcomm.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"

namespace {

constexpr const char *kQueue = "\\QUEUES\\PRINTF32";
constexpr int kFormatMax = 250;
constexpr int kLineMax = 101;
constexpr int kSendAt = 100; // a line that passes this many characters goes at once
constexpr int kTabStop = 5;
// The request word of an element: a plain line, or one the text marked with a bell.
constexpr ULONG kPlainLine = 0, kMarkedLine = 1;
// Results beside the count of characters formatted.
constexpr int kNoQueue = -1, kNoBlock = -2, kNotGiven = -3, kNotWritten = -4, kNotFreed = -5;
constexpr int kFormatError = -1000;

// One thread's line as it is being written: blanks where nothing was written.
struct Line {
    int column = 0;
    int highest = -1;
    bool marked = false;
    char text[kLineMax + 1];
    Line() { memset(text, ' ', sizeof text); }
    void Clear()
    {
        column = 0;
        highest = -1;
        marked = false;
        memset(text, ' ', sizeof text);
    }
};

thread_local Line line;

int Send(HQUEUE hq, PID owner)
{
    ULONG size = static_cast<ULONG>(line.highest + 2); // the text and its end
    void *block = nullptr;
    if (DosAllocSharedMem(&block, nullptr, size, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE) != NO_ERROR) {
        line.Clear();
        return kNoBlock;
    }
    memcpy(block, line.text, size - 1);
    static_cast<char *>(block)[size - 1] = 0;
    bool marked = line.marked;
    line.Clear();
    bool ours = owner == static_cast<PID>(getpid());
    if (!ours && DosGiveSharedMem(block, owner, PAG_READ | PAG_WRITE) != NO_ERROR) {
        DosFreeMem(block);
        return kNotGiven;
    }
    if (DosWriteQueue(hq, marked ? kMarkedLine : kPlainLine, size, block, 0) != NO_ERROR) {
        DosFreeMem(block);
        return kNotWritten;
    }
    if (!ours && DosFreeMem(block) != NO_ERROR)
        return kNotFreed;
    return 0;
}

void Put(char c)
{
    if (line.column >= kLineMax)
        return;
    line.text[line.column] = c;
    if (line.column > line.highest)
        line.highest = line.column;
    ++line.column;
}

} // namespace

// Formats like printf (at most 250 characters) into this thread's line and sends each
// line the text ends to the debug viewer. Answers the characters formatted; 0 when no
// viewer runs; -1 when its queue cannot be opened otherwise; -2 to -5 when a line could
// not be allocated, given, written or released; a formatting error minus 1000.
extern "C" int DebugPrintf(const char *format, ...)
{
    PID owner = 0;
    HQUEUE hq = 0;
    APIRET rc = DosOpenQueue(&owner, &hq, kQueue);
    if (rc == ERROR_QUE_NAME_NOT_EXIST)
        return 0;
    if (rc != NO_ERROR)
        return kNoQueue;
    char text[kFormatMax + 1];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0) {
        DosCloseQueue(hq);
        return kFormatError + n;
    }
    int result = n < kFormatMax ? n : kFormatMax;
    for (const char *p = text; *p; ++p) {
        int sent = 0;
        switch (*p) {
        case '\a': line.marked = true; break;
        case '\b':
            if (line.column > 0)
                --line.column;
            break;
        case '\t': {
            int stop = (line.column / kTabStop + 1) * kTabStop;
            if (stop > kLineMax)
                stop = kLineMax;
            for (; line.column < stop; ++line.column)
                if (line.column > line.highest) {
                    line.text[line.column] = ' ';
                    line.highest = line.column;
                }
            break;
        }
        case '\n':
        case '\f': sent = Send(hq, owner); break;
        case '\v': break;
        case '\r': line.column = 0; break;
        default:
            Put(*p);
            if (line.highest + 1 > kSendAt)
                sent = Send(hq, owner);
            break;
        }
        if (sent < 0 && result >= 0)
            result = sent;
    }
    DosCloseQueue(hq);
    return result;
}
