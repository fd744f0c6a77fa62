#pragma once

#include <string>

class QPlainTextEdit;

namespace quelmo {

// A multi-line box's whole text with CR LF line breaks, and its filling from such a text; the
// rules and the settings file speak CR LF, the boxes hold '\n'. Filling drops the box's undo
// steps.
std::string BoxText(const QPlainTextEdit* box);
void SetBoxText(QPlainTextEdit* box, const std::string& crlfText);

} // namespace quelmo
