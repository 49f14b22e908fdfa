// The tests' own profile calls of the scanning module, installed as DorvS in
// the test's root: profiles kept in memory, every call counted.
#ifndef KQZ_SMCM_FAKESCAN_H
#define KQZ_SMCM_FAKESCAN_H

#include <string>
#include <vector>

struct FakeScanState {
    std::vector<std::string> profiles;
    std::vector<std::string> calls;  // "create", "adjust NAME", "copy A B", "rename A B", "delete NAME"
    std::string created = "New one"; // the name a create gives
};

using PFNFAKESCANBIND = void (*)(FakeScanState *);

#endif
