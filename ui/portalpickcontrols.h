#pragma once

#include <QObject>

class QColorDialog;
class QLabel;
class QPushButton;

namespace quelmo {

class PortalColourPicker;

// The portal's screen picking in one open colour dialog: a pick button in the dialog's button
// row, shown once the picker knows the portal offers picking, and a line above that row that
// says why a pick failed. While the portal offers picking, Qt's own pick button (which reads
// the screen itself) is hidden, so that the dialog has one way to pick.
//
//   QColorDialog dialog(...);
//   PortalPickControls controls(dialog, picker);   // before exec(); lives no longer than both
//   dialog.exec();                                 // a pick still running is dropped when the
//                                                  // controls go
//
// A picked colour becomes the dialog's current colour; a cancelled pick changes nothing.
class PortalPickControls final : public QObject {
    Q_OBJECT
public:
    PortalPickControls(QColorDialog& dialog, PortalColourPicker& picker);
    ~PortalPickControls() override;

    // The button's text: Qt's own words for its pick button where its catalogue has them.
    static QString PickButtonText();

private:
    void Offer(bool available);
    void StartPick();
    void ShowMessage(const QString& text);

    QColorDialog& dialog_;
    PortalColourPicker& picker_;
    QPushButton* button_ = nullptr;
    QLabel* message_ = nullptr;
    bool picking_ = false;
};

} // namespace quelmo
