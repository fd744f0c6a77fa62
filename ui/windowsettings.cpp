// Settings file: loaded when the window is created, saved at every close.
#include "ui/windowsettings.h"

#include "core/base/asciitext.h"
#include "core/base/integer.h"
#include "core/colour/colour.h"
#include "core/settings/commatext.h"
#include "core/settings/inifile.h"
#include "core/settings/regularfile.h"
#include "net/address.h"
#include "ui/boxtext.h"
#include "ui/rememberedcolours.h"
#include "ui/text.h"
#include "ui/widgetvalues.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <utility>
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
    Result<std::string, FileReadError> file = ReadRegularFile(path);
    if (!file)
        return {};
    return IniDocument::Parse(std::move(*file));
}

// Saving rewrites the file with every section and key it already holds. A file that exists but
// cannot be read would be replaced by our keys alone, so that counts as a refused write; so does
// a name taken by something that is not a regular file, which saving must leave as it is.
// A file not made yet starts from the one the settings were loaded from, when that is another
// (the read-only copy beside the executable), so its other sections and keys come along.
std::optional<IniDocument> ReadForSaving(const std::string& path, const std::string& loadedFrom) {
    Result<std::string, FileReadError> file = ReadRegularFile(path);
    if (file)
        return IniDocument::Parse(std::move(*file));
    if (file.error() == FileReadError::Missing)
        return loadedFrom == path ? IniDocument() : ReadForLoading(loadedFrom);
    return std::nullopt; // not a regular file, or unreadable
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

WindowSettings::WindowSettings(const WindowSettingsParts& parts, SettingsLocation location,
                               QObject* parent)
    : QObject(parent), parts_(parts), location_(std::move(location)) {
    connect(parts_.input->document(), &QTextDocument::contentsChanged, this,
            [this] { uncutInput_.reset(); });
    connect(parts_.output->document(), &QTextDocument::contentsChanged, this,
            [this] { uncutOutput_.reset(); });
}

// One entry a key of kSettingKeys, in its order: how the window's value is saved and how the
// stored value is taken back. Adding a key is a line in kSettingKeys and one entry here.
const std::array<WindowSettings::SettingBinding, kSettingCount>& WindowSettings::SettingBindings() {
    using W = WindowSettings;
    using S = StoredSetting;
    using L = SettingsLoad;
    static constexpr std::array<SettingBinding, kSettingCount> bindings = {{
        {kLeft, [](W& w) -> SavedSetting { return w.parts_.window->frameGeometry().x(); },
         [](W& w, const S& s, L&) {
             w.parts_.window->move(Geometry(s.integer).value_or(0), w.parts_.window->y());
         }},
        {kTop, [](W& w) -> SavedSetting { return w.parts_.window->frameGeometry().y(); },
         [](W& w, const S& s, L&) {
             w.parts_.window->move(w.parts_.window->x(), Geometry(s.integer).value_or(0));
         }},
        // A missing or unreadable size keeps the window's own; a stored one is the outer size.
        {kWidth, [](W& w) -> SavedSetting { return w.parts_.window->frameGeometry().width(); },
         [](W&, const S& s, L& load) { load.width = Geometry(s.integer); }},
        // Comes right after the width, so both are known here.
        {kHeight, [](W& w) -> SavedSetting { return w.parts_.window->frameGeometry().height(); },
         [](W& w, const S& s, L& load) { w.KeepOuterSize(load.width, Geometry(s.integer)); }},
        // A missing height keeps the group's own.
        {kInputGroupHeight, [](W& w) -> SavedSetting { return FirstPaneHeight(w.parts_.splitter); },
         [](W& w, const S& s, L&) {
             if (s.integer)
                 SetFirstPaneHeight(w.parts_.splitter, *s.integer);
         }},
        {kRedText, [](W& w) -> SavedSetting { return w.parts_.red->text(); },
         [](W& w, const S& s, L&) { w.parts_.red->setText(s.text); }},
        {kGreenText, [](W& w) -> SavedSetting { return w.parts_.green->text(); },
         [](W& w, const S& s, L&) { w.parts_.green->setText(s.text); }},
        {kBlueText, [](W& w) -> SavedSetting { return w.parts_.blue->text(); },
         [](W& w, const S& s, L&) { w.parts_.blue->setText(s.text); }},
        {kInputLines, [](W& w) -> SavedSetting { return StoredBox(w.parts_.input, w.uncutInput_); },
         [](W& w, const S& s, L&) { FillBox(w.parts_.input, s.raw, w.uncutInput_); }},
        {kSizeText, [](W& w) -> SavedSetting { return w.parts_.size->currentText(); },
         [](W& w, const S& s, L&) { w.parts_.size->setEditText(s.text); }},
        {kTextColourCode, [](W& w) -> SavedSetting { return w.parts_.textColour->text(); },
         [](W& w, const S& s, L&) { w.parts_.textColour->setText(s.text); }},
        {kBackgroundColourCode,
         [](W& w) -> SavedSetting { return w.parts_.backgroundColour->text(); },
         [](W& w, const S& s, L&) { w.parts_.backgroundColour->setText(s.text); }},
        {kOutputLines,
         [](W& w) -> SavedSetting { return StoredBox(w.parts_.output, w.uncutOutput_); },
         [](W& w, const S& s, L&) { FillBox(w.parts_.output, s.raw, w.uncutOutput_); }},
        // Every close keeps only the newest five entries; older ones beyond kMaxHistoryItems
        // would only fill the drop-down list.
        // No address is stored with its user information (a password, perhaps).
        {kAddressHistory,
         [](W& w) -> SavedSetting {
             std::vector<std::string> items = ListItems(w.parts_.address);
             for (std::string& item : items)
                 item = net::WithoutUserInfo(item);
             return WriteCommaText(items);
         },
         [](W& w, const S& s, L&) {
             SetListItems(w.parts_.address, ReadCommaTextLast(s.raw, kMaxHistoryItems));
         }},
        {kAddressText,
         [](W& w) -> SavedSetting {
             return Utf8(net::WithoutUserInfo(w.parts_.address->currentText().toStdString()));
         },
         [](W& w, const S& s, L&) { w.parts_.address->setEditText(s.text); }},
        {kTextColour, [](W& w) -> SavedSetting { return w.parts_.remembered->textColour; },
         [](W& w, const S& s, L&) {
             ColourValue& c = w.parts_.remembered->textColour;
             c = s.integer.value_or(c);
         }},
        {kBackgroundColour,
         [](W& w) -> SavedSetting { return w.parts_.remembered->backgroundColour; },
         [](W& w, const S& s, L&) {
             ColourValue& c = w.parts_.remembered->backgroundColour;
             c = s.integer.value_or(c);
         }},
        {kTagForm,
         [](W& w) -> SavedSetting {
             if (w.parts_.spanForm->isChecked())
                 return QStringLiteral("SPAN");
             return std::monostate();
         },
         [](W& w, const S& s, L&) {
             const bool span = EqualsNoCase(s.raw, "SPAN");
             (span ? w.parts_.spanForm : w.parts_.fontForm)->setChecked(true);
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

void WindowSettings::KeepOuterSize(std::optional<int> width, std::optional<int> height) {
    for (QObject* child : parts_.window->children())
        if (auto* old = dynamic_cast<OuterSizeKeeper*>(child))
            old->Finish();
    if (width || height)
        new OuterSizeKeeper(parts_.window, width, height);
}

// Each box is filled once, when its marker is gone: a box of megabytes filled twice would double
// the time to open. A box line costs the text widget some hundred bytes whatever its length, so
// a hand-made value of millions of empty items would take gigabytes: a box gets at most
// kMaxBoxLines lines, and the whole value is written back unchanged until the box is edited.
void WindowSettings::FillBox(QPlainTextEdit* box, std::string_view stored,
                             std::optional<std::string>& uncut) {
    bool cut = false;
    SetBoxText(box, ChangeEndMarker(CommaTextToFirstLines(stored, kMaxBoxLines, cut),
                                    MarkerChange::Remove));
    // After the filling: an edit from here on drops it (see the constructor).
    uncut = cut ? std::optional<std::string>(stored) : std::nullopt;
}

// The markers belong to the stored lines only: the box itself is left as it is, so a refused
// write changes nothing the user sees.
std::string WindowSettings::StoredBox(const QPlainTextEdit* box,
                                      const std::optional<std::string>& uncut) {
    if (uncut)
        return *uncut;
    // In two statements, so that the box's text is freed before the stored lines are built: a
    // box of megabytes then reuses the heap it just gave back instead of asking for fresh pages.
    const std::string lines = ChangeEndMarker(BoxText(box), MarkerChange::Add);
    return LinesToCommaText(lines);
}

void WindowSettings::Load() {
    const IniDocument ini = ReadForLoading(location_.load);

    // Loading sets texts, sizes and lists only: no change signal may start a command (a new
    // size text would otherwise rebuild the tag).
    const QSignalBlocker blockers[] = {
        QSignalBlocker(parts_.red),
        QSignalBlocker(parts_.green),
        QSignalBlocker(parts_.blue),
        QSignalBlocker(parts_.input),
        QSignalBlocker(parts_.size),
        QSignalBlocker(parts_.size->lineEdit()),
        QSignalBlocker(parts_.textColour),
        QSignalBlocker(parts_.backgroundColour),
        QSignalBlocker(parts_.output),
        QSignalBlocker(parts_.address),
        QSignalBlocker(parts_.address->lineEdit()),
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

Result<void, SettingsError> WindowSettings::Save() {
    std::optional<IniDocument> read = ReadForSaving(location_.save, location_.load);
    if (!read)
        return NotWritable(location_.save);
    IniDocument& ini = *read;
    for (const SettingBinding& binding : SettingBindings()) {
        const SettingKey& key = kSettingKeys[binding.id];
        SavedSetting value = binding.save(*this);
        if (std::holds_alternative<std::monostate>(value)) {
            ini.RemoveValue(key.section, key.key);
            continue;
        }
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
    return WriteWholeFile(location_, ini);
}

} // namespace quelmo
