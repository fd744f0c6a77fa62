// Settings file: loaded when the window is created, saved at every close.
#include "ui/tfmmain_settings.h"

#include "core/commatext.h"
#include "core/inifile.h"
#include "core/integer.h"
#include "core/regularfile.h"
#include "core/settingskeys.h"
#include "ui/services.h"
#include "ui/text.h"
#include "ui/tfmmain.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextDocument>

#include <optional>

namespace quelmo {

namespace {

// See LoadSettings. A plain 10 MB box has some 170 000 lines.
constexpr std::size_t kMaxBoxLines = 500'000;
constexpr std::size_t kMaxHistoryItems = 1000;

QString FullPath(const std::string& path) {
    return QFileInfo(Utf8(path)).absoluteFilePath();
}

Result NotWritable(const std::string& path) {
    return Result::Failed((FullPath(path) + QStringLiteral(" に書き込めません")).toStdString());
}

// A missing or unreadable file reads as an empty one: every key then takes its default. So does
// anything that is not a regular file (a FIFO, a device, a directory): it is never read.
IniDocument ReadForLoading(const std::string& path) {
    RegularFileRead file = ReadRegularFile(path);
    if (file.status != RegularFileRead::Status::Read)
        return {};
    return IniDocument::Parse(std::move(file.bytes));
}

// Saving rewrites the file with every section and key it already holds. A file that exists but
// cannot be read would be replaced by our keys alone, so that counts as a refused write; so does
// a name taken by something that is not a regular file, which saving must leave as it is.
// A file not made yet starts from the one the settings were loaded from, when that is another
// (the read-only copy beside the executable), so its other sections and keys come along.
std::optional<IniDocument> ReadForSaving(const std::string& path, const std::string& loadedFrom) {
    RegularFileRead file = ReadRegularFile(path);
    switch (file.status) {
    case RegularFileRead::Status::Missing:
        return loadedFrom == path ? IniDocument() : ReadForLoading(loadedFrom);
    case RegularFileRead::Status::Read:
        return IniDocument::Parse(std::move(file.bytes));
    case RegularFileRead::Status::NotRegular:
    case RegularFileRead::Status::Failed:
        break;
    }
    return std::nullopt;
}

// The whole file goes to a temporary file beside it, which then replaces the old one: whatever
// fails on the way, the file on disk is the old one or the new one, never half of each. In a
// folder that cannot take the temporary file, a writable file is written in place. A symbolic
// link is written through and stays a link.
Result WriteWholeFile(const SettingsLocation& location, const IniDocument& ini) {
    const std::string& path = location.save;
    if (location.makeFolder)
        QDir().mkpath(QFileInfo(Utf8(path)).absolutePath()); // a failure shows in the open below
    // The rename would replace a FIFO or a device with a regular file, and the in-place fallback
    // would block on a FIFO: only a regular file, or none, is written.
    if (KindOfPath(path) == PathKind::Other)
        return NotWritable(path);
    QSaveFile file(Utf8(path));
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return NotWritable(path);
    bool written = true;
    ini.WriteTo([&](std::string_view piece) {
        if (written && !piece.empty())
            written = file.write(piece.data(), static_cast<qint64>(piece.size())) ==
                      static_cast<qint64>(piece.size());
    });
    if (!written) {
        file.cancelWriting();
        return NotWritable(path);
    }
    if (!file.commit())
        return NotWritable(path);
    return {};
}

// Left, Top, Width and Height are the window's outer frame. Before the window is first shown the
// window manager has not put a frame around it yet, so the frame cannot be subtracted from a
// stored outer size. This keeps the stored outer size and gives the client area the rest of it
// each time the frame turns out thicker or thinner than assumed, until the frame is known or
// someone else resizes the window.
class OuterSizeKeeper final : public QObject {
public:
    OuterSizeKeeper(QWidget* window, std::optional<int> width, std::optional<int> height)
        : QObject(window), window_(window), width_(width), height_(height) {
        setObjectName(QStringLiteral("OuterSizeKeeper"));
        margins_ = Margins();
        Apply();
        window->installEventFilter(this);
        if (window->isVisible() && !margins_.isNull())
            Finish(); // shown with its frame already known: nothing left to correct
    }

    // Stops watching; a later load brings its own.
    void Finish() {
        window_->removeEventFilter(this);
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            Check(event->type() == QEvent::Resize);
            break;
        default:
            break;
        }
        return false;
    }

private:
    QSize Margins() const { return window_->frameGeometry().size() - window_->size(); }

    void Apply() {
        const QSize m = margins_;
        applied_ = QSize(width_ ? *width_ - m.width() : window_->width(),
                         height_ ? *height_ - m.height() : window_->height());
        applied_ = applied_.expandedTo(QSize(0, 0));
        window_->resize(applied_);
        applied_ = window_->size();
    }

    void Check(bool resized) {
        const QSize m = Margins();
        if (m != margins_) {
            margins_ = m;
            Apply();
            if (!m.isNull())
                Finish(); // the real frame is known and accounted for
            return;
        }
        if (resized && window_->isVisible() && window_->size() != applied_)
            Finish(); // the user (or the window manager) chose another size: leave it
    }

    QWidget* window_;
    std::optional<int> width_, height_;
    QSize margins_;
    QSize applied_;
};

} // namespace

SettingsLocation DefaultSettingsLocation() {
    const QString perUser =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/quelmo/quelmo.ini");
    return ChooseSettingsLocation(
        SettingsPathFor(QCoreApplication::applicationFilePath().toStdString()),
        perUser.toStdString());
}

void TfmMain::WireSettings() {
    connect(edtMoji->document(), &QTextDocument::contentsChanged, this,
            [this] { uncutMoji_.reset(); });
    connect(edtOutHtml->document(), &QTextDocument::contentsChanged, this,
            [this] { uncutOutHtml_.reset(); });
#ifndef QT_NO_SESSIONMANAGER
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session's end is never refused: a save that fails there is not worth a logout
        // that cannot finish.
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { (void)SaveForSessionEnd(); });
    }
#endif
}

bool TfmMain::SaveForSessionEnd() {
    SessionEnding();
    return TrimAndSave().ok;
}

Result TfmMain::TrimAndSave() {
    TrimUrlHistory(5);
    return SaveSettings();
}

void TfmMain::LoadSettings() {
    const IniDocument ini = ReadForLoading(settings_.load);
    auto stored = [&ini](SettingId id) {
        return ini.ValueView(kSettingKeys[id].section, kSettingKeys[id].key);
    };
    auto integer = [&](SettingId id) -> std::optional<std::int32_t> {
        const auto value = stored(id);
        return value ? ReadInteger(*value) : std::nullopt;
    };
    auto text = [&](SettingId id) {
        const std::string_view value = stored(id).value_or(std::string_view());
        return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    };

    // Loading sets texts, sizes and lists only: no change signal may start a command (a new
    // size text would otherwise rebuild the tag).
    const QSignalBlocker blockers[] = {
        QSignalBlocker(edtRed),
        QSignalBlocker(edtGreen),
        QSignalBlocker(edtBlue),
        QSignalBlocker(edtMoji),
        QSignalBlocker(edtSize),
        QSignalBlocker(edtSize->lineEdit()),
        QSignalBlocker(edtColor),
        QSignalBlocker(edtBgColor),
        QSignalBlocker(edtOutHtml),
        QSignalBlocker(edtUrl),
        QSignalBlocker(edtUrl->lineEdit()),
    };

    move(quelmo::ReadInteger(stored(kLeft).value_or(std::string_view()), 0), y());
    move(x(), quelmo::ReadInteger(stored(kTop).value_or(std::string_view()), 0));
    // A missing or unreadable size keeps the window's own; a stored one is the outer size.
    const std::optional<int> width = integer(kWidth);
    const std::optional<int> height = integer(kHeight);
    for (QObject* child : children())
        if (auto* old = dynamic_cast<OuterSizeKeeper*>(child))
            old->Finish();
    if (width || height)
        new OuterSizeKeeper(this, width, height);

    // A missing height keeps the group's own.
    if (const auto groupHeight = integer(kInputGroupHeight))
        SetInputGroupHeight(*groupHeight);

    edtRed->setText(text(kRedText));
    edtGreen->setText(text(kGreenText));
    edtBlue->setText(text(kBlueText));
    // Each box is filled once, when its marker is gone: a box of megabytes filled twice would
    // double the time to open, and nothing looks at the box in between. A box line costs the
    // text widget some hundred bytes whatever its length, so a hand-made value of millions of
    // empty items would take gigabytes: a box gets at most kMaxBoxLines lines, and the whole
    // value is written back unchanged until the box is edited.
    const std::string_view storedMoji = stored(kMojiLines).value_or(std::string_view());
    bool mojiCut = false;
    std::string moji = CommaTextToFirstLines(storedMoji, kMaxBoxLines, mojiCut);
    edtSize->setEditText(text(kSizeText));
    edtColor->setText(text(kColorText));
    edtBgColor->setText(text(kBgColorText));
    const std::string_view storedOutHtml = stored(kOutHtmlLines).value_or(std::string_view());
    bool outHtmlCut = false;
    std::string outHtml = CommaTextToFirstLines(storedOutHtml, kMaxBoxLines, outHtmlCut);
    // Every close keeps only the newest five entries; older ones beyond kMaxHistoryItems would
    // only fill the drop-down list.
    SetUrlHistory(
        ReadCommaTextLast(stored(kUrlHistory).value_or(std::string_view()), kMaxHistoryItems));
    edtUrl->setEditText(text(kUrlText));
    Vandrels.FColor = integer(kFColor).value_or(Vandrels.FColor);
    Vandrels.BGColor = integer(kBGColor).value_or(Vandrels.BGColor);

    SetMojiText(ConvertMarker(moji, 'R'));
    moji = std::string();
    SetOutHtmlText(ConvertMarker(outHtml, 'R'));
    // After the filling: an edit from here on drops them (WireSettings).
    uncutMoji_ = mojiCut ? std::optional<std::string>(storedMoji) : std::nullopt;
    uncutOutHtml_ = outHtmlCut ? std::optional<std::string>(storedOutHtml) : std::nullopt;
}

Result TfmMain::SaveSettings() {
    std::optional<IniDocument> read = ReadForSaving(settings_.save, settings_.load);
    if (!read)
        return NotWritable(settings_.save);
    IniDocument& ini = *read;
    // The markers belong to the stored lines only: the boxes themselves are left as they are,
    // so a refused write changes nothing the user sees.
    const std::string moji = ConvertMarker(MojiText(), 'W');
    const std::string outHtml = ConvertMarker(OutHtmlText(), 'W');

    auto put = [&ini](SettingId id, std::string value) {
        ini.SetValue(kSettingKeys[id].section, kSettingKeys[id].key, std::move(value));
    };
    auto putInt = [&](SettingId id, std::int32_t value) { put(id, std::to_string(value)); };
    auto putText = [&](SettingId id, const QString& value) { put(id, value.toStdString()); };

    const QRect frame = frameGeometry();
    putInt(kLeft, frame.x());
    putInt(kTop, frame.y());
    putInt(kWidth, frame.width());
    putInt(kHeight, frame.height());
    putInt(kInputGroupHeight, InputGroupHeight());
    putText(kRedText, edtRed->text());
    putText(kGreenText, edtGreen->text());
    putText(kBlueText, edtBlue->text());
    put(kMojiLines, uncutMoji_ ? *uncutMoji_ : LinesToCommaText(moji));
    putText(kSizeText, edtSize->currentText());
    putText(kColorText, edtColor->text());
    putText(kBgColorText, edtBgColor->text());
    put(kOutHtmlLines, uncutOutHtml_ ? *uncutOutHtml_ : LinesToCommaText(outHtml));
    put(kUrlHistory, WriteCommaText(UrlHistory()));
    putText(kUrlText, edtUrl->currentText());
    putInt(kFColor, Vandrels.FColor);
    putInt(kBGColor, Vandrels.BGColor);

    return WriteWholeFile(settings_, ini);
}

} // namespace quelmo
