/*
 * Turns text in one of the web's encodings, fed in pieces cut at any byte, into UTF-8 handed to a
 * callback. Feed picks a reader by encoding: UTF-8 is checked and passed on in place, UTF-16 and
 * x-user-defined are computed, and the others gather table codes in code_, which FlushCode
 * converts through iconv into output_. Emit hands output_ to the callback and empties it. A
 * character cut at the end of a piece waits in members such as lead_, cut_ or surrogate_ until the
 * next Feed, so pieces must come in order and End must follow the last one to report what is left
 * unfinished.
 */
#include "core/web/textdecoder.h"

#include "core/base/asciitext.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <optional>

namespace quelmo {

namespace {

using E = TextEncoding;

// U+FFFD in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The glibc converter whose table is the encoding's, or nullptr where the bytes are read here.
const char* ConverterName(TextEncoding encoding) {
    switch (encoding) {
    case E::ShiftJis:
    case E::EucJp:
    case E::Iso2022Jp:
        // The web's JIS X 0208 table is Windows' own, extensions and user area included.
        return "WINDOWS-31J";
    // gb18030 extends GBK, so one table serves both.
    case E::Gbk:
    case E::Gb18030:
        return "GB18030";
    case E::Big5:
        return "BIG5-HKSCS";
    case E::EucKr:
        return "UHC";
    case E::Ibm866:
        return "IBM866";
    case E::Iso8859_2:
        return "ISO-8859-2";
    case E::Iso8859_3:
        return "ISO-8859-3";
    case E::Iso8859_4:
        return "ISO-8859-4";
    case E::Iso8859_5:
        return "ISO-8859-5";
    case E::Iso8859_6:
        return "ISO-8859-6";
    case E::Iso8859_7:
        return "ISO-8859-7";
    case E::Iso8859_8:
    case E::Iso8859_8I:
        return "ISO-8859-8";
    case E::Iso8859_10:
        return "ISO-8859-10";
    case E::Iso8859_13:
        return "ISO-8859-13";
    case E::Iso8859_14:
        return "ISO-8859-14";
    case E::Iso8859_15:
        return "ISO-8859-15";
    case E::Iso8859_16:
        return "ISO-8859-16";
    case E::Koi8R:
        return "KOI8-R";
    case E::Koi8U:
        return "KOI8-U";
    case E::Macintosh:
        return "MACINTOSH";
    case E::Windows874:
        return "WINDOWS-874";
    case E::Windows1250:
        return "CP1250";
    case E::Windows1251:
        return "CP1251";
    case E::Windows1252:
        return "CP1252";
    case E::Windows1253:
        return "CP1253";
    case E::Windows1254:
        return "CP1254";
    case E::Windows1255:
        return "CP1255";
    case E::Windows1256:
        return "CP1256";
    case E::Windows1257:
        return "CP1257";
    case E::Windows1258:
        return "CP1258";
    case E::XMacCyrillic:
        return "MAC-CYRILLIC";
    default:
        return nullptr;
    }
}

// Compares enumerators by their order, so the enum must keep the single-byte encodings together,
// from Ibm866 to XMacCyrillic; one added outside that range would be framed as a double-byte
// encoding. Windows() below relies on order in the same way.
bool SingleByte(TextEncoding e) {
    return e >= E::Ibm866 && e <= E::XMacCyrillic;
}
bool Windows(TextEncoding e) {
    return e >= E::Windows874 && e <= E::Windows1258;
}
bool Chinese(TextEncoding e) {
    return e == E::Gbk || e == E::Gb18030;
}

#if defined(__x86_64__)
// 128 bytes a step; the caller checks that the processor has AVX2.
__attribute__((target("avx2"))) std::size_t AsciiEndAvx2(const char* p, std::size_t i,
                                                         std::size_t end) {
    // The four vectors are ORed so that one test of the top bits covers 128 bytes. The result is
    // the start of the first block with a non-ASCII byte, or of the rest too short for a block;
    // AsciiEnd then narrows it down to the byte.
    while (i + 128 <= end) {
        const auto* v = reinterpret_cast<const __m256i*>(p + i);
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                            _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
        if (_mm256_movemask_epi8(any) != 0)
            break;
        i += 128;
    }
    return i;
}

// Asked once at start-up, so that a scan costs only the test of a bool.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The index of the first byte at or after `i` that is not ASCII, or `end`. Pages are mostly
// ASCII: the widest vectors the processor has, then 8 bytes a step.
std::size_t AsciiEnd(const char* p, std::size_t i, std::size_t end) {
#if defined(__x86_64__)
    // Each loop goes on where the wider one stopped, and none reads past end. With AVX2, 200 ASCII
    // bytes take one step of 128, one of 64 and one of 8.
    if (kHasAvx2)
        i = AsciiEndAvx2(p, i, end);
#endif
#if defined(__SSE2__)
    while (i + 64 <= end) {
        const auto* v = reinterpret_cast<const __m128i*>(p + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any) != 0)
            break;
        i += 64;
    }
#endif
    while (i + 8 <= end) {
        std::uint64_t word;
        // memcpy, since p + i need not be aligned for a 64-bit read. The mask has the top bit of
        // every byte set, so the order of the bytes in the word does not matter.
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080u)
            break;
        i += 8;
    }
    // Finds the exact byte within the block that stopped the loops above, or takes the last few
    // bytes.
    while (i < end && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

// U+0000 stays itself here: the decoders hand it on, the scans read it as they read the byte.
void AppendCodePoint(std::string& to, std::uint32_t cp) {
    if (cp == 0)
        to += '\0';
    else
        AppendUtf8(to, cp);
}

iconv_t Handle(void* h) {
    return static_cast<iconv_t>(h);
}

} // namespace

TextDecoder::TextDecoder(TextEncoding encoding) : encoding_(encoding) {
    if (const char* name = ConverterName(encoding)) {
        // iconv_open reports failure as -1, not as null; it is stored as nullptr so that the
        // destructor and FlushCode have one value to test. Without a converter FlushCode takes its
        // path for refused characters.
        const iconv_t h = iconv_open("UTF-8", name);
        converter_ = h == reinterpret_cast<iconv_t>(-1) ? nullptr : h;
    }
    composing_ = encoding == E::Windows1255 || encoding == E::Windows1258;
    // EUC-JP alone needs a second table: its three-byte characters are from JIS X 0212, which the
    // Windows table lacks.
    if (encoding == E::EucJp) {
        const iconv_t h = iconv_open("UTF-8", "EUC-JP");
        jis0212_ = h == reinterpret_cast<iconv_t>(-1) ? nullptr : h;
    }
}

TextDecoder::~TextDecoder() {
    if (converter_ != nullptr)
        iconv_close(Handle(converter_));
    if (jis0212_ != nullptr)
        iconv_close(Handle(jis0212_));
}

// For a character already known by its code point. What waits in code_ came earlier in the text,
// so it must be converted first or the two would change places.
void TextDecoder::Put(std::uint32_t cp) {
    FlushCode();
    AppendCodePoint(output_, cp);
}

// The callback sees output_ itself, which is cleared right after, so a receiver that keeps the
// text must copy it.
void TextDecoder::Emit(const Out& out) {
    FlushCode();
    if (!output_.empty()) {
        out(output_);
        output_.clear();
    }
}

// The bytes of the character the converter refused at `at`.
std::size_t TextDecoder::FailedLength(const unsigned char* at, std::size_t left) const {
    const unsigned char b = at[0];
    // A lone last byte, or any byte of a single-byte encoding, is a character of its own.
    if (left < 2 || SingleByte(encoding_))
        return 1;
    // These codes are all in Shift_JIS form by now, whatever the page's encoding, so the Shift_JIS
    // lead ranges tell a pair from a single byte.
    if (encoding_ == E::ShiftJis || encoding_ == E::EucJp || encoding_ == E::Iso2022Jp)
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    // The other double-byte encodings: a character as MultiByteChars frames it, but an ASCII
    // byte after a lead is read again.
    if (b < 0x81 || b == 0xFF)
        return 1;
    // A digit as second byte marks a four-byte gb18030 character, which is refused as a whole and
    // gives one U+FFFD.
    if (Chinese(encoding_) && left >= 4 && at[1] >= 0x30 && at[1] <= 0x39)
        return 4;
    // When the table refuses 0x81 0x41, only 0x81 is dropped, and the next round converts 0x41 as
    // the letter A.
    return at[1] >= 0x80 ? 2 : 1;
}

// Converts code_ through the encoding's table into output_; a character the table does not
// have gives U+FFFD, as the web's decoders say.
void TextDecoder::FlushCode() {
    if (code_.empty())
        return;
    auto* in = reinterpret_cast<unsigned char*>(code_.data());
    std::size_t left = code_.size();
    // Each round converts up to the first refused character, writes what stands for that one, and
    // goes on behind it. Every round takes at least one byte, so the loop ends.
    while (left > 0) {
        const std::size_t had = output_.size();
        // Room for a four-byte UTF-8 character per input byte and one more, so that iconv stops at
        // a refused character and not for want of space. The pointer below is taken after the
        // resize, which may move the buffer.
        output_.resize(had + 4 * left + 4);
        char* to = output_.data() + had;
        std::size_t room = output_.size() - had;
        char* from = reinterpret_cast<char*>(in);
        std::size_t r = static_cast<std::size_t>(-1);
        if (converter_ != nullptr) {
            // glibc's Hebrew and Vietnamese code pages hold a letter back to join it with a
            // following mark; the web's do not join, so those go one byte at a time.
            std::size_t take = composing_ ? 1 : left;
            const std::size_t rest = left - take;
            r = iconv(Handle(converter_), &from, &take, &to, &room);
            // A call without input writes out a letter the converter still holds back. For the
            // composing code pages this follows every byte, so a mark in the next byte finds
            // nothing to join.
            if (r != static_cast<std::size_t>(-1))
                r = iconv(Handle(converter_), nullptr, nullptr, &to, &room);
            // iconv has lowered take to the bytes it did not read; those and the ones not offered
            // are still to do.
            left = take + rest;
        }
        // Cuts the buffer back to what iconv wrote, so that the next text follows directly.
        output_.resize(static_cast<std::size_t>(to - output_.data()));
        in = reinterpret_cast<unsigned char*>(from);
        if (left == 0)
            break;
        if (r != static_cast<std::size_t>(-1))
            continue;
        // For EUC-JP and ISO-2022-JP a refused pair was built by Jis0208, so its second byte is no
        // text of the page and is not given back as the one of Shift_JIS is below.
        const std::size_t length = FailedLength(in, left);
        // The single bytes with a meaning of their own: 0x81 in windows-1252 becomes U+0081, and
        // 0x80 in GBK or gb18030 the euro sign. Other refused characters become U+FFFD.
        const unsigned char b = in[0];
        if (length == 1 && b >= 0x80 && b <= 0x9F && Windows(encoding_))
            AppendCodePoint(output_,
                            b); // the code pages' unassigned bytes are C1 controls on the web
        else if (length == 1 && b == 0x80 && Chinese(encoding_))
            AppendCodePoint(output_, 0x20AC);
        else
            output_ += kReplacement;
        // Shift_JIS gives an ASCII byte after a lead back to the text.
        if (length == 2 && encoding_ == E::ShiftJis && in[1] < 0x80)
            output_ += static_cast<char>(in[1]);
        in += length;
        left -= length;
        // Puts the converter back in its initial state, so that nothing of the refused character
        // affects the next.
        if (converter_ != nullptr)
            iconv(Handle(converter_), nullptr, nullptr, nullptr, nullptr);
    }
    code_.clear();
}

// A JIS X 0208 character by its pointer, as the Windows Shift_JIS bytes of the same pointer.
void TextDecoder::Jis0208(unsigned pointer) {
    // Shift_JIS packs two rows of 94 under one lead, hence 188. Leads jump from 0x9F to 0xE0 and
    // trails skip 0x7F, hence the two offsets each. EUC-JP 0xB0 0xA1 has pointer 15 * 94 = 1410,
    // so row 7 and cell 94, which gives 0x88 0x9F.
    const unsigned row = pointer / 188;
    const unsigned cell = pointer % 188;
    code_ += static_cast<char>(row < 0x1F ? row + 0x81 : row + 0xC1);
    code_ += static_cast<char>(cell < 0x3F ? cell + 0x40 : cell + 0x41);
}

// lead_ is 0 between characters, else the first byte of a pair. Only the byte ranges are checked
// here; whether the table has the character shows in FlushCode.
void TextDecoder::ShiftJisByte(unsigned char b) {
    if (lead_ != 0) {
        const unsigned char lead = lead_;
        lead_ = 0;
        if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
            code_ += static_cast<char>(lead);
            code_ += static_cast<char>(b);
            return;
        }
        // An ASCII byte that cannot end the pair is kept as text: 0x81 0x20 gives an error and
        // then the space. A bad byte from 0xFD up is dropped with its lead.
        Error();
        if (b < 0x80)
            code_ += static_cast<char>(b);
        return;
    }
    if (b < 0x80 || (b >= 0xA1 && b <= 0xDF))
        code_ += static_cast<char>(b);
    else if (b == 0x80)
        Put(0x80);
    else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))
        lead_ = b;
    else
        Error();
}

// lead_ holds the last byte of an unfinished character. A three-byte one, such as 0x8F 0xB0 0xA1,
// passes through it twice: 0x8F first, then 0xB0 with jis0212Lead_ set, which tells the third byte
// which table to use.
void TextDecoder::EucJpByte(unsigned char b) {
    if (lead_ != 0) {
        const unsigned char lead = lead_;
        lead_ = 0;
        if (lead == 0x8E && b >= 0xA1 && b <= 0xDF) {
            code_ += static_cast<char>(b); // half-width katakana, one byte in Shift_JIS
            return;
        }
        if (lead == 0x8F && b >= 0xA1 && b <= 0xFE) {
            jis0212Lead_ = true;
            lead_ = b;
            return;
        }
        // The flag belongs to this character only; left set, it would send the next ordinary pair
        // to JIS X 0212.
        const bool jis0212 = jis0212Lead_;
        jis0212Lead_ = false;
        if (lead >= 0xA1 && lead <= 0xFE && b >= 0xA1 && b <= 0xFE) {
            if (!jis0212)
                return Jis0208((lead - 0xA1u) * 94u + b - 0xA1u);
            // This character is written straight to output_, so the codes before it must be
            // converted first. The 0x8F that was taken off is put back, since the EUC-JP converter
            // needs it to know the character set.
            FlushCode();
            char in[3] = {'\x8F', static_cast<char>(lead), static_cast<char>(b)};
            char* from = in;
            std::size_t left = 3;
            const std::size_t had = output_.size();
            output_.resize(had + 8);
            char* to = output_.data() + had;
            std::size_t room = 8;
            const bool ok = jis0212_ != nullptr && iconv(Handle(jis0212_), &from, &left, &to,
                                                         &room) != static_cast<std::size_t>(-1);
            output_.resize(static_cast<std::size_t>(to - output_.data()));
            if (!ok) {
                iconv(Handle(jis0212_), nullptr, nullptr, nullptr, nullptr);
                output_ += kReplacement;
            }
            return;
        }
        Error();
        if (b < 0x80)
            code_ += static_cast<char>(b);
        return;
    }
    if (b < 0x80)
        code_ += static_cast<char>(b);
    else if (b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE))
        lead_ = b;
    else
        Error();
}

// iso_ is what the next byte is read as, isoOutput_ the character set of the last valid escape, to
// return to when an escape turns out bad. isoOutputFlag_ is set from a valid escape until
// something follows it. lead_ counts only in TrailByte and Escape.
void TextDecoder::Iso2022JpByte(unsigned char b) {
    const auto plain = [](unsigned char c) { return c <= 0x7F && c != 0x0E && c != 0x0F; };
    switch (iso_) {
    case Iso2022::Ascii:
    case Iso2022::Roman:
        if (b == 0x1B) {
            iso_ = Iso2022::EscapeStart;
            return;
        }
        isoOutputFlag_ = false;
        // The Roman set differs from ASCII in two places, the yen sign and the overline. They go
        // out by code point because the table would read both bytes as ASCII.
        if (iso_ == Iso2022::Roman && b == 0x5C)
            return Put(0xA5);
        if (iso_ == Iso2022::Roman && b == 0x7E)
            return Put(0x203E);
        if (plain(b))
            code_ += static_cast<char>(b);
        else
            Error();
        return;
    case Iso2022::Katakana:
        if (b == 0x1B) {
            iso_ = Iso2022::EscapeStart;
            return;
        }
        isoOutputFlag_ = false;
        // Moves the seven-bit katakana to their single bytes in Shift_JIS: 0x31 becomes 0xB1.
        if (b >= 0x21 && b <= 0x5F)
            code_ += static_cast<char>(b + 0x80);
        else
            Error();
        return;
    case Iso2022::LeadByte:
        if (b == 0x1B) {
            iso_ = Iso2022::EscapeStart;
            return;
        }
        isoOutputFlag_ = false;
        if (b >= 0x21 && b <= 0x7E) {
            lead_ = b;
            iso_ = Iso2022::TrailByte;
        } else {
            Error();
        }
        return;
    case Iso2022::TrailByte:
        // An escape in the middle of a pair ends it with an error but still counts as an escape.
        if (b == 0x1B) {
            iso_ = Iso2022::EscapeStart;
            return Error();
        }
        // Good or bad, the second byte ends the pair, and the next byte starts a new one.
        iso_ = Iso2022::LeadByte;
        if (b >= 0x21 && b <= 0x7E)
            return Jis0208((lead_ - 0x21u) * 94u + b - 0x21u);
        return Error();
    case Iso2022::EscapeStart:
        if (b == 0x24 || b == 0x28) {
            lead_ = b;
            iso_ = Iso2022::Escape;
            return;
        }
        isoOutputFlag_ = false;
        // Not an escape after all: the ESC is an error and b is read again in the former character
        // set. That set is no escape state, so the call goes no deeper. ESC 0x41 in ASCII gives an
        // error and then A.
        iso_ = isoOutput_;
        Error();
        return Iso2022JpByte(b);
    case Iso2022::Escape: {
        const unsigned char lead = lead_;
        lead_ = 0;
        std::optional<Iso2022> state;
        if (lead == 0x28 && b == 0x42)
            state = Iso2022::Ascii;
        else if (lead == 0x28 && b == 0x4A)
            state = Iso2022::Roman;
        else if (lead == 0x28 && b == 0x49)
            state = Iso2022::Katakana;
        else if (lead == 0x24 && (b == 0x40 || b == 0x42))
            state = Iso2022::LeadByte;
        if (state) {
            iso_ = isoOutput_ = *state;
            // Two escapes with nothing between them are an error, though the second still takes
            // effect. The old flag has to be read before it is set for this escape.
            const bool output = isoOutputFlag_;
            isoOutputFlag_ = true;
            if (output)
                Error();
            return;
        }
        isoOutputFlag_ = false;
        iso_ = isoOutput_;
        Error();
        // Both bytes after the ESC are read again as text, in their order: in ASCII, ESC ( X gives
        // an error and then "(X".
        Iso2022JpByte(lead);
        return Iso2022JpByte(b);
    }
    }
}

void TextDecoder::Iso2022JpEnd() {
    switch (iso_) {
    case Iso2022::TrailByte:
        iso_ = Iso2022::LeadByte;
        return Error();
    case Iso2022::EscapeStart:
        isoOutputFlag_ = false;
        iso_ = isoOutput_;
        return Error();
    case Iso2022::Escape: {
        const unsigned char lead = lead_;
        lead_ = 0;
        isoOutputFlag_ = false;
        iso_ = isoOutput_;
        Error();
        Iso2022JpByte(lead);
        // Reading the lead again may have begun a pair, when the character set is the double-byte
        // one; the second call reports that too. Input ending in ESC $ then gives two errors,
        // while in ASCII it gives an error and "$".
        return Iso2022JpEnd();
    }
    default:
        return;
    }
}

// The characters of a double-byte code page (GBK, gb18030, Big5, EUC-KR) from bytes[i] on,
// until `end` or an ASCII byte; a character cut at the piece's end waits in cut_.
void TextDecoder::MultiByteChars(std::string_view bytes, std::size_t& i, std::size_t end) {
    const auto length = [this](unsigned char lead, int second) -> std::size_t {
        // 0x80 and 0xFF start no pair; they go to code_ alone, and FlushCode decides what they
        // become.
        if (lead < 0x81 || lead == 0xFF)
            return 1;
        if (second < 0)
            return 0; // not known yet
        return Chinese(encoding_) && second >= 0x30 && second <= 0x39 ? 4 : 2;
    };
    // Completes the character left by the last piece. The length is asked again after each byte,
    // as the second one settles it: with 0x81 0x30 waiting in gb18030, two more bytes are taken
    // before the four go to code_.
    while (!cut_.empty() && i < bytes.size()) {
        cut_ += bytes[i++];
        const std::size_t need =
            length(static_cast<unsigned char>(cut_[0]), static_cast<unsigned char>(cut_[1]));
        if (cut_.size() >= need) {
            code_ += cut_;
            cut_.clear();
        }
    }
    while (i < end) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80 && cut_.empty())
            return;
        // Looks as far as the whole piece and not just to end, so a character that starts before
        // end is taken whole and i may come out beyond it.
        const int second = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : -1;
        std::size_t need = length(lead, second);
        if (need == 0 || i + need > bytes.size()) {
            cut_.assign(bytes.substr(i));
            i = bytes.size();
            return;
        }
        code_.append(bytes.substr(i, need));
        i += need;
    }
}

void TextDecoder::FeedAsciiCompatible(std::string_view bytes, const Out& out) {
    std::size_t i = 0;
    const char* p = bytes.data();
    while (i < bytes.size()) {
        // Only between characters is an ASCII byte surely text, since a trail byte may be below
        // 0x80 as well. Such a run goes to the callback as a view of the input, without a copy.
        if (lead_ == 0 && !jis0212Lead_ && cut_.empty()) {
            const std::size_t ascii = AsciiEnd(p, i, bytes.size());
            if (ascii > i) {
                Emit(out);
                out(bytes.substr(i, ascii - i));
                i = ascii;
                continue;
            }
        }
        // Bounds what code_ and output_ gather before the Emit at the end of the round.
        const std::size_t end = std::min(bytes.size(), i + kSlice);
        if (encoding_ == E::ShiftJis || encoding_ == E::EucJp) {
            const bool sjis = encoding_ == E::ShiftJis;
            // Takes one byte at least, so each round moves on. It stops before an ASCII byte
            // between characters, to leave that run to the fast path, but not while a lead waits
            // for its trail.
            do {
                const auto b = static_cast<unsigned char>(p[i++]);
                if (sjis)
                    ShiftJisByte(b);
                else
                    EucJpByte(b);
            } while (i < end && (static_cast<unsigned char>(p[i]) >= 0x80 || lead_ != 0));
        } else if (SingleByte(encoding_) || encoding_ == E::XUserDefined) {
            const std::size_t stop = std::min(end, [&] {
                std::size_t j = i;
                while (j < bytes.size() && static_cast<unsigned char>(p[j]) >= 0x80)
                    ++j;
                return j;
            }());
            if (encoding_ == E::XUserDefined) {
                // Bytes 0x80 to 0xFF become U+F780 to U+F7FF, in the private use area.
                for (std::size_t j = i; j < stop; ++j)
                    Put(0xF780u + static_cast<unsigned char>(p[j]) - 0x80u);
            } else {
                code_.append(bytes.substr(i, stop - i));
            }
            i = stop;
        } else {
            MultiByteChars(bytes, i, end);
        }
        Emit(out);
    }
}

// Valid text goes out as views of the input, so only a character cut between pieces is copied. The
// callback may get an empty view, as between two bad bytes in a row.
void TextDecoder::FeedUtf8(std::string_view bytes, const Out& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // A character cut at the end of the last piece.
    while (!cut_.empty() && i < n) {
        const unsigned char b = p[i];
        // The allowed range for the next byte was stored with the cut character. A byte outside it
        // ends that character with one U+FFFD and is read again below.
        if (b < utf8Lower_ || b > utf8Upper_) {
            cut_.clear();
            out(kReplacement);
            break;
        }
        cut_ += static_cast<char>(b);
        ++i;
        // Only the second byte of a character has a narrower range.
        utf8Lower_ = 0x80;
        utf8Upper_ = 0xBF;
        if (cut_.size() == utf8Need_ + 1u) {
            out(cut_);
            cut_.clear();
        }
    }
    // The bytes from run up to i are valid and not yet handed out.
    std::size_t run = i;
    while (i < n) {
        i = AsciiEnd(bytes.data(), i, n);
        if (i >= n)
            break;
        const unsigned char b = p[i];
        std::uint8_t need = 0;
        // The narrowed ranges shut out overlong forms (after 0xE0 and 0xF0), surrogates (after
        // 0xED) and code points above U+10FFFF (after 0xF4).
        unsigned char lower = 0x80, upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            lower = b == 0xE0 ? 0xA0 : 0x80;
            upper = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            lower = b == 0xF0 ? 0x90 : 0x80;
            upper = b == 0xF4 ? 0x8F : 0xBF;
        }
        // A continuation byte without a lead, or a byte that can start no character: one U+FFFD
        // each.
        if (need == 0) {
            out(bytes.substr(run, i - run));
            out(kReplacement);
            run = ++i;
            continue;
        }
        // k counts the bytes that fit so far, the lead included. In E2 82 41 it stops at 2: the
        // two bytes give one U+FFFD and 41 is read again as A.
        std::size_t k = 1;
        for (; k <= need && i + k < n; ++k) {
            const unsigned char c = p[i + k];
            if (c < (k == 1 ? lower : 0x80) || c > (k == 1 ? upper : 0xBF))
                break;
        }
        if (k > need) {
            i += need + 1u;
            continue;
        }
        out(bytes.substr(run, i - run));
        // All bytes up to the end of the piece fit, so this is no error yet. The next byte's range
        // is kept along with them.
        if (i + k >= n) { // cut at the piece's end
            cut_.assign(bytes.substr(i));
            utf8Need_ = need;
            utf8Lower_ = k == 1 ? lower : 0x80;
            utf8Upper_ = k == 1 ? upper : 0xBF;
            return;
        }
        out(kReplacement); // the byte that broke the sequence is read again
        i += k;
        run = i;
    }
    if (run < n)
        out(bytes.substr(run));
}

void TextDecoder::FeedUtf16(std::string_view bytes) {
    const bool bigEndian = encoding_ == E::Utf16Be;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (utf16Lead_ == 0) {
            // The added 0x100 tells a waiting zero byte from none waiting; big-endian text in
            // Latin letters has a zero first in each unit.
            utf16Lead_ = 0x100u | b;
            continue;
        }
        const unsigned first = utf16Lead_ & 0xFF;
        utf16Lead_ = 0;
        const std::uint32_t unit = bigEndian ? (first << 8) | b : (b << 8u) | first;
        if (surrogate_ != 0) {
            const std::uint32_t lead = surrogate_;
            surrogate_ = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // The units D83D DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
                Put(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            Error(); // the unit is read on its own
        }
        // A lead surrogate waits for the next unit, also when it has just broken off another one.
        if (unit >= 0xD800 && unit <= 0xDBFF)
            surrogate_ = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            Error();
        else
            Put(unit);
    }
}

void TextDecoder::Feed(std::string_view bytes, const Out& out) {
    switch (encoding_) {
    case E::Utf8:
        return FeedUtf8(bytes, out);
    case E::Replacement:
        // The whole input counts as one error: a single U+FFFD for the first piece that is not
        // empty, and nothing after it.
        if (!replaced_ && !bytes.empty()) {
            replaced_ = true;
            out(kReplacement);
        }
        return;
    case E::Utf16Be:
    case E::Utf16Le:
    case E::Iso2022Jp:
        // Works in slices so that output_ stays small however long the piece is. A slice may end
        // inside a character, as the members keep the state.
        while (!bytes.empty()) {
            const std::string_view slice = bytes.substr(0, kSlice);
            bytes.remove_prefix(slice.size());
            if (encoding_ == E::Iso2022Jp)
                for (const char c : slice)
                    Iso2022JpByte(static_cast<unsigned char>(c));
            else
                FeedUtf16(slice);
            Emit(out);
        }
        return;
    default:
        return FeedAsciiCompatible(bytes, out);
    }
}

// The ISO-2022-JP character set and replaced_ stay as they are, so another text needs another
// decoder.
void TextDecoder::End(const Out& out) {
    switch (encoding_) {
    case E::Utf8:
        if (!cut_.empty())
            out(kReplacement);
        cut_.clear();
        return;
    case E::Utf16Be:
    case E::Utf16Le:
        // Half a unit and an unpaired surrogate may both be waiting; together they count as one
        // error.
        if (utf16Lead_ != 0 || surrogate_ != 0)
            Error();
        utf16Lead_ = surrogate_ = 0;
        break;
    case E::Iso2022Jp:
        Iso2022JpEnd();
        break;
    default:
        // One error for the unfinished character, however many of its bytes had come.
        if (lead_ != 0 || !cut_.empty())
            Error();
        lead_ = 0;
        jis0212Lead_ = false;
        cut_.clear();
        break;
    }
    Emit(out);
}

} // namespace quelmo
