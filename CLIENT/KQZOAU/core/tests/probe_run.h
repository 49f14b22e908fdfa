// Runs the probe program under the test's fresh root with the trace and
// memory settings a case gives, the others removed.
#ifndef KQZAU_PROBE_RUN_H
#define KQZAU_PROBE_RUN_H

#include <map>
#include <string>
#include <vector>

#include "fixture.h"

struct ProbeResult {
    int status; // exit status, or 128 + the signal that ended it
    std::string out;
};

class ProbeTest : public FreshRoot {
protected:
    ProbeResult Probe(const std::map<std::string, std::string> &env, const std::vector<std::string> &args);
    std::string LogFile(const char *name) const { return root + "/LOG/" + name; }
    static std::vector<std::string> Lines(const std::string &text);
};

#endif
