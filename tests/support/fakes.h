#pragma once

// Doubles for the window's desktop services. They belong to the test, not to the window: the
// window gets forwarders to them, so what they saw survives a window that is closed and opened
// again.

#include "ui/errorreport.h"
#include "ui/services.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelmo::testing {

// Records every write; refuses like a clipboard another program holds open when `fail` is set.
class FakeClipboard final : public IClipboard {
public:
    Result<void, ClipboardError> SetText(const std::string& utf8) override {
        attempts.push_back(utf8);
        if (fail)
            return Failure(ClipboardError::Refused);
        writes.push_back(utf8);
        return {};
    }
    std::vector<std::string> writes;   // the accepted ones
    std::vector<std::string> attempts; // refused ones too
    bool fail = false;
};

// An area's error report that keeps the texts it was asked to show, in order.
class RecordedErrors final : public ErrorReport {
public:
    void ShowError(const QString& text) override { shown.push_back(text.toStdString()); }
    std::vector<std::string> shown;
};

// Answers each opening with the next queued choice; nullopt, or nothing queued, is Cancel.
class FakeColourChooser final : public IColourChooser {
public:
    std::optional<ColourValue> Execute(QWidget*, ColourValue initial) override {
        openedOn.push_back(initial);
        if (answers.empty())
            return std::nullopt;
        const std::optional<ColourValue> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<ColourValue>> answers;
    std::vector<ColourValue> openedOn;
};

class FakeErrorBox final : public IErrorBox {
public:
    struct Shown {
        QString caption, text;
    };
    void ShowError(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back({caption, text});
        if (check)
            check(shown.back());
    }
    std::vector<Shown> shown;
    // Runs on every box as it is shown, for tests that expect something of all of them.
    std::function<void(const Shown&)> check;
};

// Keeps the last box shown and how many there were.
class FakeAboutBox final : public IAboutBox {
public:
    void Show(QWidget* shownOn, const QString& shownTitle, const QString& extraText) override {
        ++count;
        owner = shownOn;
        title = shownTitle;
        extra = extraText;
    }
    int count = 0;
    QWidget* owner = nullptr;
    QString title;
    QString extra;
};

class FakeUrlOpener final : public IUrlOpener {
public:
    void Open(const std::string& address) override { addresses.push_back(address); }
    std::vector<std::string> addresses;
};

namespace detail {
struct ClipboardTo final : IClipboard {
    explicit ClipboardTo(IClipboard& f) : to(f) {}
    Result<void, ClipboardError> SetText(const std::string& utf8) override {
        return to.SetText(utf8);
    }
    IClipboard& to;
};
struct ColourChooserTo final : IColourChooser {
    explicit ColourChooserTo(IColourChooser& f) : to(f) {}
    std::optional<ColourValue> Execute(QWidget* owner, ColourValue initial) override {
        return to.Execute(owner, initial);
    }
    IColourChooser& to;
};
struct ErrorBoxTo final : IErrorBox {
    explicit ErrorBoxTo(IErrorBox& f) : to(f) {}
    void ShowError(QWidget* owner, const QString& caption, const QString& text) override {
        to.ShowError(owner, caption, text);
    }
    IErrorBox& to;
};
struct AboutBoxTo final : IAboutBox {
    explicit AboutBoxTo(IAboutBox& f) : to(f) {}
    void Show(QWidget* owner, const QString& title, const QString& extraText) override {
        to.Show(owner, title, extraText);
    }
    IAboutBox& to;
};
struct UrlOpenerTo final : IUrlOpener {
    explicit UrlOpenerTo(IUrlOpener& f) : to(f) {}
    void Open(const std::string& address) override { to.Open(address); }
    IUrlOpener& to;
};
} // namespace detail

// One double for each service. Must outlive every window made from Make().
struct FakeDesktop {
    FakeClipboard clipboard;
    FakeColourChooser colourChooser;
    FakeErrorBox errorBox;
    FakeAboutBox aboutBox;
    FakeUrlOpener urlOpener;

    Services Make() {
        Services s;
        s.clipboard = std::make_unique<detail::ClipboardTo>(clipboard);
        s.colourChooser = std::make_unique<detail::ColourChooserTo>(colourChooser);
        s.errorBox = std::make_unique<detail::ErrorBoxTo>(errorBox);
        s.aboutBox = std::make_unique<detail::AboutBoxTo>(aboutBox);
        s.urlOpener = std::make_unique<detail::UrlOpenerTo>(urlOpener);
        return s;
    }
};

} // namespace quelmo::testing
