// Stands in for the registrar in tests: writes its arguments, one a line,
// into the pipe "args.fifo" beside itself.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string folder = argv[0];
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
    std::FILE* out = std::fopen((folder + "args.fifo").c_str(), "w");
    if (!out)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fclose(out);
    return 0;
}
