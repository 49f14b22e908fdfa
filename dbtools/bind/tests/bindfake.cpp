// A stand-in bind program for the bind step's tests: it records how it was
// started (its arguments and its working folder) into started.txt there,
// waits KQZ_FAKE_SLEEP_MS, writes the result file KQZ_FAKE_RESULT with the
// text KQZ_FAKE_TEXT when the test names one, and ends with KQZ_FAKE_CODE.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    char cwd[4096] = "";
    if (!getcwd(cwd, sizeof cwd))
        return 99;
    if (FILE *f = std::fopen("started.txt", "w")) {
        for (int i = 1; i < argc; ++i)
            std::fprintf(f, "%s%s", i > 1 ? "|" : "", argv[i]);
        std::fprintf(f, "\n%s\n", cwd);
        std::fclose(f);
    }
    if (const char *ms = std::getenv("KQZ_FAKE_SLEEP_MS"))
        usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
    const char *result = std::getenv("KQZ_FAKE_RESULT");
    const char *text = std::getenv("KQZ_FAKE_TEXT");
    if (result && *result && text) {
        if (FILE *f = std::fopen(result, "w")) {
            std::fputs(text, f);
            std::fclose(f);
        }
    }
    const char *code = std::getenv("KQZ_FAKE_CODE");
    return code ? std::atoi(code) : 0;
}
