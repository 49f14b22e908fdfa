// A step program for the frame's tests, built on the frame as every step is:
//   kqzteststep MODULE [log NUMBER] [text TEXT] [exit CODE] [name]
//               [cmd RESULTFILE PROGRAM ARGS...] [wait RESULTFILE TICKMS DOTS PROGRAM ARGS...]
//               [run PROGRAM ARGS...]
// MODULE is the resource module to load ("-" for none). It prints one line,
// "mode interactive" or "mode unattended", then does what it is asked and
// ends with the frame's code, or with CallCmdFile's answer; "name" asks the
// database name in the frame's name dialog ("name NAME" or "cancelled"), "wait"
// runs the command in the waiting dialog ("outcome N").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kqzinstep.h"

int main(int argc, char **argv)
{
    namespace step = kqz::instep;
    if (argc < 2)
        return 99;
    step::StartOptions options;
    options.resourceModule = std::strcmp(argv[1], "-") == 0 ? nullptr : argv[1];
    options.nonInteractiveBuffer = 254;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame))
        return static_cast<int>(rc);
    std::printf("mode %s\n", frame.nonInteractive ? "unattended" : "interactive");
    std::fflush(stdout);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "log") == 0 && i + 1 < argc) {
            step::RecordMessage(static_cast<uint32_t>(std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "text") == 0 && i + 1 < argc) {
            INLogErrorMsg(argv[++i]);
        } else if (std::strcmp(argv[i], "exit") == 0 && i + 1 < argc) {
            return std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "name") == 0) {
            std::string name;
            if (step::AskDatabaseName(frame, step::NameDialog{}, name))
                std::printf("name %s\n", name.c_str());
            else
                std::printf("cancelled\n");
        } else if (std::strcmp(argv[i], "wait") == 0 && i + 4 < argc) {
            step::WaitingRun run;
            run.resultFile = argv[i + 1];
            run.tickMs = static_cast<uint32_t>(std::atoi(argv[i + 2]));
            run.maxDots = static_cast<uint32_t>(std::atoi(argv[i + 3]));
            run.command.assign(argv + i + 4, argv + argc);
            uint32_t rc = step::RunInteractiveEUI(frame, run);
            std::printf("outcome %d\n", static_cast<int>(run.outcome));
            return static_cast<int>(rc);
        } else if (std::strcmp(argv[i], "run") == 0 && i + 1 < argc) {
            step::RunProgram(std::vector<std::string>(argv + i + 1, argv + argc));
            return 0;
        } else if (std::strcmp(argv[i], "cmd") == 0 && i + 2 < argc) {
            const char *result = argv[i + 1];
            std::vector<std::string> cmd(argv + i + 2, argv + argc);
            return step::CallCmdFile(cmd, result);
        }
    }
    return 0;
}
