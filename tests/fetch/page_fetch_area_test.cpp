// The page fetch on its own: plain widgets, a loopback server, the colour commands and the tag
// area it hands a page's colours to, and fakes for the desktop. What the window as a whole does
// with a fetch is in fetch_widget_test.cpp.
#include "tests/net/scripted_server.h"
#include "tests/support/fakes.h"
#include "tests/support/wait.h"
#include "ui/boxtext.h"
#include "ui/colourcommands.h"
#include "ui/colourdialog.h"
#include "ui/errorreport.h"
#include "ui/pagefetcharea.h"
#include "ui/statusline.h"
#include "ui/statustimer.h"
#include "ui/tagarea.h"
#include "ui/widgetvalues.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quelmo::testing {
namespace {

class RecordedPreview final : public PreviewColours {
public:
    void SetPreviewTextColour(ColourValue c) override { text = c; }
    void SetPreviewBackgroundColour(ColourValue c) override { background = c; }
    ColourValue text = 0x111111;
    ColourValue background = 0x222222;
};

// Joins the areas as the window does: the page's codes into the colour commands, then the tag
// rebuilt; and records what it was handed.
class Target final : public PageColoursTarget {
public:
    Target(ColourCommands& colours, TagArea& tag) : colours_(colours), tag_(tag) {}
    Result<void, ClipboardError> TakePageColours(const std::string& text,
                                                 const std::string& background) override {
        taken.emplace_back(text, background);
        colours_.ShowPageColours(text, background);
        return tag_.Rebuild();
    }
    std::vector<std::pair<std::string, std::string>> taken;

private:
    ColourCommands& colours_;
    TagArea& tag_;
};

QByteArray Answer(const char* status, const QByteArray& body) {
    return QByteArray("HTTP/1.1 ") + status +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray kPage =
    Answer("200 OK", "<HTML><BODY TEXT=\"#FF8000\" BGCOLOR=\"#0000Ff\">Hello</BODY></HTML>");

class PageFetchAlone : public ::testing::Test {
protected:
    void SetUp() override {
        size->setEditable(true);
        address->setEditable(true);
        address->setInsertPolicy(QComboBox::NoInsert); // as the window's: Enter adds no item
        timer->SetEnabled(false);
        status = std::make_unique<StatusLine>(line, timer);
        tag = new TagArea({input, output, size, textColour, rebuild, clear, make}, clipboard,
                          *status, errors, &owner);
        colours = new ColourCommands({red, green, blue, textColour, backgroundColour, chooseText,
                                      chooseBackground, decimalToText},
                                     work, *dialog, preview, *tag, errors, &owner);
        target = std::make_unique<Target>(*colours, *tag);
        area = new PageFetchArea({address, &owner}, *http, *status, *target, errors, &owner);
        owner.show();
    }
    void TearDown() override {
        delete area;
        EXPECT_TRUE(errors.shown.empty());
    }

    // Enter in the address box, then wait for the fetch to end.
    void FetchAndWait(const std::string& url) {
        address->setEditText(QString::fromStdString(url));
        QTest::keyClick(address, Qt::Key_Return);
        ASSERT_TRUE(area->Running());
        QUELMO_WAIT_TRUE(!area->Running(), 5000);
    }

    // Declared first: they outlive the widgets and the areas that use them.
    FakeClipboard clipboard;
    FakeColourChooser chooser;
    RecordedErrors errors;
    RecordedPreview preview;
    RememberedColours work;
    std::unique_ptr<StatusLine> status;
    std::unique_ptr<Target> target;
    QWidget owner;
    QComboBox* address = new QComboBox(&owner);
    QPlainTextEdit* input = new QPlainTextEdit(&owner);
    QPlainTextEdit* output = new QPlainTextEdit(&owner);
    QComboBox* size = new QComboBox(&owner);
    QLineEdit* red = new QLineEdit(&owner);
    QLineEdit* green = new QLineEdit(&owner);
    QLineEdit* blue = new QLineEdit(&owner);
    QLineEdit* textColour = new QLineEdit(&owner);
    QLineEdit* backgroundColour = new QLineEdit(&owner);
    QAction* rebuild = new QAction(&owner);
    QAction* clear = new QAction(&owner);
    QAction* make = new QAction(&owner);
    QAction* chooseText = new QAction(&owner);
    QAction* chooseBackground = new QAction(&owner);
    QAction* decimalToText = new QAction(&owner);
    QLabel* line = new QLabel(&owner);
    StatusTimer* timer = new StatusTimer(&owner);
    ColourDialog* dialog = new ColourDialog(chooser, &owner);
    net::HttpClient* http = new net::HttpClient(&owner);
    TagArea* tag = nullptr;
    ColourCommands* colours = nullptr;
    PageFetchArea* area = nullptr;
};

// What a page's colours change, with the input box empty or full, the clipboard willing or not,
// and what a failed fetch leaves alone.
TEST_F(PageFetchAlone, HandsThePagesColoursOverAndFailsWhenTheTagCannotBeCopied) {
    const std::string tag = "<FONT COLOR=\"#ff8000\">Hello</FONT>";
    const QString kFailed = QStringLiteral("接続失敗！！");
    const QString kNote =
        QStringLiteral("色の出所: 文字色 — ページの text 属性、背景色 — ページの bgcolor 属性");
    struct Case {
        const char* name;
        QByteArray answer;
        std::string input;
        bool refuse;
        bool handedOver;         // the target got ("#ff8000", "#0000ff") and the fields show it
        std::size_t attempts;    // copies the clipboard was asked for
        std::string outputAfter; // the output box held "old"
        QString statusText;
        int interval;
        QString toolTip;
    };
    const Case cases[] = {
        {"empty input", kPage, "", false, true, 0, "old", QStringLiteral("接続開始しました。"), 200,
         kNote},
        {"tag copied", kPage, "Hello", false, true, 1, tag,
         QStringLiteral("クリップボードに書き込みました。"), 3000, kNote},
        {"clipboard refuses", kPage, "Hello", true, true, 1, "old", kFailed, 5000, QString()},
        {"page missing", Answer("404 Not Found", "<body text=\"#ffffff\"></body>"), "Hello", false,
         false, 0, "old", kFailed, 5000, QStringLiteral("サーバーの応答: HTTP 404 Not Found")},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.answer(c.answer);
        SetBoxText(input, c.input);
        SetBoxText(output, "old");
        for (QLineEdit* field : {red, green, blue, textColour, backgroundColour})
            field->setText(QStringLiteral("x"));
        preview = RecordedPreview();
        work.textColour = 0x123456;
        work.backgroundColour = 0x654321;
        clipboard.attempts.clear();
        clipboard.fail = c.refuse;
        target->taken.clear();
        const std::vector<std::string> historyBefore = ListItems(address);

        FetchAndWait(server.url("/page"));

        using Taken = std::vector<std::pair<std::string, std::string>>;
        const Taken expected = c.handedOver ? Taken{{"#ff8000", "#0000ff"}} : Taken{};
        EXPECT_EQ(target->taken, expected) << c.name;
        EXPECT_EQ(textColour->text(), c.handedOver ? QStringLiteral("#ff8000") : "x") << c.name;
        EXPECT_EQ(backgroundColour->text(), c.handedOver ? QStringLiteral("#0000ff") : "x")
            << c.name;
        EXPECT_EQ(preview.text, c.handedOver ? 0x0080FFu : 0x111111u) << c.name;
        EXPECT_EQ(preview.background, c.handedOver ? 0xFF0000u : 0x222222u) << c.name;
        EXPECT_EQ(red->text(), c.handedOver ? QStringLiteral("255") : "x") << c.name;
        EXPECT_EQ(green->text(), c.handedOver ? QStringLiteral("128") : "x") << c.name;
        EXPECT_EQ(blue->text(), c.handedOver ? QStringLiteral("0") : "x") << c.name;
        // The remembered colours belong to the dialogs.
        EXPECT_EQ(work.textColour, 0x123456u) << c.name;
        EXPECT_EQ(work.backgroundColour, 0x654321u) << c.name;
        EXPECT_EQ(clipboard.attempts.size(), c.attempts) << c.name;
        EXPECT_EQ(BoxText(output), c.outputAfter) << c.name;
        EXPECT_EQ(status->Text(), c.statusText) << c.name;
        EXPECT_EQ(timer->Interval(), c.interval) << c.name;
        EXPECT_EQ(line->toolTip(), c.toolTip) << c.name;
        // Every page that answered went into the history, whatever the answer.
        std::vector<std::string> history = historyBefore;
        history.push_back(address->currentText().toStdString());
        EXPECT_EQ(ListItems(address), history) << c.name;
    }
}

} // namespace
} // namespace quelmo::testing
