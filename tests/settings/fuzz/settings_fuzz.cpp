// Feeds arbitrary bytes to the comma-text reader and the INI document and checks the promises
// the settings file rests on.
#include "core/settings/commatext.h"
#include "core/settings/inifile.h"
#include "core/settings/settingskeys.h"
#include "tests/settings/fuzz/reference_ini.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        const std::size_t from = list.size() > count ? list.size() - count : 0;
        Require(
            ReadCommaTextLast(bytes, count) ==
            std::vector<std::string>(list.begin() + static_cast<std::ptrdiff_t>(from), list.end()));
        std::string kept = JoinLines(list);
        const bool cut = KeepFirstLines(kept, count);
        const auto lines = SplitLines(JoinLines(list));
        Require(cut == (lines.size() > count));
        bool firstCut = false;
        Require(CommaTextToFirstLines(bytes, count, firstCut) == kept);
        Require(firstCut == cut);
        Require(kept == JoinLines(std::vector<std::string>(
                            lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(count, lines.size())))));
    }
    Require(LinesToCommaText(bytes) == WriteCommaText(SplitLines(bytes)));

    // A box text comes back exactly unless it holds a CR LF marker of its own.
    if (bytes.find("\r\n<!Quelmo>") == std::string_view::npos) {
        const std::string stored =
            WriteCommaText(SplitLines(ChangeEndMarker(bytes, MarkerChange::Add)));
        Require(ChangeEndMarker(JoinLines(ReadCommaText(stored)), MarkerChange::Remove) == bytes);
    }

    // A file we change no key of is written back byte for byte; keys we set read back, and a
    // second parse of our own output changes nothing more. The document of offsets reads and
    // writes exactly as the plain one-object-per-line form does.
    IniDocument ini = IniDocument::Parse(std::string(bytes));
    reference::LineIni plain = reference::LineIni::Parse(bytes);
    Require(ini.Serialize() == bytes);
    for (const auto& k : kSettingKeys)
        Require(ini.Value(k.section, k.key) == plain.Value(k.section, k.key));
    // Names taken from the input itself reach sections and keys the fixed list never names.
    // Characters that cannot stand in a name written to the file are left out.
    std::string ownSection = "x", ownKey = "y";
    if (!list.empty()) {
        std::string name;
        for (char ch : list.front())
            if (ch != '\r' && ch != '\n' && ch != '[' && ch != ']' && ch != '=')
                name += ch;
        ownSection = name.substr(0, name.size() / 2);
        ownKey = name.substr(name.size() / 2);
    }
    Require(ini.Value(ownSection, ownKey) == plain.Value(ownSection, ownKey));

    const std::string value = WriteCommaText(list);
    std::string expected = value;
    for (char& ch : expected)
        if (ch == '\r' || ch == '\n')
            ch = ' ';
    ini.SetValue(ownSection, ownKey, "v");
    plain.SetValue(ownSection, ownKey, "v");
    for (const auto& k : kSettingKeys) {
        ini.SetValue(k.section, k.key, value);
        plain.SetValue(k.section, k.key, value);
    }
    Require(ini.Value(ownSection, ownKey) == plain.Value(ownSection, ownKey));
    const std::string written = ini.Serialize();
    Require(written == plain.Serialize());
    const IniDocument back = IniDocument::Parse(written);
    for (const auto& k : kSettingKeys)
        Require(back.Value(k.section, k.key) == expected);
    Require(back.Serialize() == written);
    return 0;
}
