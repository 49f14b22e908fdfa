/*
 * KQZNETCF: the network configuration editor's program. No arguments are used.
 */
#include "kqznetcf.h"

int main()
{
    return kqz::netcf::CnfKQZNETCF();
}
