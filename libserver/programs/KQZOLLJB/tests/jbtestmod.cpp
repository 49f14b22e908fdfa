// A module with one entry, standing in for a generated module.
extern "C" __attribute__((visibility("default"))) int KqzJobberTestEntry()
{
    return 1;
}
