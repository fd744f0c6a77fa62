#pragma once

#include <QIcon>
#include <QList>

namespace quelmo {

// The menu pictures, drawn at run time so they stay crisp at any device pixel ratio:
// 0 three upright bars in red, green and blue; 1 the letters "Fo" in grey; 2 a framed page
// with lines.
QList<QIcon> MenuPictures();

// The application's icon.
QIcon ApplicationIcon();

} // namespace quelmo
