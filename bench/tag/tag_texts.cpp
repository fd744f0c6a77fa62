// The program's two forms of the tag for the size and colour texts of each line of stdin, for
// tools/legacy-font-compare. Every field is hex-encoded UTF-8, so that any text fits a line:
//   in:  <size>\t<colour>\n
//   out: <FONT form>\t<SPAN form>\n        (the body is "x")
#include "core/colour/fonttag.h"

#include <iostream>
#include <string>

namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string ToHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

} // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t tab = line.find('\t');
        const std::string size = FromHex(line.substr(0, tab));
        const std::string colour = tab == std::string::npos ? "" : FromHex(line.substr(tab + 1));
        std::cout << ToHex(quelmo::TagText(quelmo::TagForm::Font, "x", size, colour)) << '\t'
                  << ToHex(quelmo::TagText(quelmo::TagForm::Span, "x", size, colour)) << '\n';
    }
    return 0;
}
