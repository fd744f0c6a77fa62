#pragma once

#include "core/base/result.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingslocation.h"
#include "ui/errors.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class QAction;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QWidget;

namespace quelmo {

struct RememberedColours;

// What the settings file holds of the window: the parts it reads at the start and writes at
// every close.
struct WindowSettingsParts {
    QWidget* window = nullptr;     // its outer place and size
    QSplitter* splitter = nullptr; // the input group's height is its first pane
    QLineEdit* red = nullptr;      // the decimal fields' texts
    QLineEdit* green = nullptr;
    QLineEdit* blue = nullptr;
    QPlainTextEdit* input = nullptr; // the two boxes' lines
    QPlainTextEdit* output = nullptr;
    QComboBox* size = nullptr;       // its text
    QLineEdit* textColour = nullptr; // the code fields' texts
    QLineEdit* backgroundColour = nullptr;
    QComboBox* address = nullptr; // its text and its drop-down history
    RememberedColours* remembered = nullptr;
    QAction* fontForm = nullptr; // the two exclusive check items of the tag's form
    QAction* spanForm = nullptr;
};

// The settings file of the window: one binding a key of kSettingKeys says how the window's
// value is saved and how a stored one is taken back.
//
// Usage: the window makes one after its widgets, with the parts above (all of which outlive
// it) and the file's location, then calls Load once before it is shown and Save at every close.
// A stored box value longer than a box takes is kept here, whole, and written back until its
// box is edited: at most the size of the file that was read.
class WindowSettings final : public QObject {
public:
    WindowSettings(const WindowSettingsParts& parts, SettingsLocation location, QObject* parent);

    const SettingsLocation& Location() const { return location_; }

    // Every key from the file; a missing or unreadable file leaves every part as it is, a
    // missing or unreadable key takes its default. No change signal of a part fires.
    void Load();
    // Rewrites the whole file with every key, keeping its other sections and keys; the file on
    // disk is the old one or the new one, never half of each.
    Result<void, SettingsError> Save();

private:
    // A stored value reaches its binding read by the key's kind; a saved one leaves it as that
    // kind.
    struct StoredSetting {
        std::optional<std::int32_t> integer; // Integer: nullopt when missing or unreadable
        QString text;                        // Text: empty when missing
        std::string_view raw;                // the value as it stands; empty when missing
    };
    // std::monostate: the key is left out of the file (and taken out of an older one).
    using SavedSetting = std::variant<std::int32_t, QString, std::string, std::monostate>;
    struct SettingsLoad {
        std::optional<int> width; // held until the height comes
    };
    struct SettingBinding {
        SettingId id;
        SavedSetting (*save)(WindowSettings&);
        void (*load)(WindowSettings&, const StoredSetting&, SettingsLoad&);
    };
    static const std::array<SettingBinding, kSettingCount>& SettingBindings();

    void KeepOuterSize(std::optional<int> width, std::optional<int> height);
    static void FillBox(QPlainTextEdit* box, std::string_view stored,
                        std::optional<std::string>& uncut);
    static std::string StoredBox(const QPlainTextEdit* box,
                                 const std::optional<std::string>& uncut);

    WindowSettingsParts parts_;
    SettingsLocation location_;
    std::optional<std::string> uncutInput_, uncutOutput_;
};

} // namespace quelmo
