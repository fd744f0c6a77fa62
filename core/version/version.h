#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo {

// The executable's own version information. It is written into the built binary as the ELF
// section kVersionSection (a section the loader never maps, so it costs nothing at run time and
// survives `strip`) and read back from the executable's file when the About box needs it.
//
// Record layout, all integers little-endian:
//   "QVER"                          4 bytes, magic
//   u16 layout version (1), u16 0
//   u32 length of the fixed part:   0 (none) or 52
//   fixed part:                     13 x u32, the VS_FIXEDFILEINFO order (below)
//   u32 number of string tables, then each: str language/code page ("041103A4"),
//       u32 number of strings, then each: str key, str value
//   u32 number of translations, then each: u16 language, u16 code page
// where str is a u32 byte count followed by that many bytes (UTF-8). Bytes after the last
// translation are ignored, so the section may be padded.

inline constexpr std::string_view kVersionSection = ".quelmo_version";
inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFixedStrucVersion = 0x00010000;

struct FixedFileInfo {
    std::uint32_t signature = kFixedSignature;
    std::uint32_t strucVersion = kFixedStrucVersion;
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0;
    std::uint32_t fileFlags = 0;
    std::uint32_t fileOS = 0;
    std::uint32_t fileType = 0;
    std::uint32_t fileSubtype = 0;
    std::uint32_t fileDateMS = 0;
    std::uint32_t fileDateLS = 0;
    bool operator==(const FixedFileInfo&) const = default;
};

struct VersionString {
    std::string key;
    std::string value;
    bool operator==(const VersionString&) const = default;
};

struct StringTable {
    std::string languageCodePage; // e.g. "041103A4": language 0x0411, code page 932
    std::vector<VersionString> strings;
    bool operator==(const StringTable&) const = default;
};

struct Translation {
    std::uint16_t language = 0;
    std::uint16_t codePage = 0;
    bool operator==(const Translation&) const = default;
};

struct VersionInfo {
    std::optional<FixedFileInfo> fixed;
    std::vector<StringTable> stringTables;
    std::vector<Translation> translations;
    bool operator==(const VersionInfo&) const = default;
};

// Packs four 16-bit parts into the two 32-bit words of a fixed-part version.
constexpr std::uint32_t VersionWord(unsigned high, unsigned low) {
    return (static_cast<std::uint32_t>(high & 0xFFFF) << 16) | (low & 0xFFFF);
}

std::vector<unsigned char> SerializeVersionInfo(const VersionInfo& info);

// Nothing when the bytes are not a complete record. A fixed part whose signature is wrong counts
// as missing; the rest of the record is still read.
std::optional<VersionInfo> ParseVersionInfo(std::span<const unsigned char> bytes);

// The contents of the named section of an ELF file (32 or 64 bit, either byte order); nothing
// when the file cannot be read, is no ELF file, is damaged or has no such section.
std::optional<std::vector<unsigned char>> ReadElfSection(const std::string& path,
                                                         std::string_view sectionName);

// The version information of an executable file, as the build wrote it into kVersionSection.
std::optional<VersionInfo> ReadVersionInfo(const std::string& executablePath);

// The About box's extra text: "Quelmo", CR LF, "Ver" and " %d.%d.%d.%d" of the file version's
// four unsigned 16-bit parts. Empty without version information or without a fixed part.
std::string VersionText(const std::optional<VersionInfo>& info);

} // namespace quelmo
