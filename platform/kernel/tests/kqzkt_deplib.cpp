// The library that the kernel tests' module kqzkt_module_user is linked with.
extern "C" __attribute__((visibility("default"))) int KqzktDepAnswer(void)
{
    return 7;
}
