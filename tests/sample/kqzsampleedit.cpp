// kqzsampleedit: the sample library's text program, what a workstation
// would start to edit a text part: it adds a line to the file it is given
// and ends.
//
//   kqzsampleedit FILE
//
// Exit code 0 when the line was added, 1 when the file could not be
// written, 2 for a call without exactly one file.
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::FILE *f = std::fopen(argv[1], "ab");
    if (!f)
        return 1;
    const bool written = std::fputs("Checked by the site office.\n", f) >= 0;
    return std::fclose(f) == 0 && written ? 0 : 1;
}
