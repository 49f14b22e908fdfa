// A module for the kernel tests; built twice with different answers to tell
// which copy was loaded.
#ifndef KQZKT_MODULE_ANSWER
#define KQZKT_MODULE_ANSWER 42
#endif

extern "C" __attribute__((visibility("default"))) int KqzktModuleAnswer(void)
{
    return KQZKT_MODULE_ANSWER;
}
