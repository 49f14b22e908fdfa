// A content-class program for the class exits' tests. It writes its
// arguments, one a line, to PGMARGS in the root, then acts on the words it
// was given: "wait" waits (at most 10 s) until the root holds GO, "append"
// adds a line to the file it was given (the argument that is a path),
// "replace" renames a new file over it, "link" puts a symbolic link to
// another file in its place.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *root = std::getenv("KQZROOT");
    if (!root)
        return 2;
    const std::string dir(root);
    std::string file;
    bool wait = false, append = false, replace = false, link = false;
    {
        std::ofstream args(dir + "/PGMARGS", std::ios::trunc);
        for (int k = 1; k < argc; ++k) {
            const std::string a(argv[k]);
            args << a << "\n";
            if (a == "wait")
                wait = true;
            else if (a == "append")
                append = true;
            else if (a == "replace")
                replace = true;
            else if (a == "link")
                link = true;
            else if (!a.empty() && a[0] == '/')
                file = a;
        }
    }
    if (wait)
        for (int k = 0; k < 1000 && access((dir + "/GO").c_str(), F_OK) != 0; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (append)
        std::ofstream(file, std::ios::app) << "edited\n";
    if (replace) {
        // As an editor saves: a new file renamed over the old one.
        const std::string fresh = file + ".new";
        std::ofstream(fresh) << "another file\n";
        rename(fresh.c_str(), file.c_str());
    }
    if (link) {
        // The file's name made to point elsewhere, at a file with other bytes.
        const std::string other = dir + "/ELSEWHERE";
        std::ofstream(other) << "not the part\n";
        unlink(file.c_str());
        if (symlink(other.c_str(), file.c_str()) != 0)
            return 3;
    }
    return 0;
}
