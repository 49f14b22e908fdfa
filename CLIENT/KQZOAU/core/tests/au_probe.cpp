// A client program in miniature for the base's tests: the base starts when
// it loads, with the environment the test gave it, and the command line says
// what to trace, log, allocate or show before the program ends, normally or
// not. Results go to standard output, one per line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#include <kqz/win.h>
#include <kqzprb.h>

#include "kqzaumem.h"
#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"

namespace {

// Names of static storage, one per traced call, so the dump shows which it kept.
char g_names[2000][12];

void TraceCalls(int n)
{
    for (int i = 0; i < n && i < 2000; ++i) {
        std::snprintf(g_names[i], sizeof g_names[i], "call%04d", i + 1);
        XDATrace(static_cast<int16_t>(i % 3), g_names[i]);
    }
}

void Lines(int n, int length)
{
    static std::string texts[2000];
    for (int i = 0; i < n && i < 2000; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "line%04d", i + 1);
        texts[i] = head + std::string(static_cast<size_t>(length > 8 ? length - 8 : 0), 'x');
        XDATrace(DATRACE_TEXT, texts[i].c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string cmd = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (cmd == "mode") {
            std::printf("mode %08x\n", static_cast<unsigned>(lDATrace));
        } else if (cmd == "calls") {
            TraceCalls(next());
        } else if (cmd == "lines") {
            int n = next();
            Lines(n, next());
        } else if (cmd == "formats") {
            static const char name[] = "ProbeFunction";
            XDATrace(DATRACE_ENTER, name);
            XDATrace(DATRACE_EXIT, name);
            XDATrace(DATRACE_TEXT, "");
            XDATrace(DATRACE_TEXT, nullptr);
            // Two-byte characters from the start: a cut must fall between them.
            static std::string wide;
            for (int k = 0; k < 1000; ++k)
                wide += "\xC3\xA9";
            XDATrace(DATRACE_TEXT, wide.c_str());
        } else if (cmd == "stack-and-static") {
            // On the main thread and on another: each has a stack of its own.
            static const std::string onHeap = "heap-name";
            const auto both = [](const char *staticName, const char *stackText) {
                char onStack[32];
                std::snprintf(onStack, sizeof onStack, "%s", stackText);
                XDATrace(DATRACE_TEXT, staticName);
                XDATrace(DATRACE_TEXT, onStack);
            };
            both("static-name", "stack-name");
            XDATrace(DATRACE_TEXT, onHeap.c_str());
            std::thread([&] { both("thread-kept", "thread-gone"); }).join();
        } else if (cmd == "segv") {
            std::fflush(stdout);
            raise(SIGSEGV);
        } else if (cmd == "term") {
            std::fflush(stdout);
            kill(getpid(), SIGTERM);
            for (;;)
                pause();
        } else if (cmd == "prb") {
            static ULONG level = 0;
            std::printf("prb %u\n", static_cast<unsigned>(UtlPrbStrt("KQZOIMG", &level)));
        } else if (cmd == "logerror") {
            std::printf("log %u\n", static_cast<unsigned>(DALogError("..\\SRC\\auoprobe.c", 4242, 6506, 8136, 20828,
                                                                     "ZarUdiListClasses", "8136", nullptr)));
        } else if (cmd == "logmissing") {
            DALogError("auoprobe", 77, 6506, 1, 20999, nullptr);
        } else if (cmd == "allocs") {
            // Two allocations and one free, from a caller naming a folder.
            void *a = XPlixAlloc(10, nullptr, "..\\SRC\\auomem.c", 11);
            void *b = XPlixAlloc(20, nullptr, "client/auoprobe.cpp", 12);
            XPlixFree(a, nullptr, "..\\SRC\\auomem.c", 13);
            std::printf("zero %p\n", XPlixAlloc(0, nullptr, "probe", 14));
            XPlixFree(b, nullptr, "probe", 15);
        } else if (cmd == "hugealloc") {
            // More than the address space the process is allowed: every such allocation fails.
            struct rlimit as {};
            getrlimit(RLIMIT_AS, &as);
            as.rlim_cur = rlim_t{2} << 30;
            setrlimit(RLIMIT_AS, &as);
            const size_t huge = size_t{1} << 62;
            const uint32_t most = UINT32_MAX;
            void *p = nullptr;
            std::printf("xplix %p\n", XPlixAlloc(most, nullptr, "probe", 21));
            std::printf("allocmem %u\n", static_cast<unsigned>(AllocMem(most, &p)));
            std::printf("allocmem0 %u\n", static_cast<unsigned>(AllocMem(0, &p)));
            void *small = XPlixAlloc(8, nullptr, "probe", 22);
            std::printf("realloc %p\n", ReallocMem(8, huge, small, nullptr));
            XPlixFree(small, nullptr, "probe", 23);
        } else if (cmd == "fsize") {
            // A file size limit makes the next writes fail as a full disk would.
            int limit = next();
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl {};
            getrlimit(RLIMIT_FSIZE, &rl);
            rl.rlim_cur = limit > 0 ? static_cast<rlim_t>(limit) : rl.rlim_max;
            setrlimit(RLIMIT_FSIZE, &rl);
        } else if (cmd == "nls") {
            char date[16] = "", time[16] = "", datePattern[33], timePattern[33];
            NlsBuildDate(2001, 7, 4, date, sizeof date, nullptr);
            NlsBuildTime(19, 5, 9, time, sizeof time, nullptr);
            QueryDateFmt(datePattern);
            QueryTimeFmt(timePattern);
            char converted[24] = "";
            char *result = converted;
            uint16_t size = sizeof converted;
            ConvertToOim("1.234,5", 6, &result, &size);
            std::printf("date %s\ntime %s\ndate pattern %s\ntime pattern %s\ndecimal [%s]\n", date, time, datePattern,
                        timePattern, converted);
        } else if (cmd == "sleep") {
            sleep(static_cast<unsigned>(next()));
        } else if (cmd == "box-error") {
            unsigned answer = MsgDisplayError(HWND_DESKTOP, 0, nullptr, 2999, MB_OK, 4711, "a", "b", nullptr);
            std::printf("answer %u\n", answer);
        } else {
            std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
