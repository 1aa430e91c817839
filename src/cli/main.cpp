#include "Cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Output is the same bytes on every system: a stored description comes out exactly, and
    // a line ends in a line feed only. Input (describe --set-file -) is read as it is sent.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    return pelidor::cli::Run(argc, argv);
}
