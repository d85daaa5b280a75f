#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("Velmarune %s - an emulator of the Oric family of computers\n", VM_VERSION);
            return 0;
        }
    }
    std::printf("Velmarune %s - an emulator of the Oric family of computers\n", VM_VERSION);
    return 0;
}
