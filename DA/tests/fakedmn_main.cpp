// The stand-in daemon as a program, for the tests that have the client
// interface start the daemon: it notes how many arguments it was given in
// its root's "fakedmn.args" and serves until its own terminate message.
#include "fakedmn.h"

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char **)
{
    const char *root = std::getenv("KQZROOT");
    if (root)
        std::ofstream(std::string(root) + "/fakedmn.args") << argc - 1 << "\n";
    kqz::dafake::FakeDaemon fake;
    if (!fake.Create())
        return 1;
    fake.Run();
    return 0;
}
