#pragma once

#include "ui/services.h"

#include <QString>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quelmo::testing {

// Records every write; refuses like a clipboard another program holds open when `fail` is set.
class FakeClipboard final : public IClipboard {
public:
    void SetText(const std::string& utf8) override {
        if (fail)
            throw UserError("クリップボードを開くことができません");
        writes.push_back(utf8);
    }
    std::vector<std::string> writes;
    bool fail = false;
};

// Answers each opening with the next queued choice; nullopt is Cancel.
class FakeColorChooser final : public IColorChooser {
public:
    bool Execute(QWidget*, TColor initial, TColor& chosen) override {
        openedOn.push_back(initial);
        if (answers.empty())
            return false;
        const std::optional<TColor> answer = answers.front();
        answers.pop_front();
        if (!answer)
            return false;
        chosen = *answer;
        return true;
    }
    std::deque<std::optional<TColor>> answers;
    std::vector<TColor> openedOn;
};

class FakeErrorBox final : public IErrorBox {
public:
    struct Shown {
        QString caption, text;
    };
    void ShowError(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back({caption, text});
    }
    std::vector<Shown> shown;
};

} // namespace quelmo::testing
