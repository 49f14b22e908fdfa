// A server that the isolator starts from a START entry: its only argument is
// the server name it must register.
#include "li_testsrv.h"

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    return LtServeEcho(argv[1], 10000, true);
}
