/*
 * Copies combo box items and splitter pane heights between Qt widgets and plain values; both
 * setters read the widget's current state before changing it.
 */
#include "ui/widgetvalues.h"

#include "ui/text.h"

#include <QComboBox>
#include <QSplitter>
#include <QStringList>

#include <algorithm>

namespace quelmo {

std::vector<std::string> ListItems(const QComboBox* box) {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(box->count()));
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    return items;
}

void SetListItems(QComboBox* box, const std::vector<std::string>& items) {
    const QString text = box->currentText();
    QStringList list;
    list.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& item : items)
        list << Utf8(item);
    box->clear();
    box->addItems(list);
    // Adding items to an emptied box makes the first one current, and clearing the index empties
    // the edit text, so the saved text goes back last.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

int FirstPaneHeight(const QSplitter* splitter) {
    return splitter->sizes().value(0);
}

void SetFirstPaneHeight(QSplitter* splitter, int height) {
    const QList<int> sizes = splitter->sizes();
    const int total = std::max(0, sizes.value(0) + sizes.value(1));
    height = std::max(0, height);
    // With panes of 200 and 300, height 120 gives {120, 380}; 600 gives {600, 0}, not a negative
    // size.
    splitter->setSizes({height, std::max(0, total - height)});
}

} // namespace quelmo
