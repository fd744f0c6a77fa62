// Settings file: loaded when the window is created, saved at every close.
#include "ui/defaultsettingslocation.h"

#include "core/base/integer.h"
#include "core/settings/commatext.h"
#include "core/settings/inifile.h"
#include "core/settings/regularfile.h"
#include "core/settings/settingskeys.h"
#include "ui/boxtext.h"
#include "ui/mainwindow.h"
#include "ui/services.h"
#include "ui/text.h"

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
#include <QWidget>

#include <algorithm>
#include <optional>
#include <variant>

namespace quelmo {

namespace {

// See LoadSettings. A plain 10 MB box has some 170 000 lines.
constexpr std::size_t kMaxBoxLines = 500'000;
constexpr std::size_t kMaxHistoryItems = 1000;

QString FullPath(const std::string& path) {
    return QFileInfo(Utf8(path)).absoluteFilePath();
}

Failure<SettingsError> NotWritable(const std::string& path) {
    return Failure(SettingsError{SettingsError::Kind::NotWritable, FullPath(path).toStdString()});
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
Result<void, SettingsError> WriteWholeFile(const SettingsLocation& location,
                                           const IniDocument& ini) {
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

// A stored place or size as far as Qt's geometry can hold it: past QWIDGETSIZE_MAX a window's
// rectangle overflows int inside Qt. Every place and size a screen can have is far inside.
std::optional<int> Geometry(std::optional<int> stored) {
    if (!stored)
        return stored;
    return std::clamp(*stored, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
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

void MainWindow::WireSettings() {
    connect(inputBox_->document(), &QTextDocument::contentsChanged, this,
            [this] { uncutInput_.reset(); });
    connect(outputBox_->document(), &QTextDocument::contentsChanged, this,
            [this] { uncutOutput_.reset(); });
#ifndef QT_NO_SESSIONMANAGER
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session's end is never refused: a save that fails there is not worth a logout
        // that cannot finish.
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { (void)SaveForSessionEnd(); });
    }
#endif
}

bool MainWindow::SaveForSessionEnd() {
    SessionEnding();
    return TrimAndSave().has_value();
}

Result<void, SettingsError> MainWindow::TrimAndSave() {
    TrimAddressHistory(5);
    return SaveSettings();
}

// One entry a key of kSettingKeys, in its order: how the window saves the key and how it takes
// the stored value back. Adding a key is a line in kSettingKeys and one entry here.
const std::array<MainWindow::SettingBinding, kSettingCount>& MainWindow::SettingBindings() {
    using S = StoredSetting;
    using L = SettingsLoad;
    static constexpr std::array<SettingBinding, kSettingCount> bindings = {{
        {kLeft, [](MainWindow& w) -> SavedSetting { return w.frameGeometry().x(); },
         [](MainWindow& w, const S& s, L&) { w.move(Geometry(s.integer).value_or(0), w.y()); }},
        {kTop, [](MainWindow& w) -> SavedSetting { return w.frameGeometry().y(); },
         [](MainWindow& w, const S& s, L&) { w.move(w.x(), Geometry(s.integer).value_or(0)); }},
        // A missing or unreadable size keeps the window's own; a stored one is the outer size.
        {kWidth, [](MainWindow& w) -> SavedSetting { return w.frameGeometry().width(); },
         [](MainWindow&, const S& s, L& load) { load.width = Geometry(s.integer); }},
        // Comes right after the width, so both are known here.
        {kHeight, [](MainWindow& w) -> SavedSetting { return w.frameGeometry().height(); },
         [](MainWindow& w, const S& s, L& load) {
             w.KeepOuterSize(load.width, Geometry(s.integer));
         }},
        // A missing height keeps the group's own.
        {kInputGroupHeight, [](MainWindow& w) -> SavedSetting { return w.InputGroupHeight(); },
         [](MainWindow& w, const S& s, L&) {
             if (s.integer)
                 w.SetInputGroupHeight(*s.integer);
         }},
        {kRedText, [](MainWindow& w) -> SavedSetting { return w.redField_->text(); },
         [](MainWindow& w, const S& s, L&) { w.redField_->setText(s.text); }},
        {kGreenText, [](MainWindow& w) -> SavedSetting { return w.greenField_->text(); },
         [](MainWindow& w, const S& s, L&) { w.greenField_->setText(s.text); }},
        {kBlueText, [](MainWindow& w) -> SavedSetting { return w.blueField_->text(); },
         [](MainWindow& w, const S& s, L&) { w.blueField_->setText(s.text); }},
        {kInputLines,
         [](MainWindow& w) -> SavedSetting { return w.StoredBox(w.inputBox_, w.uncutInput_); },
         [](MainWindow& w, const S& s, L&) { w.FillBox(w.inputBox_, s.raw, w.uncutInput_); }},
        {kSizeText, [](MainWindow& w) -> SavedSetting { return w.sizeBox_->currentText(); },
         [](MainWindow& w, const S& s, L&) { w.sizeBox_->setEditText(s.text); }},
        {kTextColourCode, [](MainWindow& w) -> SavedSetting { return w.textColourField_->text(); },
         [](MainWindow& w, const S& s, L&) { w.textColourField_->setText(s.text); }},
        {kBackgroundColourCode,
         [](MainWindow& w) -> SavedSetting { return w.backgroundColourField_->text(); },
         [](MainWindow& w, const S& s, L&) { w.backgroundColourField_->setText(s.text); }},
        {kOutputLines,
         [](MainWindow& w) -> SavedSetting { return w.StoredBox(w.outputBox_, w.uncutOutput_); },
         [](MainWindow& w, const S& s, L&) { w.FillBox(w.outputBox_, s.raw, w.uncutOutput_); }},
        // Every close keeps only the newest five entries; older ones beyond kMaxHistoryItems
        // would only fill the drop-down list.
        {kAddressHistory,
         [](MainWindow& w) -> SavedSetting { return WriteCommaText(w.AddressHistory()); },
         [](MainWindow& w, const S& s, L&) {
             w.SetAddressHistory(ReadCommaTextLast(s.raw, kMaxHistoryItems));
         }},
        {kAddressText, [](MainWindow& w) -> SavedSetting { return w.addressBox_->currentText(); },
         [](MainWindow& w, const S& s, L&) { w.addressBox_->setEditText(s.text); }},
        {kTextColour, [](MainWindow& w) -> SavedSetting { return w.colourWork_.textColour; },
         [](MainWindow& w, const S& s, L&) {
             w.colourWork_.textColour = s.integer.value_or(w.colourWork_.textColour);
         }},
        {kBackgroundColour,
         [](MainWindow& w) -> SavedSetting { return w.colourWork_.backgroundColour; },
         [](MainWindow& w, const S& s, L&) {
             w.colourWork_.backgroundColour = s.integer.value_or(w.colourWork_.backgroundColour);
         }},
    }};
    static_assert(
        [] {
            for (std::size_t i = 0; i < bindings.size(); ++i)
                if (bindings[i].id != static_cast<SettingId>(i))
                    return false;
            return true;
        }(),
        "one binding a key, in the order of kSettingKeys");
    return bindings;
}

void MainWindow::KeepOuterSize(std::optional<int> width, std::optional<int> height) {
    for (QObject* child : children())
        if (auto* old = dynamic_cast<OuterSizeKeeper*>(child))
            old->Finish();
    if (width || height)
        new OuterSizeKeeper(this, width, height);
}

// Each box is filled once, when its marker is gone: a box of megabytes filled twice would double
// the time to open. A box line costs the text widget some hundred bytes whatever its length, so
// a hand-made value of millions of empty items would take gigabytes: a box gets at most
// kMaxBoxLines lines, and the whole value is written back unchanged until the box is edited.
void MainWindow::FillBox(QPlainTextEdit* box, std::string_view stored,
                         std::optional<std::string>& uncut) {
    bool cut = false;
    SetBoxText(box, ChangeEndMarker(CommaTextToFirstLines(stored, kMaxBoxLines, cut),
                                    MarkerChange::Remove));
    // After the filling: an edit from here on drops it (WireSettings).
    uncut = cut ? std::optional<std::string>(stored) : std::nullopt;
}

// The markers belong to the stored lines only: the box itself is left as it is, so a refused
// write changes nothing the user sees.
std::string MainWindow::StoredBox(const QPlainTextEdit* box,
                                  const std::optional<std::string>& uncut) {
    if (uncut)
        return *uncut;
    // In two statements, so that the box's text is freed before the stored lines are built: a
    // box of megabytes then reuses the heap it just gave back instead of asking for fresh pages.
    const std::string lines = ChangeEndMarker(BoxText(box), MarkerChange::Add);
    return LinesToCommaText(lines);
}

void MainWindow::LoadSettings() {
    const IniDocument ini = ReadForLoading(settings_.load);

    // Loading sets texts, sizes and lists only: no change signal may start a command (a new
    // size text would otherwise rebuild the tag).
    const QSignalBlocker blockers[] = {
        QSignalBlocker(redField_),
        QSignalBlocker(greenField_),
        QSignalBlocker(blueField_),
        QSignalBlocker(inputBox_),
        QSignalBlocker(sizeBox_),
        QSignalBlocker(sizeBox_->lineEdit()),
        QSignalBlocker(textColourField_),
        QSignalBlocker(backgroundColourField_),
        QSignalBlocker(outputBox_),
        QSignalBlocker(addressBox_),
        QSignalBlocker(addressBox_->lineEdit()),
    };

    SettingsLoad load;
    for (const SettingBinding& binding : SettingBindings()) {
        const SettingKey& key = kSettingKeys[binding.id];
        const std::optional<std::string_view> value = ini.ValueView(key.section, key.key);
        StoredSetting stored;
        stored.raw = value.value_or(std::string_view());
        switch (key.kind) {
        case SettingKind::Integer:
            stored.integer = value ? ReadInteger(*value) : std::nullopt;
            break;
        case SettingKind::Text:
            stored.text =
                QString::fromUtf8(stored.raw.data(), static_cast<qsizetype>(stored.raw.size()));
            break;
        case SettingKind::CommaText:
            break; // the binding reads the lines itself
        }
        binding.load(*this, stored, load);
    }
}

Result<void, SettingsError> MainWindow::SaveSettings() {
    std::optional<IniDocument> read = ReadForSaving(settings_.save, settings_.load);
    if (!read)
        return NotWritable(settings_.save);
    IniDocument& ini = *read;
    for (const SettingBinding& binding : SettingBindings()) {
        const SettingKey& key = kSettingKeys[binding.id];
        SavedSetting value = binding.save(*this);
        std::string written;
        switch (key.kind) {
        case SettingKind::Integer:
            written = std::to_string(std::get<std::int32_t>(value));
            break;
        case SettingKind::Text:
            written = std::get<QString>(value).toStdString();
            break;
        case SettingKind::CommaText:
            written = std::move(std::get<std::string>(value));
            break;
        }
        ini.SetValue(key.section, key.key, std::move(written));
    }
    return WriteWholeFile(settings_, ini);
}

} // namespace quelmo
