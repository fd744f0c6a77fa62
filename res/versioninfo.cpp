// Build tool: writes the executable's version information record, which the build then puts
// into the program's ELF file as its own section. This file is the program's version resource:
// change the values here, not in the program.
#include "core/version/version.h"

#include <cstdio>
#include <fstream>

#ifndef QUELMO_VERSION_MAJOR
#error "the build passes the project's version"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    using namespace quelmo;

    FixedFileInfo fixed;
    fixed.fileVersionMS = VersionWord(QUELMO_VERSION_MAJOR, QUELMO_VERSION_MINOR);
    fixed.fileVersionLS = VersionWord(QUELMO_VERSION_PATCH, QUELMO_VERSION_TWEAK);
    fixed.productVersionMS = fixed.fileVersionMS;
    fixed.productVersionLS = fixed.fileVersionLS;
    fixed.fileFlagsMask = 0x3F;
    fixed.fileFlags = 0;
    fixed.fileOS = 4;   // 32-bit Windows, kept as the product has always declared it
    fixed.fileType = 1; // application
    fixed.fileSubtype = 0;

    VersionInfo info;
    info.fixed = fixed;
    info.stringTables.push_back(
        StringTable{"041103A4",
                    {
                        {"CompanyName", ""},
                        {"FileDescription", ""},
                        {"FileVersion", QUELMO_VERSION_STRING},
                        {"InternalName", ""},
                        {"LegalCopyright", ""},
                        {"LegalTrademarks", ""},
                        {"OriginalFilename", ""},
                        {"ProductName", ""},
                        {"ProductVersion", "1.0.0.0"},
                        {"Comments", "色指定してHTMLカラーを作成するツール"},
                    }});
    info.translations.push_back(Translation{0x0411, 932});

    const std::vector<unsigned char> bytes = SerializeVersionInfo(info);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
