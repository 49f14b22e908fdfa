// A library with data words for the kernel tests, linked by the module test's
// program: the program writes one word directly (so the linker gives the
// program a copy of it), holds a word of its own under another of the
// library's names, and leaves a third alone.
#define KQZKT_DATA __attribute__((visibility("default")))

extern "C" {

KQZKT_DATA unsigned long KqzktDataWord = 5;
KQZKT_DATA unsigned long KqzktNamedWord = 6;
KQZKT_DATA unsigned long KqzktUntouchedWord = 7;

// The word as the library's own code sees it.
KQZKT_DATA unsigned long KqzktDataWordSeen(void)
{
    return KqzktDataWord;
}
}
