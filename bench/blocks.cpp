// Makes blocks with one block maker, for bench/instructions to count what
// that costs under qemu.
//
//   zel.blocks                 prints the makers this processor runs
//   zel.blocks --cells         prints the cells in a block
//   zel.blocks MAKER BLOCKS    makes the first block and BLOCKS more with
//                              MAKER, at the percentage 50

#define main generator_main
#include "../zel.generator.cpp"
#undef main

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--cells") == 0) {
        std::printf("%zu\n", blockwords);
        return 0;
    }
    for (const Maker &k : makers) {
        if (!k.supported())
            continue;
        if (argc < 3) {
            std::printf("%s\n", k.name);
        } else if (std::strcmp(k.name, argv[1]) == 0) {
            const std::uint32_t h = threshold(50);
            static char out[blockwords];
            std::uint32_t before[carried];
            seed(1, before);
            k.first(before, h, out);
            for (long b = std::atol(argv[2]); b > 0; b--)
                k.next(h, out);
            return out[0] == '1'; // so that the cells are made
        }
    }
    return 0;
}
