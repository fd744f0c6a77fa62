/*
 * Converts version information between structs and a little-endian byte record, and fetches that
 * record from an ELF file on disk. ReadVersionInfo joins the two reading steps: ReadElfSection
 * finds a section by name and copies its bytes, then ParseVersionInfo decodes them.
 * SerializeVersionInfo writes the fields in the order in which the parser reads them, so a change
 * on one side needs the matching change on the other. A record or file that is cut short yields an
 * empty optional.
 */
#include "core/version/version.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace quelmo {

namespace {

constexpr std::array<unsigned char, 4> kMagic = {'Q', 'V', 'E', 'R'};
constexpr std::uint16_t kLayoutVersion = 1;
// Thirteen 32-bit words make 52 bytes. The parser accepts this length or 0, so a new field in
// FixedFileInfo changes the record format.
constexpr std::uint32_t kFixedLength = 13 * 4;

// Our section is a few hundred bytes; anything far larger is not ours and is not read into memory.
constexpr std::uint64_t kSectionLimit = 1u << 20;
// 1 MiB. A file with a larger section name table is given up before a buffer is allocated for it.
constexpr std::uint64_t kNameTableLimit = 1u << 20;

// Appends integers low byte first by shifting, so the bytes are the same on a host of either byte
// order.
class Writer {
public:
    void U16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    // The prefix counts bytes, not characters, and no terminator follows: "ab" becomes 02 00 00 00
    // 61 62.
    void Str(const std::string& s) {
        U32(static_cast<std::uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    std::vector<unsigned char> out;
};

// A cursor over borrowed bytes, which must outlive it. Each method checks the remaining room
// before it advances, so pos_ never passes the end and size() - pos_ cannot wrap. A failed Str or
// Count may already have consumed its length word, so callers stop at the first failure.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    bool U16(std::uint16_t& v) {
        if (bytes_.size() - pos_ < 2)
            return false;
        v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (bytes_.size() - pos_ < 4)
            return false;
        v = 0;
        // Goes from the highest byte down, so 34 00 00 00 reads as 0x34, which is 52.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
        pos_ += 4;
        return true;
    }
    bool Str(std::string& s) {
        std::uint32_t n = 0;
        if (!U32(n) || bytes_.size() - pos_ < n)
            return false;
        s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
    }
    // A count read from the data is believed only as far as the remaining bytes could hold it,
    // so a damaged count cannot make us reserve or loop for billions of entries.
    bool Count(std::uint32_t& n, std::size_t minBytesEach) {
        // With 20 bytes left and minBytesEach 8, counts up to 2 pass. Dividing the remainder
        // avoids the overflow that multiplying n could have with a 32-bit size_t.
        return U32(n) && n <= (bytes_.size() - pos_) / minBytesEach;
    }
    // Hands out a view into the source bytes, not a copy.
    bool Bytes(std::size_t n, std::span<const unsigned char>& out) {
        if (bytes_.size() - pos_ < n)
            return false;
        out = bytes_.subspan(pos_, n);
        pos_ += n;
        return true;
    }

private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
};

// This order is the order in the record. FixedFromWords uses the same indexes, so the two must
// change together.
std::array<std::uint32_t, 13> FixedWords(const FixedFileInfo& f) {
    return {f.signature,        f.strucVersion,     f.fileVersionMS, f.fileVersionLS,
            f.productVersionMS, f.productVersionLS, f.fileFlagsMask, f.fileFlags,
            f.fileOS,           f.fileType,         f.fileSubtype,   f.fileDateMS,
            f.fileDateLS};
}

FixedFileInfo FixedFromWords(const std::array<std::uint32_t, 13>& w) {
    FixedFileInfo f;
    f.signature = w[0];
    f.strucVersion = w[1];
    f.fileVersionMS = w[2];
    f.fileVersionLS = w[3];
    f.productVersionMS = w[4];
    f.productVersionLS = w[5];
    f.fileFlagsMask = w[6];
    f.fileFlags = w[7];
    f.fileOS = w[8];
    f.fileType = w[9];
    f.fileSubtype = w[10];
    f.fileDateMS = w[11];
    f.fileDateLS = w[12];
    return f;
}

// Random access to a file that may be short, damaged or not an ELF file at all.
class File {
public:
    // Takes the size once by seeking to the end. An end that is not positive leaves size_ at 0,
    // and reads of one byte or more then fail the range check.
    explicit File(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const std::streamoff end = in_.tellg();
            size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }
    bool Read(std::uint64_t offset, std::uint64_t n, std::vector<unsigned char>& out) {
        // Offsets come from a header that may be damaged. Comparing n with size_ - offset, once
        // offset is known to be within the file, avoids the wrap that offset + n could have.
        if (!in_ || offset > size_ || n > size_ - offset)
            return false;
        out.resize(static_cast<std::size_t>(n));
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
        // The file may have shrunk since its size was taken. A short read also leaves the stream
        // in a failed state, so later calls return false.
        return static_cast<std::uint64_t>(in_.gcount()) == n;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// Decodes unsigned fields in the file's byte order, whatever the host's is. The caller must see to
// it that at + width lies within the buffer.
class ElfFields {
public:
    ElfFields(bool bigEndian) : big_(bigEndian) {}
    std::uint64_t Get(const std::vector<unsigned char>& b, std::size_t at, int width) const {
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            // Visits the most significant byte first: for two little-endian bytes 34 12 it takes
            // index 1, then 0, and gives 0x1234.
            const int index = big_ ? i : width - 1 - i;
            v = (v << 8) | b[at + static_cast<std::size_t>(index)];
        }
        return v;
    }

private:
    bool big_;
};

// The section header fields that the search needs, widened so that 32 and 64 bit files share one
// form. name is an offset into the name table.
struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

// A section of this type takes no space in the file, so there are no contents to read at its
// offset.
constexpr std::uint32_t kShtNobits = 8;
// Stands in the header when the real name table index does not fit in 16 bits; section 0 then
// holds it in its link field.
constexpr std::uint16_t kShnXindex = 0xFFFF;

} // namespace

std::vector<unsigned char> SerializeVersionInfo(const VersionInfo& info) {
    Writer w;
    w.out.assign(kMagic.begin(), kMagic.end());
    w.U16(kLayoutVersion);
    // The parser reads this word but ignores its value.
    w.U16(0);
    if (info.fixed) {
        w.U32(kFixedLength);
        for (std::uint32_t word : FixedWords(*info.fixed))
            w.U32(word);
    } else {
        w.U32(0);
    }
    w.U32(static_cast<std::uint32_t>(info.stringTables.size()));
    for (const StringTable& table : info.stringTables) {
        w.Str(table.languageCodePage);
        w.U32(static_cast<std::uint32_t>(table.strings.size()));
        for (const VersionString& s : table.strings) {
            w.Str(s.key);
            w.Str(s.value);
        }
    }
    w.U32(static_cast<std::uint32_t>(info.translations.size()));
    for (const Translation& t : info.translations) {
        w.U16(t.language);
        w.U16(t.codePage);
    }
    // w.out is a member, so a plain return would copy the buffer; the move hands it over.
    return std::move(w.out);
}

std::optional<VersionInfo> ParseVersionInfo(std::span<const unsigned char> bytes) {
    Reader r(bytes);
    std::span<const unsigned char> magic;
    if (!r.Bytes(kMagic.size(), magic) || !std::equal(magic.begin(), magic.end(), kMagic.begin()))
        return std::nullopt;
    std::uint16_t layout = 0;
    std::uint16_t reserved = 0;
    if (!r.U16(layout) || !r.U16(reserved) || layout != kLayoutVersion)
        return std::nullopt;

    VersionInfo info;
    std::uint32_t fixedLength = 0;
    if (!r.U32(fixedLength) || (fixedLength != 0 && fixedLength != kFixedLength))
        return std::nullopt;
    if (fixedLength == kFixedLength) {
        std::array<std::uint32_t, 13> words{};
        for (std::uint32_t& word : words)
            if (!r.U32(word))
                return std::nullopt;
        // All 13 words have been consumed by now, so the reader stands at the string tables
        // whether or not the fixed part is kept.
        if (words[0] == kFixedSignature)
            info.fixed = FixedFromWords(words);
    }

    std::uint32_t tables = 0;
    // The smallest table takes 8 bytes: the length of an empty language string and a string count.
    // An entry with an empty key and value also takes 8, which gives the minimum for the count
    // below.
    if (!r.Count(tables, 8))
        return std::nullopt;
    for (std::uint32_t t = 0; t < tables; ++t) {
        StringTable table;
        std::uint32_t strings = 0;
        if (!r.Str(table.languageCodePage) || !r.Count(strings, 8))
            return std::nullopt;
        for (std::uint32_t s = 0; s < strings; ++s) {
            VersionString entry;
            if (!r.Str(entry.key) || !r.Str(entry.value))
                return std::nullopt;
            table.strings.push_back(std::move(entry));
        }
        info.stringTables.push_back(std::move(table));
    }

    std::uint32_t translations = 0;
    if (!r.Count(translations, 4))
        return std::nullopt;
    for (std::uint32_t t = 0; t < translations; ++t) {
        Translation tr;
        if (!r.U16(tr.language) || !r.U16(tr.codePage))
            return std::nullopt;
        info.translations.push_back(tr);
    }
    return info;
}

// Checks the identification bytes, reads the file header in the form they announce, settles the
// section count and name table index, then scans the headers for the first matching name.
std::optional<std::vector<unsigned char>> ReadElfSection(const std::string& path,
                                                         std::string_view sectionName) {
    File file(path);
    std::vector<unsigned char> ident;
    if (!file.Read(0, 16, ident) || ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' ||
        ident[3] != 'F')
        return std::nullopt;
    // Byte 4 is the class, 1 for 32 bit and 2 for 64 bit; byte 5 is the byte order, 1 for little
    // and 2 for big. Together they decide where the later fields lie and how they are decoded.
    const bool is64 = ident[4] == 2;
    if (!is64 && ident[4] != 1)
        return std::nullopt;
    if (ident[5] != 1 && ident[5] != 2)
        return std::nullopt;
    const ElfFields f(ident[5] == 2);

    std::vector<unsigned char> header;
    if (!file.Read(0, is64 ? 64 : 52, header))
        return std::nullopt;
    const std::uint64_t shoff = is64 ? f.Get(header, 0x28, 8) : f.Get(header, 0x20, 4);
    const auto shentsize = static_cast<std::uint32_t>(f.Get(header, is64 ? 0x3A : 0x2E, 2));
    std::uint64_t shnum = f.Get(header, is64 ? 0x3C : 0x30, 2);
    std::uint64_t shstrndx = f.Get(header, is64 ? 0x3E : 0x32, 2);
    const std::uint32_t minEntry = is64 ? 64 : 40;
    // Entries larger than the known header are stepped over by their stated size; smaller ones
    // would make the field reads run into the next entry.
    if (shoff == 0 || shentsize < minEntry)
        return std::nullopt;

    auto sectionAt = [&](std::uint64_t index, SectionHeader& out) {
        std::vector<unsigned char> b;
        // Refuses an index for which shoff + index * shentsize would not fit in 64 bits. shentsize
        // is at least 40 here, so the division is never by zero.
        if (index > (std::numeric_limits<std::uint64_t>::max() - shoff) / shentsize ||
            !file.Read(shoff + index * shentsize, minEntry, b))
            return false;
        out.name = static_cast<std::uint32_t>(f.Get(b, 0, 4));
        out.type = static_cast<std::uint32_t>(f.Get(b, 4, 4));
        out.offset = is64 ? f.Get(b, 24, 8) : f.Get(b, 16, 4);
        out.size = is64 ? f.Get(b, 32, 8) : f.Get(b, 20, 4);
        out.link = static_cast<std::uint32_t>(is64 ? f.Get(b, 40, 4) : f.Get(b, 24, 4));
        return true;
    };

    // Files with very many sections keep the real count and name-table index in section 0.
    if (shnum == 0 || shstrndx == kShnXindex) {
        SectionHeader first;
        if (!sectionAt(0, first))
            return std::nullopt;
        if (shnum == 0)
            shnum = first.size;
        if (shstrndx == kShnXindex)
            shstrndx = first.link;
    }
    // This also refuses a file whose section count is 0.
    if (shstrndx >= shnum)
        return std::nullopt;

    SectionHeader names;
    std::vector<unsigned char> nameTable;
    if (!sectionAt(shstrndx, names) || names.type == kShtNobits || names.size > kNameTableLimit ||
        !file.Read(names.offset, names.size, nameTable))
        return std::nullopt;

    for (std::uint64_t i = 0; i < shnum; ++i) {
        SectionHeader s;
        if (!sectionAt(i, s))
            return std::nullopt;
        // A name offset outside the table skips just this section, while a header that cannot be
        // read ends the search.
        if (s.name >= nameTable.size())
            continue;
        const auto* start = reinterpret_cast<const char*>(nameTable.data()) + s.name;
        const std::size_t room = nameTable.size() - s.name;
        // A last name without its terminating zero ends where the table ends.
        const void* end = std::memchr(start, 0, room);
        const std::string_view name(
            start, end ? static_cast<std::size_t>(static_cast<const char*>(end) - start) : room);
        if (name != sectionName)
            continue;
        std::vector<unsigned char> contents;
        // The first match settles the result: if its contents cannot be had, no later section of
        // the same name is tried.
        if (s.type == kShtNobits || s.size > kSectionLimit ||
            !file.Read(s.offset, s.size, contents))
            return std::nullopt;
        return contents;
    }
    return std::nullopt;
}

std::optional<VersionInfo> ReadVersionInfo(const std::string& executablePath) {
    const auto section = ReadElfSection(executablePath, kVersionSection);
    if (!section)
        return std::nullopt;
    return ParseVersionInfo(*section);
}

std::string VersionText(const std::optional<VersionInfo>& info) {
    if (!info || !info->fixed)
        return {};
    const FixedFileInfo& f = *info->fixed;
    const unsigned parts[4] = {f.fileVersionMS >> 16, f.fileVersionMS & 0xFFFF,
                               f.fileVersionLS >> 16, f.fileVersionLS & 0xFFFF};
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %d.%d.%d.%d", static_cast<int>(parts[0]),
                  static_cast<int>(parts[1]), static_cast<int>(parts[2]),
                  static_cast<int>(parts[3]));
    return std::string("Quelmo\r\nVer") + numbers;
}

} // namespace quelmo
