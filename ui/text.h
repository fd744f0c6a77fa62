#pragma once

#include <QKeyEvent>
#include <QString>

#include <string>

namespace quelmo {

// The window's texts are UTF-8 byte strings; widgets hold QString.
inline QString Utf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Either Enter key: the main keyboard's or the keypad's.
inline bool IsEnterKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace quelmo
