// Prints the type library's IDL to the file named on the command line; the build compiles it with widl.
#include <cstdio>
#include <fstream>

#include "typelib/idl_text.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skalor_idl_gen OUTPUT.idl\n");
        return 2;
    }
    // Binary, so that the Windows build's text is byte for byte the native one's.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << skalor::typelib::GenerateIdl();
    out.close();
    if (!out) {
        std::fprintf(stderr, "skalor_idl_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
