// A module for the kernel tests whose initialisation runs what the test
// program offers as KqzktWhileLoading: it runs while the loader holds its
// own lock, as a module's initialisation that loads modules of its own does.
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void WhileLoading()
{
    using Hook = void (*)();
    if (auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "KqzktWhileLoading")))
        hook();
}

} // namespace
