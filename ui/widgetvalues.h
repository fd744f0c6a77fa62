#pragma once
// Values of plain Qt widgets, read and set the way the window and its areas keep them.

#include <string>
#include <vector>

class QComboBox;
class QSplitter;

namespace quelmo {

// The drop-down items of a combo box, first to last, as UTF-8. Setting them leaves the box's
// own text as it was.
std::vector<std::string> ListItems(const QComboBox* box);
void SetListItems(QComboBox* box, const std::vector<std::string>& items);

// The height of a vertical splitter's first pane; 0 is a folded pane. Setting it gives the
// second pane the rest of the two panes' height.
int FirstPaneHeight(const QSplitter* splitter);
void SetFirstPaneHeight(QSplitter* splitter, int height);

} // namespace quelmo
