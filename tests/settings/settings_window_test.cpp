/*
 * Drives whole windows against a settings file and checks both ends: the bytes a close writes and
 * the state a newly opened window shows. Loading happens as a window opens and saving as it closes
 * or is told that the session ends, so a typical test writes a file, opens, edits, closes and
 * reads the file again. SettingsFile holds the path and the helpers for that round trip, while the
 * fakes from the fixture record error boxes and clipboard writes across several windows. The
 * expected bytes pin the format down, so a change to key names, their order, quoting or line ends
 * shows up here.
 */
#include "core/settings/history.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_parts.h"
#include "ui/colours.h"
#include "ui/defaultsettingslocation.h"
#include "ui/mainwindow.h"
#include "ui/partnames.h"
#include "ui/services.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

using namespace quelmo;
using quelmo::testing::Part;
using List = std::vector<std::string>;

namespace {

// Gives an empty string when the file cannot be opened, so a missing file and an empty one look
// alike to the caller; a test that needs the difference asks QFile::exists().
std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// Writes without QIODevice::Text, so the bytes land exactly as given and a test can choose CR, LF
// or NUL itself. A failed ASSERT here leaves just this helper, and the calling test runs on.
void WriteFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

class SettingsFile : public quelmo::testing::WindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path_ = SettingsPath();
        // A wrong caption fails whichever test raised the box, without that test having to look at
        // captions itself.
        fakes.errorBox.check = [](const auto& box) {
            EXPECT_EQ(box.caption, QStringLiteral("Quelmo"));
        };
    }

    // An empty path leaves the choice to MakeWindow(). Waiting for the window to be exposed comes
    // before the caller reads any geometry, because the size of the frame is settled by the
    // platform as the window is shown.
    std::unique_ptr<MainWindow> Open(const QString& settingsPath = {}) {
        auto window = MakeWindow(settingsPath);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // What the user gets after closing the window and starting again.
    std::unique_ptr<MainWindow> Restart(std::unique_ptr<MainWindow> window) {
        // Closing comes first because that is what saves. The old window is then destroyed before
        // the new one loads, so the new one cannot borrow state from it.
        EXPECT_TRUE(window->close());
        window.reset();
        return Open();
    }

    std::string File() const { return ReadFile(path_); }

    // Taken once in SetUp() and shared by File() and the tests that write the file by hand, so it
    // must be the same file that Open() uses when it gets no path.
    QString path_;
};

const std::string kHome(kHomePageAddress);

TEST_F(SettingsFile, WithoutAFileTheWindowOpensInItsDesignAtTheTopLeft) {
    auto w = Open();
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(w->size(), QSize(354, 272));
    EXPECT_EQ(w->InputGroupHeight(), 56);
    for (QLineEdit* e :
         {Part<QLineEdit>(w, partname::redField), Part<QLineEdit>(w, partname::greenField),
          Part<QLineEdit>(w, partname::blueField), Part<QLineEdit>(w, partname::textColourField),
          Part<QLineEdit>(w, partname::backgroundColourField)})
        EXPECT_EQ(e->text(), QString()) << e->objectName().toStdString();
    EXPECT_EQ(Part<QComboBox>(w, partname::sizeBox)->currentText(), QString());
    EXPECT_EQ(Part<QComboBox>(w, partname::addressBox)->currentText(), QString());
    EXPECT_EQ(w->InputText(), "");
    EXPECT_EQ(w->TagOutputText(), "");
    // The home page is in the list although nothing was stored: it is seeded on loading, not read
    // from the file.
    EXPECT_EQ(w->AddressHistory(), List{kHome});
    EXPECT_EQ(w->RememberedTextColour(), 0);
    EXPECT_EQ(w->RememberedBackgroundColour(), 0);
    // A remembered colour of 0 counts as no colour, so the preview stays on the system colours.
    EXPECT_EQ(w->PreviewTextColour(), kWindowTextSystemColour);
    EXPECT_EQ(w->PreviewBackgroundColour(), kWindowSystemColour);
    EXPECT_EQ(fakes.clipboard.writes.size(), 0u);
    EXPECT_EQ(w->StatusText(), QString());
    EXPECT_FALSE(QFile::exists(path_)); // loading writes nothing
}

TEST_F(SettingsFile, TheFirstCloseWritesEveryKeyInOrder) {
    auto w = Open();
    // Read before closing, since the file stores the outer size. That depends on the platform's
    // decorations and cannot be written here as a fixed number, unlike the group height of 56.
    const QRect frame = w->frameGeometry();
    ASSERT_TRUE(w->close());
    // An empty box is stored as one empty line and then the marker line, which leaves a lone comma
    // in front of the marker. The single-line fields get no marker and are stored as nothing after
    // the equals sign.
    EXPECT_EQ(File(), "[fmMain]\r\nLeft=0\r\nTop=0\r\nWidth=" + std::to_string(frame.width()) +
                          "\r\nHeight=" + std::to_string(frame.height()) +
                          "\r\n"
                          "edtRed_text=\r\nedtGreen_text=\r\nedtBlue_text=\r\n"
                          "edtMoji_text=,<!Quelmo>\r\nedtSize_text=\r\nedtColor_text=\r\n"
                          "edtBgColor_text=\r\nedtOutHtml_text=,<!Quelmo>\r\n"
                          "edtUrl_CommaText=" +
                          kHome +
                          "\r\nedtUrl_Text=\r\n"
                          "[GroupBoxTextInput]\r\nHeight=56\r\n"
                          "[Vandrels]\r\nFColor=0\r\nBGColor=0\r\n");
}

TEST_F(SettingsFile, EverythingComesBackAfterARestart) {
    auto w = Open();
    // Position, size and group height all differ from the design, so a key that failed to load
    // would show as a mismatch instead of passing by luck.
    w->move(30, 40);
    w->resize(420, 330);
    w->SetInputGroupHeight(80);
    const QRect frame = w->frameGeometry();
    EXPECT_EQ(frame.topLeft(), QPoint(30, 40));
    Part<QLineEdit>(w, partname::redField)->setText(QStringLiteral("255"));
    Part<QLineEdit>(w, partname::greenField)->setText(QStringLiteral("1 2"));
    // Quotes and a comma in a single-line field have to come back unchanged, although the same
    // characters need quoting in the list values.
    Part<QLineEdit>(w, partname::blueField)->setText(QStringLiteral("\"q\",c"));
    // Splits into five lines, of which the second, fourth and fifth are empty. The two line breaks
    // at the end are there because a reader that drops trailing empty items would lose them.
    w->SetInputText("色 指定\r\n\r\n, \"x\"\r\n\r\n");
    Part<QComboBox>(w, partname::sizeBox)->setEditText(QStringLiteral("+3"));
    Part<QLineEdit>(w, partname::textColourField)->setText(QStringLiteral("#FF0000"));
    Part<QLineEdit>(w, partname::backgroundColourField)->setText(QStringLiteral("#0000ff"));
    w->SetTagOutputText("<FONT SIZE=\"+3\" COLOR=\"#FF0000\">色</FONT>\r\n");
    // Seven entries, two more than a close keeps, so the first two are dropped. The empty entry
    // and the one with a comma must keep their places among the remaining five.
    w->SetAddressHistory({"1", "http://a b/", "3,x", "4", "", "6", "7"});
    Part<QComboBox>(w, partname::addressBox)
        ->setEditText(QStringLiteral("http://example.test/ページ"));
    // These numbers are saved under their own keys, apart from the texts in the two colour boxes
    // above. 255 is $0000FF and 16711680 is $FF0000.
    w->SetRememberedColours(255, 16711680);

    w = Restart(std::move(w));
    EXPECT_EQ(w->frameGeometry(), frame);
    EXPECT_EQ(w->InputGroupHeight(), 80);
    EXPECT_EQ(Part<QLineEdit>(w, partname::redField)->text(), QStringLiteral("255"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::greenField)->text(), QStringLiteral("1 2"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::blueField)->text(), QStringLiteral("\"q\",c"));
    EXPECT_EQ(w->InputText(), "色 指定\r\n\r\n, \"x\"\r\n\r\n");
    EXPECT_EQ(Part<QComboBox>(w, partname::sizeBox)->currentText(), QStringLiteral("+3"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::textColourField)->text(), QStringLiteral("#FF0000"));
    EXPECT_EQ(Part<QLineEdit>(w, partname::backgroundColourField)->text(),
              QStringLiteral("#0000ff"));
    EXPECT_EQ(w->TagOutputText(), "<FONT SIZE=\"+3\" COLOR=\"#FF0000\">色</FONT>\r\n");
    // Trimmed to the newest five at close, then seeded with the home page.
    EXPECT_EQ(w->AddressHistory(), (List{"3,x", "4", "", "6", "7", kHome}));
    EXPECT_EQ(Part<QComboBox>(w, partname::addressBox)->currentText(),
              QStringLiteral("http://example.test/ページ"));
    EXPECT_EQ(w->RememberedTextColour(), 255);
    EXPECT_EQ(w->RememberedBackgroundColour(), 16711680);
    EXPECT_EQ(w->PreviewTextColour(), 255);
    EXPECT_EQ(w->PreviewBackgroundColour(), 16711680);
    // An item with a space, a comma or a quote is wrapped in quotes and its inner quotes are
    // doubled, while an empty line is simply nothing between two commas. The five lines give five
    // items, and the marker follows as the sixth.
    EXPECT_NE(File().find("edtMoji_text=\"色 指定\",,\", \"\"x\"\"\",,,<!Quelmo>\r\n"),
              std::string::npos);

    // A folded input group stays folded.
    w->SetInputGroupHeight(0);
    w = Restart(std::move(w));
    EXPECT_EQ(w->InputGroupHeight(), 0);
    EXPECT_EQ(w->frameGeometry(), frame);
}

TEST_F(SettingsFile, HandEditedIntegersReadAsTheyStandOrTakeTheirDefault) {
    // Decimal, $, 0x and a leading x are read, also after blanks or a plus sign, but anything
    // behind the digits rejects the whole value. $FFFFFFFF fills 32 bits and reads as -1.
    // $100000000 needs 33 bits and 2147483648 is one past the largest signed value, so both take
    // the default of 0.
    const std::pair<std::string, ColourValue> cases[] = {
        {"$FF", 255},      {"0xFF", 255},      {"255", 255},      {"x0000ff", 255},
        {"  255", 255},    {"+255", 255},      {"-1", -1},        {"$FFFFFFFF", -1},
        {"12abc", 0},      {"255 ", 0},        {"", 0},           {"$", 0},
        {"2147483648", 0}, {"-2147483649", 0}, {"$100000000", 0}, {"\"255\"", 0},
    };
    for (const auto& [value, expected] : cases) {
        WriteFile(path_, "[Vandrels]\r\nFColor=" + value + "\r\nBGColor=" + value + "\r\n");
        auto w = Open();
        EXPECT_EQ(w->RememberedTextColour(), expected) << value;
        EXPECT_EQ(w->RememberedBackgroundColour(), expected) << value;
        // A value of 0, whether stored or fallen back to, leaves the system colour in place, while
        // -1 is applied like any other nonzero number.
        EXPECT_EQ(w->PreviewTextColour(), expected != 0 ? expected : kWindowTextSystemColour)
            << value;
    }

    // Bad and good keys are mixed to show that each falls back by itself: 12abc gives 0 while $10
    // beside it still reads as 16. The group height is 2 to the power of 41, too large for an
    // integer, so the group keeps its 56.
    WriteFile(path_, "[fmMain]\r\nLeft=12abc\r\nTop=$10\r\nWidth=abc\r\nHeight=400\r\n"
                     "[GroupBoxTextInput]\r\nHeight=0x20000000000\r\n");
    auto w = Open();
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(0, 16));
    EXPECT_EQ(w->width(), 354); // its own width, whatever the frame adds
    // A stored height is that of the frame, so it is compared with the outer geometry and not with
    // height().
    EXPECT_EQ(w->frameGeometry().height(), 400);
    EXPECT_EQ(w->InputGroupHeight(), 56);
}

TEST_F(SettingsFile, BlackIsStoredAsZeroAndNotApplied) {
    // Both spellings of zero are tried. The $000000 is read as a number and goes back as a plain
    // 0, so the original spelling is not kept.
    WriteFile(path_, "[Vandrels]\r\nFColor=0\r\nBGColor=$000000\r\n");
    auto w = Open();
    EXPECT_EQ(w->RememberedTextColour(), 0);
    EXPECT_EQ(w->PreviewTextColour(), kWindowTextSystemColour);
    EXPECT_EQ(w->PreviewBackgroundColour(), kWindowSystemColour);
    ASSERT_TRUE(w->close());
    EXPECT_NE(File().find("[Vandrels]\r\nFColor=0\r\nBGColor=0\r\n"), std::string::npos);
}

TEST_F(SettingsFile, ATypedMarkerLineSurvivesOnlyAsTheFirstLine) {
    auto w = Open();
    // The save adds a marker line of its own, so a typed one can be confused with it on loading.
    // As line one of the input box it stays; as line two of the output box it is dropped, and
    // three lines come back as two.
    w->SetInputText("<!Quelmo>\r\nabc");
    w->SetTagOutputText("abc\r\n<!Quelmo>\r\ndef");
    w = Restart(std::move(w));
    EXPECT_EQ(w->InputText(), "<!Quelmo>\r\nabc");
    EXPECT_EQ(w->TagOutputText(), "abc\r\ndef");
}

TEST_F(SettingsFile, AThreeMegabyteInputBoxComesBackWhole) {
    // The fixed seed gives the same text on each run, so a failure can be repeated. The pieces mix
    // separators, quotes, multi-byte characters and line breaks so that quoting is needed at
    // unpredictable places.
    std::mt19937 rng(3);
    const std::string pieces[] = {"abc", " ", ",", "\"", "日本語", "\r\n", "\r\n\r\n", "<x>"};
    std::string text;
    while (text.size() < (3u << 20))
        text += pieces[rng() % std::size(pieces)];
    // Ends the text in empty lines whatever the last random piece was.
    text += "\r\n\r\n";
    auto w = Open();
    w->SetInputText(text);
    w = Restart(std::move(w));
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two texts of three
    // megabytes.
    EXPECT_TRUE(w->InputText() == text) << "sizes " << w->InputText().size() << " " << text.size();
}

TEST_F(SettingsFile, OtherSectionsKeysAndLinesSurviveASave) {
    // Uses bare LF on purpose. Lines that were there keep their LF, even where the value is
    // replaced, and keys added by the save end in CRLF, so the result shows which lines are new.
    WriteFile(path_, "; notes by hand\n"
                     "[Other]\n"
                     "keep=this = exactly \n"
                     "\n"
                     "[fmMain]\n"
                     "Left=7\n"
                     "Unknown=stays\n"
                     "edtRed_text=12\n"
                     "[Vandrels]\n"
                     "Mystery=1\n");
    auto w = Open();
    EXPECT_EQ(Part<QLineEdit>(w, partname::redField)->text(), QStringLiteral("12"));
    Part<QLineEdit>(w, partname::redField)->setText(QStringLiteral("34"));
    ASSERT_TRUE(w->close());
    const std::string file = File();
    // Searching backwards from position 0 can match only at the start, which makes this a
    // starts-with check. The red field is replaced where it stands, and missing keys such as Top
    // are added at the end of their section.
    EXPECT_EQ(file.rfind("; notes by hand\n[Other]\nkeep=this = exactly \n\n[fmMain]\nLeft=7\n"
                         "Unknown=stays\nedtRed_text=34\nTop=0\r\n",
                         0),
              0u)
        << file;
    EXPECT_NE(file.find("[Vandrels]\nMystery=1\nFColor=0\r\nBGColor=0\r\n"), std::string::npos);
}

TEST_F(SettingsFile, ARefusedWriteKeepsTheWindowOpenAndTheBoxesAsTheyWere) {
    // Two ways for a write to be refused: the target is itself a directory, or the directory it
    // should lie in does not exist.
    for (const QString& target : {dir.filePath(QStringLiteral("adir")),
                                  dir.filePath(QStringLiteral("missing/quelmo.ini"))}) {
        fakes.errorBox.shown.clear();
        // On the second pass the directory is already there and mkdir() returns false, which does
        // not matter here.
        QDir(dir.path()).mkdir(QStringLiteral("adir"));
        auto w = Open(target);
        w->SetInputText("abc\r\n");
        w->SetTagOutputText("");
        // Repeating the close shows that a refused save leaves neither a marker line nor a cut
        // text behind in the boxes, and that one attempt raises one error box.
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_FALSE(w->close());
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(w->InputText(), "abc\r\n");
            EXPECT_EQ(w->TagOutputText(), "");
        }
        ASSERT_EQ(fakes.errorBox.shown.size(), 3u);
        EXPECT_EQ(fakes.errorBox.shown[0].text.toStdString(),
                  target.toStdString() + " に書き込めません.");
        EXPECT_FALSE(QFileInfo(target).isFile());
        w->hide();
    }
}

TEST_F(SettingsFile, BadFilesLoadWithEachUnreadableKeyAtItsDefault) {
    std::string garbage;
    std::mt19937 rng(11);
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>(rng());
    // Stops inside a quoted item. The missing closing quote lets the item run to the end of the
    // data, so the comma in it is text and the box gets two lines, not three.
    const std::string good = "[fmMain]\r\nLeft=5\r\nedtRed_text=r\r\nedtMoji_text=\"a b\",\"c,d";
    // Among duplicates the first key wins whatever its case, so Left is 1, yet the red field is
    // still found under the second head of the same name. The NUL case passes its length, 33,
    // because a C string would end at the first NUL. There the 4 is followed by a NUL, which makes
    // it no integer, so Left takes 0, while the text field keeps all three bytes.
    const struct {
        const char* name;
        std::string bytes;
        int left;
        std::string red;
        std::string input;
    } cases[] = {
        {"empty", "", 0, "", ""},
        {"garbage", garbage, 0, "", ""},
        {"garbage then keys", garbage + "\n[fmMain]\nLeft=9\n", 9, "", ""},
        {"truncated in a quoted line", good, 5, "r", "a b\r\nc,d"},
        {"truncated in a head", "[fmMain]\r\nLeft=5\r\n[Vand", 5, "", ""},
        {"duplicate keys", "[fmMain]\nLeft=1\nleft=2\n[FMMAIN]\nLeft=3\nedtRed_text=x\n", 1, "x",
         ""},
        {"CR only", "[fmMain]\rLeft=4\redtRed_text=y\redtMoji_text=a,,<!Quelmo>\r", 4, "y",
         "a\r\n"},
        {"LF only", "[fmMain]\nLeft=4\nedtRed_text=y\nedtMoji_text=a,,<!Quelmo>\n", 4, "y",
         "a\r\n"},
        {"NUL bytes", std::string("[fmMain]\nLeft=4\0\nedtRed_text=a\0b\n", 33), 0,
         std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases) {
        WriteFile(path_, c.bytes);
        auto w = Open();
        EXPECT_EQ(w->frameGeometry().left(), c.left) << c.name;
        EXPECT_EQ(Part<QLineEdit>(w, partname::redField)->text().toStdString(), c.red) << c.name;
        EXPECT_EQ(w->InputText(), c.input) << c.name;
        // None of the cases stores a width or height, so a different size would mean that damaged
        // data had been taken for one.
        EXPECT_EQ(w->size(), QSize(354, 272)) << c.name;
        // The file it started from is written back with our keys in it.
        ASSERT_TRUE(w->close()) << c.name;
        // Loading the saved file again shows that the save neither lost a readable value nor
        // turned the damaged part into something that now reads differently.
        auto again = Open();
        EXPECT_EQ(Part<QLineEdit>(again, partname::redField)->text().toStdString(), c.red)
            << c.name;
        EXPECT_EQ(again->InputText(), c.input) << c.name;
        again->hide();
    }
}

TEST_F(SettingsFile, AbsurdSizesAndPlacesDoNotBringTheWindowDown) {
    WriteFile(path_, "[fmMain]\r\nLeft=-2147483648\r\nTop=2147483647\r\nWidth=-5\r\n"
                     "Height=2147483647\r\n[GroupBoxTextInput]\r\nHeight=-100\r\n");
    // Built without Open(), which fails the test unless the window is exposed; a window placed at
    // the limits of a 32-bit integer may never be.
    auto w = MakeWindow();
    w->show();
    QTest::qWait(20);
    EXPECT_GE(w->width(), 0);
    // A negative group height ends as a folded group, not as the default of 56.
    EXPECT_EQ(w->InputGroupHeight(), 0);
    EXPECT_TRUE(w->close());
}

TEST_F(SettingsFile, LoadingRunsNoCommand) {
    WriteFile(
        path_,
        "[fmMain]\r\nWidth=380\r\nedtSize_text=+2\r\nedtMoji_text=abc\r\nedtColor_text=#FF0000\r\n"
        "edtUrl_Text=http://x/\r\n");
    auto w = Open();
    EXPECT_EQ(Part<QComboBox>(w, partname::sizeBox)->currentText(), QStringLiteral("+2"));
    EXPECT_EQ(w->TagOutputText(), "");
    // The spies are attached after the first load, so what they count comes from the two reloads
    // below.
    QSignalSpy sizeEdited(Part<QComboBox>(w, partname::sizeBox), &QComboBox::editTextChanged);
    QSignalSpy sizeChanged(Part<QComboBox>(w, partname::sizeBox), &QComboBox::currentTextChanged);
    QSignalSpy sizeLine(Part<QComboBox>(w, partname::sizeBox)->lineEdit(), &QLineEdit::textChanged);
    QSignalSpy mojiChanged(Part<QPlainTextEdit>(w, partname::inputBox),
                           &QPlainTextEdit::textChanged);
    WriteFile(path_, "[fmMain]\r\nWidth=400\r\nedtSize_text=-1\r\nedtMoji_text=def\r\n");
    // Taken before the reloads and compared after them: a higher number would mean that loading
    // had created child objects again.
    const auto components = w->findChildren<QObject*>().size();
    w->LoadSettings();
    w->LoadSettings();
    // Gives queued events a chance to run, so a signal or command that was merely postponed would
    // still be noticed.
    QTest::qWait(1);
    EXPECT_EQ(w->findChildren<QObject*>().size(), components);
    EXPECT_NE(w->findChild<QObject*>(QLatin1String(partname::menuPictures)), nullptr);
    EXPECT_EQ(w->frameGeometry().width(), 400);
    EXPECT_EQ(Part<QComboBox>(w, partname::sizeBox)->currentText(), QStringLiteral("-1"));
    EXPECT_EQ(w->InputText(), "def");
    // Counts cannot be negative, so a sum of 0 means that none of the four signals came, although
    // the size and the input text did change.
    EXPECT_EQ(sizeEdited.count() + sizeChanged.count() + sizeLine.count() + mojiChanged.count(), 0);
    EXPECT_EQ(w->TagOutputText(), "");
    EXPECT_EQ(fakes.clipboard.writes.size(), 0u);
    EXPECT_EQ(w->StatusText(), QString());
}

TEST_F(SettingsFile, TheSessionEndSavesLikeACloseAndASecondSaveChangesNothing) {
    auto w = Open();
    w->SetInputText("abc\r\n");
    w->SetAddressHistory({"1", "2", "3", "4", "5", "6"});
    // This saves but leaves the window open, so the file can be kept here and compared byte for
    // byte with what the close writes.
    EXPECT_TRUE(w->SaveForSessionEnd());
    const std::string first = File();
    EXPECT_NE(first.find("edtMoji_text=abc,,<!Quelmo>\r\n"), std::string::npos);
    // Six entries were set and a save keeps five, so the oldest is gone. The second save must not
    // trim once more.
    EXPECT_NE(first.find("edtUrl_CommaText=2,3,4,5,6\r\n"), std::string::npos);
    EXPECT_EQ(w->InputText(), "abc\r\n");
    // The desktop closes the window after the session manager is answered: that save finds
    // nothing new to write.
    ASSERT_TRUE(w->close());
    EXPECT_EQ(File(), first);
    EXPECT_EQ(w->InputText(), "abc\r\n");
}

// Logout, shutdown, SIGTERM and SIGHUP: nobody is there to answer an error box, and a refused
// close would hold the session's end forever. A close the user asks for keeps the box.
TEST_F(SettingsFile, ASaveThatFailsAtTheSessionEndEndsWithoutABox) {
    // With a directory standing where the file should go, saves to this target fail.
    QDir(dir.path()).mkdir(QStringLiteral("adir"));
    const QString target = dir.filePath(QStringLiteral("adir"));

    auto user = Open(target);
    EXPECT_FALSE(user->close());
    // The user's close raises the one box of this test. The later counts stay at 1, which shows
    // that the session's closes add none.
    EXPECT_EQ(fakes.errorBox.shown.size(), 1u);
    // The session ends while the window is still open after that refused close.
    EXPECT_TRUE(user->CloseForSessionEnd());
    EXPECT_FALSE(user->isVisible());
    EXPECT_EQ(fakes.errorBox.shown.size(), 1u);

    auto managed = Open(target);
    EXPECT_FALSE(managed->SaveForSessionEnd()); // the session manager's request
    EXPECT_TRUE(managed->close());              // and the close that follows it
    // Once SaveForSessionEnd() has been called, even a plain close() goes through without a box,
    // though the save failed. The refused close of the first window, with no such call before it,
    // shows the difference.
    EXPECT_EQ(fakes.errorBox.shown.size(), 1u);
    EXPECT_TRUE(QFileInfo(target).isDir());

    // Where the save succeeds, the session's close saves exactly as the user's does.
    auto good = Open();
    Part<QLineEdit>(good, partname::redField)->setText(QStringLiteral("77"));
    EXPECT_TRUE(good->CloseForSessionEnd());
    EXPECT_NE(File().find("edtRed_text=77\r\n"), std::string::npos);
}

// A hand-made value of hundreds of thousands of empty lines: the box takes the first 500 000,
// the file keeps the whole value until the box is edited.
TEST_F(SettingsFile, AHugeBoxValueIsCutInTheBoxButKeptInTheFileUntilEdited) {
    // 600,000 commas separate 600,001 empty items. The box takes 500,000 lines, which have 499,999
    // line breaks between them.
    const std::string commas(600'000, ',');
    std::string history;
    // h0 to h1999 and the final entry make 2001. Keeping the newest thousand leaves h1001 to h1999
    // and that last one.
    for (int i = 0; i < 2000; ++i)
        history += "h" + std::to_string(i) + ",";
    history += "last";
    WriteFile(path_, "[fmMain]\r\nedtMoji_text=" + commas + "\r\nedtOutHtml_text=x\r\n" +
                         "edtUrl_CommaText=" + history + "\r\n");
    auto w = Open();
    const std::string moji = w->InputText();
    EXPECT_EQ(std::count(moji.begin(), moji.end(), '\n'), 499'999);
    const List urls = w->AddressHistory();
    ASSERT_EQ(urls.size(), 1001u); // the newest thousand, then the home page
    EXPECT_EQ(urls.front(), "h1001");
    EXPECT_EQ(urls[999], "last");

    // Unedited: the whole value goes back; the other box is written from what it shows.
    ASSERT_TRUE(w->close());
    EXPECT_NE(File().find("edtMoji_text=" + commas + "\r\n"), std::string::npos);
    EXPECT_NE(File().find("edtOutHtml_text=x,<!Quelmo>\r\n"), std::string::npos);

    // Edited: the box is what is saved.
    w = Open();
    // One typed character is enough to count as an edit; from then on the value held for the file
    // is given up, including the 100,001 items the box never showed.
    QTest::keyClick(Part<QPlainTextEdit>(w, partname::inputBox), Qt::Key_A);
    ASSERT_TRUE(w->close());
    EXPECT_EQ(File().find(commas), std::string::npos);
    // The letter lands on the first line. The 500,000 lines need 499,999 commas between them and
    // one more before the marker.
    EXPECT_NE(File().find("edtMoji_text=a" + std::string(499'999, ',') + ",<!Quelmo>\r\n"),
              std::string::npos);
}

// Fails the test instead of hanging the suite when something blocks on a special file.
class HangGuard {
public:
    // When the time runs out, SIGALRM ends the whole process by default, which also works while a
    // system call is blocked. A process has one alarm, so a second guard would replace the first
    // and guards must not be nested.
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

TEST_F(SettingsFile, OnlyARegularFileIsEverReadOrReplaced) {
    const QString path = path_;
    const QString regular = dir.filePath(QStringLiteral("real.ini"));
    const std::string stored = "; mine\n[fmMain]\nedtRed_text=12\n";
    // Reading a FIFO can block for want of a writer, and /dev/zero never ends, so the path has to
    // be checked before it is read. A link is judged by what it leads to: one to a regular file
    // loads, and one to nothing loads as empty but can still be saved through.
    const struct {
        const char* name;
        std::function<void()> make;
        std::string red; // what loading finds
        bool saves;      // whether a user's close succeeds
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0); }, "", false},
        {"link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
         "", false},
        {"directory", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, "", false},
        {"dangling link", [&] { ASSERT_TRUE(QFile::link(regular, path)); }, "", true},
        {"link to a regular file",
         [&] {
             WriteFile(regular, stored);
             ASSERT_TRUE(QFile::link(regular, path));
         },
         "12", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the previous one is cleared first. remove() takes away a
        // FIFO or the link itself but not a directory, which the next call handles.
        QFile::remove(path);
        QDir(path).removeRecursively();
        QFile::remove(regular);
        c.make();
        const QFileInfo before(path);
        fakes.errorBox.shown.clear();

        // Declared before the window, so it is destroyed after it and the window's own teardown is
        // covered by the alarm too.
        HangGuard guard(20);
        auto w = Open();
        EXPECT_EQ(Part<QLineEdit>(w, partname::redField)->text().toStdString(), c.red);
        Part<QLineEdit>(w, partname::redField)->setText(QStringLiteral("34"));
        EXPECT_EQ(w->close(), c.saves);
        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        if (c.saves) {
            EXPECT_TRUE(fakes.errorBox.shown.empty());
            // Written through the link, which stays; what the file held besides our keys stays.
            const std::string file = ReadFile(regular);
            EXPECT_NE(file.find("edtRed_text=34"), std::string::npos) << file;
            // Behind the dangling link the file is new and starts with the section head; behind
            // the good link the hand-written comment line must still come first.
            EXPECT_EQ(file.rfind(c.red.empty() ? "[fmMain]" : "; mine\n[fmMain]\n", 0), 0u);
        } else {
            ASSERT_EQ(fakes.errorBox.shown.size(), 1u);
            EXPECT_EQ(fakes.errorBox.shown[0].text.toStdString(),
                      QFileInfo(path).absoluteFilePath().toStdString() + " に書き込めません.");
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(after.symLinkTarget(), before.symLinkTarget());
            // The refused save must not have put a regular file in place of the FIFO, link or
            // directory.
            EXPECT_FALSE(after.isFile() && !after.isSymLink());
            EXPECT_FALSE(QFileInfo::exists(regular));
            // The window is still open after the refused close. The session's close ends it
            // without needing the save to succeed.
            EXPECT_TRUE(w->CloseForSessionEnd());
        }
    }
}

} // namespace
