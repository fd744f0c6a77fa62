// Reads Chromium's answers (lines "label bytes code-points", bytes and code points in hex) and
// compares each with Quelmo's TextDecoder, fed the bytes whole and cut in two at every place.
#include "core/web/textdecoder.h"
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
using namespace quelmo;
int main(int, char** argv) {
    std::ifstream f(argv[1]);
    std::string line;
    // Counts per label, agreements in first and differences in second; operator[] starts a new
    // label at zero for both.
    std::map<std::string, std::pair<long, long>> res;
    std::map<std::string, int> shown;
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        std::string e, bs, exp;
        ls >> e >> bs >> exp;
        std::string in;
        {
            std::stringstream ss(bs);
            std::string t;
            // Bytes are separated by commas, so "95,5C" becomes the two bytes 0x95 0x5C.
            while (std::getline(ss, t, ','))
                in += (char)std::stoi(t, nullptr, 16);
        }
        // bytes.html names a UTF-16LE unit by its value, high byte first.
        if (e == "utf-16le")
            std::swap(in[0], in[1]);
        auto enc = EncodingForLabel(e);
        std::string out;
        // every cut position
        bool allSame = true;
        std::string first;
        // Cut 0 feeds an empty piece and then the whole input, so its result is the uncut reading
        // the later cuts must equal. Each cut needs a fresh decoder, because a character begun in
        // one piece is carried into the next.
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            TextDecoder d(*enc);
            std::string o;
            auto sink = [&](std::string_view s) { o += s; };
            d.Feed(std::string_view(in).substr(0, cut), sink);
            d.Feed(std::string_view(in).substr(cut), sink);
            d.End(sink);
            if (cut == 0)
                first = o;
            else if (o != first)
                allSame = false;
        }
        // Turns the UTF-8 output back into lower-case hex code points joined by dots, the form the
        // expected column must have, since the two are compared as strings.
        std::string got;
        for (size_t i = 0; i < first.size();) {
            unsigned char c = first[i];
            unsigned cp;
            int n;
            if (c < 0x80) {
                cp = c;
                n = 1;
            } else if (c < 0xE0) {
                cp = c & 0x1F;
                n = 2;
            } else if (c < 0xF0) {
                cp = c & 0x0F;
                n = 3;
            } else {
                cp = c & 7;
                n = 4;
            }
            // Each continuation byte adds six bits: E8 A1 A8 starts at 8, becomes 0x221, then
            // 0x8868.
            for (int k = 1; k < n; ++k)
                cp = (cp << 6) | (first[i + k] & 0x3F);
            i += n;
            char h[16];
            snprintf(h, 16, "%x", cp);
            if (!got.empty())
                got += '.';
            got += h;
        }
        auto& r = res[e];
        // A case whose uncut reading matches still counts as a difference if some cut changed the
        // output.
        if (got == exp && allSame)
            r.first++;
        else {
            r.second++;
            // Prints only the first five differences of each label; later ones are still counted.
            if (shown[e]++ < 5)
                printf("  %s %s want %s got %s%s\n", e.c_str(), bs.c_str(), exp.c_str(),
                       got.c_str(), allSame ? "" : " (cut differs)");
        }
    }
    long ok = 0, bad = 0;
    for (auto& [e, r] : res) {
        printf("%-16s agree %6ld differ %5ld\n", e.c_str(), r.first, r.second);
        ok += r.first;
        bad += r.second;
    }
    printf("all agree %ld differ %ld\n", ok, bad);
}
