#pragma once

#include "core/colour/colour.h"
#include "ui/rememberedcolours.h"

#include <QObject>

#include <string>

class QAction;
class QEvent;
class QLineEdit;

namespace quelmo {

class ColourDialog;
class ErrorReport;
class TagArea;

// What the colour commands may change of the output box: its two preview colours.
class PreviewColours {
public:
    virtual ~PreviewColours() = default;
    virtual void SetPreviewTextColour(ColourValue c) = 0;
    virtual void SetPreviewBackgroundColour(ColourValue c) = 0;
};

// The fields and commands the colour area owns.
struct ColourParts {
    QLineEdit* red = nullptr; // decimal R, G, B
    QLineEdit* green = nullptr;
    QLineEdit* blue = nullptr;
    QLineEdit* textColour = nullptr; // #RRGGBB codes
    QLineEdit* backgroundColour = nullptr;
    QAction* chooseTextColour = nullptr;
    QAction* chooseBackgroundColour = nullptr;
    QAction* decimalToTextColour = nullptr;
};

// The colour commands: the two colour dialogs, the RGB button, Enter in the code fields.
//
// Only the dialogs and the RGB button change the remembered colours; Enter in a code field
// changes what the preview shows and nothing that is saved. Usage: made once after
// the widgets; everything passed outlives it. It wires the three actions and Enter in the two
// code fields; the window hands it a fetched page's colours through ShowPageColours.
class ColourCommands final : public QObject {
public:
    ColourCommands(const ColourParts& parts, RememberedColours& remembered, ColourDialog& dialog,
                   PreviewColours& preview, TagArea& tag, ErrorReport& errors, QObject* parent);

    // Bits 0-7, 8-15 and 16-23 of `c` into the decimal fields.
    void ShowDecimal(ColourValue c);
    // A page's two colour codes into the code fields and the preview, the text colour into the
    // decimal fields. The remembered colours stay; the tag is the caller's to rebuild.
    void ShowPageColours(const std::string& text, const std::string& background);
    // A colour taken as its colour dialog takes the one chosen on OK: remembered, into its code
    // field, the preview and the decimal fields; the text colour rebuilds the tag as well.
    void TakeTextColour(ColourValue c);
    void TakeBackgroundColour(ColourValue c);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseTextColour();
    void ChooseBackgroundColour();
    void TakeDecimalAsTextColour();

    ColourParts parts_;
    RememberedColours& remembered_;
    ColourDialog& dialog_;
    PreviewColours& preview_;
    TagArea& tag_;
    ErrorReport& errors_;
};

} // namespace quelmo
