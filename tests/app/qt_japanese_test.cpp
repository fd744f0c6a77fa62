#include "app/qt_japanese.h"

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace quelmo::testing {
namespace {

// Qt's own texts, as a user meets them in the colour dialog, read in Japanese once the
// catalogue is in, under an English locale. (A message box's OK is "OK" in Japanese too.)
TEST(QtJapanese, ColourDialogSpeaksJapanese) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(InstallQtJapanese(*qApp));

    QColorDialog dialog;
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("色を選択"));
    QStringList texts;
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        texts << l->text();
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        texts << b->text();
    const QString all = texts.join(QLatin1Char('|'));
    for (const char* english : {"Basic colors", "Pick Screen Color", "Cancel", "Select Color"})
        EXPECT_FALSE(all.contains(QLatin1String(english), Qt::CaseInsensitive))
            << english << " in " << all.toStdString();
    for (const QString& japanese :
         {QStringLiteral("基本カラー"), QStringLiteral("スクリーンの色を取得"),
          QStringLiteral("キャンセル")})
        EXPECT_TRUE(all.contains(japanese)) << all.toStdString();
}

} // namespace
} // namespace quelmo::testing
