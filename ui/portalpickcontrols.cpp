/*
 * Adds a portal pick button and a message line to a colour dialog and connects them to a picker
 * that can outlive the dialog. The picker's availability answer decides which pick button shows,
 * the portal's or Qt's. A click starts a pick, and its outcome comes back as a signal that sets
 * the dialog's colour, shows a message or just enables the button again. The picking_ flag marks a
 * pick as started here, so other outcomes are ignored.
 */
#include "ui/portalpickcontrols.h"

#include "ui/errortexts.h"
#include "ui/portalcolourpicker.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace quelmo {

namespace {

const char* const kQtPickText = "&Pick Screen Color";

// Qt's own pick button: the dialog's push button that carries Qt's words for it.
QPushButton* QtPickButton(QColorDialog& dialog) {
    // Qt's button is known only by its translated text. Ours can carry the same text, so the test
    // for an empty object name below keeps it from being taken for Qt's.
    const QString text = QCoreApplication::translate("QColorDialog", kQtPickText);
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text && button->objectName().isEmpty())
            return button;
    }
    return nullptr;
}

} // namespace

QString PortalPickControls::PickButtonText() {
    // translate hands back its source text when no catalogue has it, so an unchanged string
    // selects the Japanese label.
    const QString qt = QCoreApplication::translate("QColorDialog", kQtPickText);
    return qt != QLatin1String(kQtPickText) ? qt : QStringLiteral("画面の色を取得(&P)");
}

PortalPickControls::PortalPickControls(QColorDialog& dialog, PortalColourPicker& picker)
    : dialog_(dialog), picker_(picker) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    button_ = new QPushButton(PickButtonText(), &dialog);
    button_->setObjectName(QStringLiteral("PortalPickButton"));
    // Otherwise Enter in the dialog could press this button instead of OK.
    button_->setAutoDefault(false);
    button_->hide();
    message_ = new QLabel(&dialog);
    message_->setObjectName(QStringLiteral("PortalPickMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->hide();
    if (buttons)
        buttons->addButton(button_, QDialogButtonBox::ActionRole);
    if (auto* box = qobject_cast<QBoxLayout*>(dialog.layout())) {
        // indexOf gives -1 when the button box is not directly in this layout; the message then
        // goes at the end.
        const int at = buttons ? box->indexOf(buttons) : -1;
        box->insertWidget(at < 0 ? box->count() : at, message_);
    } else if (dialog.layout()) {
        dialog.layout()->addWidget(message_);
    }
    if (!buttons && dialog.layout())
        dialog.layout()->addWidget(button_);
    button_->hide(); // a button box shows what it is given; ours waits for the portal's answer

    connect(button_, &QPushButton::clicked, this, &PortalPickControls::StartPick);
    connect(&picker_, &PortalColourPicker::AvailabilityKnown, this, &PortalPickControls::Offer);
    connect(&picker_, &PortalColourPicker::Picked, this, [this](const QColor& colour) {
        if (!std::exchange(picking_, false))
            return;
        button_->setEnabled(true);
        dialog_.setCurrentColor(colour);
    });
    connect(&picker_, &PortalColourPicker::Cancelled, this, [this] {
        if (std::exchange(picking_, false))
            button_->setEnabled(true);
    });
    connect(&picker_, &PortalColourPicker::Failed, this, [this](const PortalError& error) {
        if (!std::exchange(picking_, false))
            return;
        button_->setEnabled(true);
        ShowMessage(QStringLiteral("画面の色を取得できません: %1").arg(ErrorText(error)));
    });
    // Asked again at every opening: a portal that started after us, or one that went away, is
    // seen at the next dialog.
    if (picker_.Known())
        Offer(picker_.Available());
    // The last known answer, if there is one, has been applied already; the new one reaches Offer
    // later from the event loop.
    picker_.Probe();
}

PortalPickControls::~PortalPickControls() {
    // A pick this dialog did not start is left running.
    if (picking_)
        picker_.Abort();
}

// Can run again with the same answer: a second true finds Qt's button already hidden and keeps the
// mark, so a later false still brings it back. isVisibleTo is used because the dialog may not be
// on screen yet, when isVisible would be false for all its children.
void PortalPickControls::Offer(bool available) {
    button_->setVisible(available);
    if (QPushButton* qt = QtPickButton(dialog_)) {
        // Hidden by us, or by Qt itself where it cannot read the screen: only ours is undone.
        if (available && qt->isVisibleTo(&dialog_)) {
            qt->hide();
            qt->setProperty("quelmoHidden", true);
        } else if (!available && qt->property("quelmoHidden").toBool()) {
            qt->show();
            // An empty variant removes the dynamic property.
            qt->setProperty("quelmoHidden", {});
        }
    }
}

void PortalPickControls::StartPick() {
    // The picker ignores Pick while busy and sends no signal for it, which would leave the button
    // disabled.
    if (picking_ || picker_.Busy())
        return;
    message_->hide();
    picking_ = true;
    button_->setEnabled(false);
    picker_.Pick(PortalColourPicker::ParentWindowHandle(&dialog_));
}

void PortalPickControls::ShowMessage(const QString& text) {
    message_->setText(text);
    message_->show();
}

} // namespace quelmo
