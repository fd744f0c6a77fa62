// Feeds arbitrary bytes to the comma-text reader and the INI document and checks the promises
// the settings file rests on.
#include "core/commatext.h"
#include "core/inifile.h"
#include "core/settingskeys.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quelmo;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Whatever a hand-edited value holds, the list read from it writes and reads back as itself.
    const auto list = ReadCommaText(bytes);
    Require(ReadCommaText(WriteCommaText(list)) == list);
    Require(CommaTextToLines(bytes) == JoinLines(list));
    Require(LinesToCommaText(bytes) == WriteCommaText(SplitLines(bytes)));

    // A box text comes back exactly unless it holds a CR LF marker of its own.
    if (bytes.find("\r\n<!Quelmo>") == std::string_view::npos) {
        const std::string stored = WriteCommaText(SplitLines(ConvertMarker(bytes, 'W')));
        Require(ConvertMarker(JoinLines(ReadCommaText(stored)), 'R') == bytes);
    }

    // A file we change no key of is written back byte for byte; keys we set read back, and a
    // second parse of our own output changes nothing more.
    IniDocument ini = IniDocument::Parse(bytes);
    Require(ini.Serialize() == bytes);
    for (const auto& k : kSettingKeys)
        (void)ini.Value(k.section, k.key);
    const std::string value = WriteCommaText(list);
    std::string expected = value;
    for (char& ch : expected)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    for (const auto& k : kSettingKeys)
        ini.SetValue(k.section, k.key, value);
    const std::string written = ini.Serialize();
    const IniDocument back = IniDocument::Parse(written);
    for (const auto& k : kSettingKeys)
        Require(back.Value(k.section, k.key) == expected);
    Require(back.Serialize() == written);
    return 0;
}
