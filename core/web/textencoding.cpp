/*
 * Finds which character encoding a piece of text names. A Content-Type value goes through
 * EncodingOfContentType, which cuts out the charset parameter and passes it to EncodingForLabel;
 * that trims and lowercases a label and looks it up in a sorted constant table. EncodingName goes
 * the other way, from an encoding to its one listed name, by using the enum value as an index.
 * Both tables are fixed at compile time and checked there, so nothing has to be set up first and
 * the functions share no changing state. Text that names no known encoding gives nullopt, and the
 * choice of a fallback stays with the caller.
 */
#include "core/web/textencoding.h"

#include "core/base/asciitext.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quelmo {

namespace {

using E = TextEncoding;

// One row of the lookup table. Many labels may lead to one encoding, so a label and the name given
// back can differ: "latin1" finds Windows1252, which EncodingName spells "windows-1252".
struct Label {
    // Must be written in lower case: the lookup lowercases its input before comparing, so a row
    // with a capital letter would never match.
    std::string_view label;
    TextEncoding encoding;
};

// The labels of the web's encoding list, sorted for a binary search.
constexpr Label kLabels[] = {
    {"866", E::Ibm866},
    {"ansi_x3.4-1968", E::Windows1252},
    {"arabic", E::Iso8859_6},
    {"ascii", E::Windows1252},
    {"asmo-708", E::Iso8859_6},
    {"big5", E::Big5},
    {"big5-hkscs", E::Big5},
    {"chinese", E::Gbk},
    {"cn-big5", E::Big5},
    {"cp1250", E::Windows1250},
    {"cp1251", E::Windows1251},
    {"cp1252", E::Windows1252},
    {"cp1253", E::Windows1253},
    {"cp1254", E::Windows1254},
    {"cp1255", E::Windows1255},
    {"cp1256", E::Windows1256},
    {"cp1257", E::Windows1257},
    {"cp1258", E::Windows1258},
    {"cp819", E::Windows1252},
    {"cp866", E::Ibm866},
    {"csbig5", E::Big5},
    {"cseuckr", E::EucKr},
    {"cseucpkdfmtjapanese", E::EucJp},
    {"csgb2312", E::Gbk},
    {"csibm866", E::Ibm866},
    {"csiso2022jp", E::Iso2022Jp},
    {"csiso2022kr", E::Replacement},
    {"csiso58gb231280", E::Gbk},
    {"csiso88596e", E::Iso8859_6},
    {"csiso88596i", E::Iso8859_6},
    {"csiso88598e", E::Iso8859_8},
    {"csiso88598i", E::Iso8859_8I},
    {"csisolatin1", E::Windows1252},
    {"csisolatin2", E::Iso8859_2},
    {"csisolatin3", E::Iso8859_3},
    {"csisolatin4", E::Iso8859_4},
    {"csisolatin5", E::Windows1254},
    {"csisolatin6", E::Iso8859_10},
    {"csisolatin9", E::Iso8859_15},
    {"csisolatinarabic", E::Iso8859_6},
    {"csisolatincyrillic", E::Iso8859_5},
    {"csisolatingreek", E::Iso8859_7},
    {"csisolatinhebrew", E::Iso8859_8},
    {"cskoi8r", E::Koi8R},
    {"csksc56011987", E::EucKr},
    {"csmacintosh", E::Macintosh},
    {"csshiftjis", E::ShiftJis},
    {"csunicode", E::Utf16Le},
    {"cyrillic", E::Iso8859_5},
    {"dos-874", E::Windows874},
    {"ecma-114", E::Iso8859_6},
    {"ecma-118", E::Iso8859_7},
    {"elot_928", E::Iso8859_7},
    {"euc-jp", E::EucJp},
    {"euc-kr", E::EucKr},
    {"gb18030", E::Gb18030},
    {"gb2312", E::Gbk},
    {"gb_2312", E::Gbk},
    {"gb_2312-80", E::Gbk},
    {"gbk", E::Gbk},
    {"greek", E::Iso8859_7},
    {"greek8", E::Iso8859_7},
    {"hebrew", E::Iso8859_8},
    {"hz-gb-2312", E::Replacement},
    {"ibm819", E::Windows1252},
    {"ibm866", E::Ibm866},
    {"iso-10646-ucs-2", E::Utf16Le},
    {"iso-2022-cn", E::Replacement},
    {"iso-2022-cn-ext", E::Replacement},
    {"iso-2022-jp", E::Iso2022Jp},
    {"iso-2022-kr", E::Replacement},
    {"iso-8859-1", E::Windows1252},
    {"iso-8859-10", E::Iso8859_10},
    {"iso-8859-11", E::Windows874},
    {"iso-8859-13", E::Iso8859_13},
    {"iso-8859-14", E::Iso8859_14},
    {"iso-8859-15", E::Iso8859_15},
    {"iso-8859-16", E::Iso8859_16},
    {"iso-8859-2", E::Iso8859_2},
    {"iso-8859-3", E::Iso8859_3},
    {"iso-8859-4", E::Iso8859_4},
    {"iso-8859-5", E::Iso8859_5},
    {"iso-8859-6", E::Iso8859_6},
    {"iso-8859-6-e", E::Iso8859_6},
    {"iso-8859-6-i", E::Iso8859_6},
    {"iso-8859-7", E::Iso8859_7},
    {"iso-8859-8", E::Iso8859_8},
    {"iso-8859-8-e", E::Iso8859_8},
    {"iso-8859-8-i", E::Iso8859_8I},
    {"iso-8859-9", E::Windows1254},
    {"iso-ir-100", E::Windows1252},
    {"iso-ir-101", E::Iso8859_2},
    {"iso-ir-109", E::Iso8859_3},
    {"iso-ir-110", E::Iso8859_4},
    {"iso-ir-126", E::Iso8859_7},
    {"iso-ir-127", E::Iso8859_6},
    {"iso-ir-138", E::Iso8859_8},
    {"iso-ir-144", E::Iso8859_5},
    {"iso-ir-148", E::Windows1254},
    {"iso-ir-149", E::EucKr},
    {"iso-ir-157", E::Iso8859_10},
    {"iso-ir-58", E::Gbk},
    {"iso8859-1", E::Windows1252},
    {"iso8859-10", E::Iso8859_10},
    {"iso8859-11", E::Windows874},
    {"iso8859-13", E::Iso8859_13},
    {"iso8859-14", E::Iso8859_14},
    {"iso8859-15", E::Iso8859_15},
    {"iso8859-2", E::Iso8859_2},
    {"iso8859-3", E::Iso8859_3},
    {"iso8859-4", E::Iso8859_4},
    {"iso8859-5", E::Iso8859_5},
    {"iso8859-6", E::Iso8859_6},
    {"iso8859-7", E::Iso8859_7},
    {"iso8859-8", E::Iso8859_8},
    {"iso8859-9", E::Windows1254},
    {"iso88591", E::Windows1252},
    {"iso885910", E::Iso8859_10},
    {"iso885911", E::Windows874},
    {"iso885913", E::Iso8859_13},
    {"iso885914", E::Iso8859_14},
    {"iso885915", E::Iso8859_15},
    {"iso88592", E::Iso8859_2},
    {"iso88593", E::Iso8859_3},
    {"iso88594", E::Iso8859_4},
    {"iso88595", E::Iso8859_5},
    {"iso88596", E::Iso8859_6},
    {"iso88597", E::Iso8859_7},
    {"iso88598", E::Iso8859_8},
    {"iso88599", E::Windows1254},
    {"iso_8859-1", E::Windows1252},
    {"iso_8859-15", E::Iso8859_15},
    {"iso_8859-1:1987", E::Windows1252},
    {"iso_8859-2", E::Iso8859_2},
    {"iso_8859-2:1987", E::Iso8859_2},
    {"iso_8859-3", E::Iso8859_3},
    {"iso_8859-3:1988", E::Iso8859_3},
    {"iso_8859-4", E::Iso8859_4},
    {"iso_8859-4:1988", E::Iso8859_4},
    {"iso_8859-5", E::Iso8859_5},
    {"iso_8859-5:1988", E::Iso8859_5},
    {"iso_8859-6", E::Iso8859_6},
    {"iso_8859-6:1987", E::Iso8859_6},
    {"iso_8859-7", E::Iso8859_7},
    {"iso_8859-7:1987", E::Iso8859_7},
    {"iso_8859-8", E::Iso8859_8},
    {"iso_8859-8:1988", E::Iso8859_8},
    {"iso_8859-9", E::Windows1254},
    {"iso_8859-9:1989", E::Windows1254},
    {"koi", E::Koi8R},
    {"koi8", E::Koi8R},
    {"koi8-r", E::Koi8R},
    {"koi8-ru", E::Koi8U},
    {"koi8-u", E::Koi8U},
    {"koi8_r", E::Koi8R},
    {"korean", E::EucKr},
    {"ks_c_5601-1987", E::EucKr},
    {"ks_c_5601-1989", E::EucKr},
    {"ksc5601", E::EucKr},
    {"ksc_5601", E::EucKr},
    {"l1", E::Windows1252},
    {"l2", E::Iso8859_2},
    {"l3", E::Iso8859_3},
    {"l4", E::Iso8859_4},
    {"l5", E::Windows1254},
    {"l6", E::Iso8859_10},
    {"l9", E::Iso8859_15},
    {"latin1", E::Windows1252},
    {"latin2", E::Iso8859_2},
    {"latin3", E::Iso8859_3},
    {"latin4", E::Iso8859_4},
    {"latin5", E::Windows1254},
    {"latin6", E::Iso8859_10},
    {"logical", E::Iso8859_8I},
    {"mac", E::Macintosh},
    {"macintosh", E::Macintosh},
    {"ms932", E::ShiftJis},
    {"ms_kanji", E::ShiftJis},
    {"replacement", E::Replacement},
    {"shift-jis", E::ShiftJis},
    {"shift_jis", E::ShiftJis},
    {"sjis", E::ShiftJis},
    {"sun_eu_greek", E::Iso8859_7},
    {"tis-620", E::Windows874},
    {"ucs-2", E::Utf16Le},
    {"unicode", E::Utf16Le},
    {"unicode-1-1-utf-8", E::Utf8},
    {"unicode11utf8", E::Utf8},
    {"unicode20utf8", E::Utf8},
    {"unicodefeff", E::Utf16Le},
    {"unicodefffe", E::Utf16Be},
    {"us-ascii", E::Windows1252},
    {"utf-16", E::Utf16Le},
    {"utf-16be", E::Utf16Be},
    {"utf-16le", E::Utf16Le},
    {"utf-8", E::Utf8},
    {"utf8", E::Utf8},
    {"visual", E::Iso8859_8},
    {"windows-1250", E::Windows1250},
    {"windows-1251", E::Windows1251},
    {"windows-1252", E::Windows1252},
    {"windows-1253", E::Windows1253},
    {"windows-1254", E::Windows1254},
    {"windows-1255", E::Windows1255},
    {"windows-1256", E::Windows1256},
    {"windows-1257", E::Windows1257},
    {"windows-1258", E::Windows1258},
    {"windows-31j", E::ShiftJis},
    {"windows-874", E::Windows874},
    {"windows-949", E::EucKr},
    {"x-cp1250", E::Windows1250},
    {"x-cp1251", E::Windows1251},
    {"x-cp1252", E::Windows1252},
    {"x-cp1253", E::Windows1253},
    {"x-cp1254", E::Windows1254},
    {"x-cp1255", E::Windows1255},
    {"x-cp1256", E::Windows1256},
    {"x-cp1257", E::Windows1257},
    {"x-cp1258", E::Windows1258},
    {"x-euc-jp", E::EucJp},
    {"x-gbk", E::Gbk},
    {"x-mac-cyrillic", E::XMacCyrillic},
    {"x-mac-roman", E::Macintosh},
    {"x-mac-ukrainian", E::XMacCyrillic},
    {"x-sjis", E::ShiftJis},
    {"x-unicode20utf8", E::Utf8},
    {"x-user-defined", E::XUserDefined},
    {"x-x-big5", E::Big5},
};

// Runs at compile time over neighbouring rows. The order is by character code, not by number or
// alphabet: '-' comes before the digits, the digits before ':', and ':' before '_' and the
// letters. So "iso_8859-15" stands before "iso_8859-1:1987", because '5' is less than ':'.
constexpr bool Sorted() {
    // Starts at 1 because each row is compared with the one before it. The test is a strict "less
    // than", so a label entered twice fails as well as one out of order.
    for (std::size_t i = 1; i < std::size(kLabels); ++i)
        if (!(kLabels[i - 1].label < kLabels[i].label))
            return false;
    return true;
}
// A new row in the wrong place stops the build here; without this the binary search could miss
// labels that are in the table.
static_assert(Sorted());

// Indexed by the enum's value, so the order must be that of TextEncoding: ShiftJis has the value
// 34 and "Shift_JIS" is element 34, counting from 0. A new encoding needs its name at the same
// position in this list.
constexpr std::string_view kNames[] = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "replacement",  "UTF-16BE",     "UTF-16LE",       "x-user-defined",
};
// Relies on XUserDefined being the last enumerator, with value 39, so 40 names are required. It
// checks the number of names, not their order; two swapped names would still compile.
static_assert(std::size(kNames) == static_cast<std::size_t>(E::XUserDefined) + 1);

} // namespace

// Trimming comes before the length test, so white space around a label does not count towards the
// limit. The limit keeps long input from being copied and lowercased; a label of more than 20
// characters added to the table would need it raised.
std::optional<TextEncoding> EncodingForLabel(std::string_view label) {
    label = TrimWebSpace(label);
    // The longest label has 19 characters.
    if (label.empty() || label.size() > 20)
        return std::nullopt;
    const std::string lower = LowerAscii(label);
    // Gives the first row not less than the wanted label, which is not always a match. For "utf-7"
    // it stops at "utf-8", and for a label after the last row it gives the end.
    const auto* it =
        std::lower_bound(std::begin(kLabels), std::end(kLabels), lower,
                         [](const Label& l, const std::string& s) { return l.label < s; });
    // The end has to be tested first, since it points past the last row and must not be read.
    if (it == std::end(kLabels) || it->label != lower)
        return std::nullopt;
    return it->encoding;
}

// The view refers to a string literal, so it stays valid for the whole run. The value must be one
// of the declared enumerators, because the index is not checked.
std::string_view EncodingName(TextEncoding encoding) {
    return kNames[static_cast<std::size_t>(encoding)];
}

// MIME parameters: `;`-separated `name=value`, the value a token or a quoted string.
std::optional<TextEncoding> EncodingOfContentType(std::string_view contentType) {
    // Skips the media type. With no ';' there are no parameters, and the loop below is not
    // entered.
    std::size_t i = contentType.find(';');
    // At the top of each round i stands on the ';' before a parameter, or is npos or the size when
    // the text is used up.
    while (i != std::string_view::npos && i < contentType.size()) {
        ++i;
        while (i < contentType.size() && IsWebSpace(contentType[i]))
            ++i;
        std::size_t nameEnd = i;
        // Stopping at ';' as well as '=' keeps a parameter without a value from swallowing the
        // next one: in "a/b; x; charset=utf-8" the name "x" ends at its own ';'.
        while (nameEnd < contentType.size() && contentType[nameEnd] != '=' &&
               contentType[nameEnd] != ';')
            ++nameEnd;
        const std::string_view name = TrimWebSpace(contentType.substr(i, nameEnd - i));
        // No '=' was found, so there is no value to read. i is left on the ';' for the next round,
        // or at the end, which finishes the loop.
        if (nameEnd >= contentType.size() || contentType[nameEnd] == ';') {
            i = nameEnd;
            continue;
        }
        std::size_t v = nameEnd + 1;
        std::string value;
        if (v < contentType.size() && contentType[v] == '"') {
            // Leaves v on the closing quote, or at the size when the quote is never closed; the
            // value is then all the rest.
            for (++v; v < contentType.size() && contentType[v] != '"'; ++v) {
                // A backslash is dropped and the character after it taken as it is, so an escaped
                // quote does not end the value. A backslash that is the last character of the text
                // is kept.
                if (contentType[v] == '\\' && v + 1 < contentType.size())
                    ++v;
                value += contentType[v];
            }
            // Searching from the closing quote means a ';' inside the quotes does not separate
            // parameters. Anything between the quote and the next ';' is ignored.
            i = contentType.find(';', v);
        } else {
            i = contentType.find(';', v);
            // v is at most the size here, so substr cannot throw; "charset=" at the very end gives
            // an empty value, which EncodingForLabel turns into nullopt. When no ';' follows, i is
            // npos and the value runs to the end.
            value = TrimWebSpace(contentType.substr(v, i == std::string_view::npos ? i : i - v));
        }
        // Tested only after the value has been read, so that other parameters are stepped over
        // whole, quotes included. The first charset decides: in "a/b; charset=nope; charset=utf-8"
        // the result is nullopt, and the second is not tried.
        if (EqualsNoCase(name, "charset"))
            return EncodingForLabel(value);
    }
    return std::nullopt;
}

} // namespace quelmo
