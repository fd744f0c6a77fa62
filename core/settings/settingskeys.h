#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quelmo {

// The settings file's keys, in the order in which they are written and read.
enum class SettingKind { Integer, Text, CommaText };

struct SettingKey {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
};

enum SettingId {
    kLeft,
    kTop,
    kWidth,
    kHeight,
    kInputGroupHeight,
    kRedText,
    kGreenText,
    kBlueText,
    kInputLines,
    kSizeText,
    kTextColourCode,
    kBackgroundColourCode,
    kOutputLines,
    kAddressHistory,
    kAddressText,
    kTextColour,
    kBackgroundColour,
    kTagForm,
    kSettingCount
};

inline constexpr std::array<SettingKey, kSettingCount> kSettingKeys = {{
    {"fmMain", "Left", SettingKind::Integer},
    {"fmMain", "Top", SettingKind::Integer},
    {"fmMain", "Width", SettingKind::Integer},
    {"fmMain", "Height", SettingKind::Integer},
    {"GroupBoxTextInput", "Height", SettingKind::Integer},
    {"fmMain", "edtRed_text", SettingKind::Text},
    {"fmMain", "edtGreen_text", SettingKind::Text},
    {"fmMain", "edtBlue_text", SettingKind::Text},
    {"fmMain", "edtMoji_text", SettingKind::CommaText},
    {"fmMain", "edtSize_text", SettingKind::Text},
    {"fmMain", "edtColor_text", SettingKind::Text},
    {"fmMain", "edtBgColor_text", SettingKind::Text},
    {"fmMain", "edtOutHtml_text", SettingKind::CommaText},
    {"fmMain", "edtUrl_CommaText", SettingKind::CommaText},
    {"fmMain", "edtUrl_Text", SettingKind::Text},
    {"Vandrels", "FColor", SettingKind::Integer},
    {"Vandrels", "BGColor", SettingKind::Integer},
    // "SPAN" while the tag takes its SPAN form, and no key at all for the FONT form: a file
    // written before the choice existed, or while FONT is chosen, holds no [Options].
    {"Options", "TagForm", SettingKind::Text},
}};

// The executable's path with its extension, the part from the last dot of its file name,
// replaced by ".ini"; a name without a dot gets ".ini" appended. A dot in a folder name does
// not count.
std::string SettingsPathFor(std::string_view executablePath);

} // namespace quelmo
