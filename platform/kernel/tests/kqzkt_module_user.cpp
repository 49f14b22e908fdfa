// A module for the kernel tests that is linked with a library of its own
// (kqzkt_deplib): the library's entries are not the module's.
extern "C" int KqzktDepAnswer(void);

extern "C" __attribute__((visibility("default"))) int KqzktUserAnswer(void)
{
    return KqzktDepAnswer() + 1;
}
