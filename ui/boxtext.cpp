#include "ui/boxtext.h"

#include "ui/text.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <cstring>

namespace quelmo {

namespace {

// Boxes hold line breaks as '\n'; the rules and the settings file speak CR LF. Takes a box's raw
// text: lines end in U+2029 between blocks and U+2028 within one (Shift+Enter). toPlainText()
// would map those too, but it also turns no-break spaces into plain ones, which changes the text.
std::string ToCrLf(QString text) {
    for (QChar& ch : text) {
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator)
            ch = u'\n';
    }
    const QByteArray utf8 = text.toUtf8();
    std::string out;
    out.reserve(static_cast<std::size_t>(utf8.size()) + static_cast<std::size_t>(utf8.count('\n')));
    // Copies whole lines at a time: the boxes may hold megabytes and the tag is rebuilt on every
    // keystroke in the size box.
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    while (p != end) {
        const auto* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            out.append(p, end);
            break;
        }
        out.append(p, nl);
        out += "\r\n";
        p = nl + 1;
    }
    return out;
}

// One decoding pass, then the CR of each CR LF is squeezed out in place: no second copy of a
// box that may hold megabytes.
QString FromCrLf(const std::string& text) {
    QString out = Utf8(text);
    const qsizetype first = out.indexOf(u'\r');
    if (first < 0)
        return out;
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    const char16_t* const end = begin + out.size();
    char16_t* to = begin + first;
    for (const char16_t* from = to; from != end; ++from) {
        if (*from == u'\r' && from + 1 != end && from[1] == u'\n')
            continue;
        *to++ = *from;
    }
    out.truncate(to - begin);
    return out;
}

// Fills a box the way setPlainText does, minus its second pass that gives every character of
// the new text the cursor's format again (a plain box only ever has the one format). The
// document turns undo off while it fills, so the old text's undo steps go with it.
void ReplaceBoxText(QPlainTextEdit* box, const std::string& crlfText) {
    QTextDocument* doc = box->document();
    doc->setPlainText(FromCrLf(crlfText));
    doc->setModified(false);
    box->setTextCursor(QTextCursor(doc));
}

} // namespace

std::string BoxText(const QPlainTextEdit* box) {
    return ToCrLf(box->document()->toRawText());
}

void SetBoxText(QPlainTextEdit* box, const std::string& crlfText) {
    ReplaceBoxText(box, crlfText);
}

} // namespace quelmo
