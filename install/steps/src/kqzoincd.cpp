/*
 * KQZOINCD: a step that ends at once with the full code -512 (a shell sees
 * a failure); what starts it reads the code whole through the kernel layer,
 * which the program is linked with for that alone.
 */
namespace {
constexpr int kExitCode = -512;
} // namespace

int main()
{
    return kExitCode;
}
