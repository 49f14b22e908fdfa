// References: the 32-bit words of element handles and sessions that stand
// for addresses of this process (kqzlm.h). A reference made "owned" frees
// its block with free() when it is dropped.
#ifndef KQZLM_REF_H
#define KQZLM_REF_H

#include <cstdint>

namespace kqz::lm::ref {

uint32_t Add(void *p, bool owned);
void *Get(uint32_t ref);
void Drop(uint32_t ref);

// Element handles this library allocated (LstLCFreeElement frees only those).
void Track(const void *element);
bool Untrack(const void *element);
bool Tracked(const void *element);

} // namespace kqz::lm::ref

#endif
