/*
 * Records what the window asks of its desktop services, so that a test can read the calls back
 * without a real clipboard, dialog or browser. Fakes::Make creates one double per service, keeps a
 * plain pointer to each and hands the ownership over in the returned Services. A test sets answers
 * such as fail or answer through those pointers, before it triggers the action.
 */
#pragma once

// Test doubles for the window's desktop services, shared by the widget tests.

#include "ui/services.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace quelmo::test {

struct FakeClipboard final : IClipboard {
    std::vector<std::string> writes;
    bool fail = false;
    void SetText(const std::string& utf8) override {
        // Throws before recording, so a failed write leaves writes unchanged.
        if (fail)
            throw UserError("クリップボードを開くことができません");
        writes.push_back(utf8);
    }
};

struct FakeColorChooser final : IColorChooser {
    std::optional<TColor> answer; // nullopt: the user cancels
    std::vector<TColor> openedOn;
    bool Execute(QWidget*, TColor initial, TColor& chosen) override {
        // Recorded before the answer is looked at, so a cancelled dialog counts as opened too. On
        // cancel, chosen stays untouched.
        openedOn.push_back(initial);
        if (!answer)
            return false;
        chosen = *answer;
        return true;
    }
};

struct FakeErrorBox final : IErrorBox {
    QStringList shown;
    QString caption;
    void ShowError(QWidget*, const QString& cap, const QString& text) override {
        caption = cap;
        shown << text;
    }
};

struct FakeAboutBox final : IAboutBox {
    QStringList shown;
    void Show(QWidget*, const QString& title, const QString& extra) override {
        shown << title + QLatin1Char('|') + extra;
    }
};

struct FakeUrlOpener final : IUrlOpener {
    std::vector<std::string> opened;
    void Open(const std::string& address) override { opened.push_back(address); }
};

// Owns the doubles' pointers after they are moved into the window's Services.
struct Fakes {
    // These pointers are null until Make runs and do not own the doubles. They dangle once the
    // Services is destroyed, and a second Make points them at the new set.
    FakeClipboard* clipboard = nullptr;
    FakeColorChooser* colorChooser = nullptr;
    FakeErrorBox* errorBox = nullptr;
    FakeAboutBox* aboutBox = nullptr;
    FakeUrlOpener* urlOpener = nullptr;

    Services Make() {
        Services s;
        auto c = std::make_unique<FakeClipboard>();
        auto k = std::make_unique<FakeColorChooser>();
        auto e = std::make_unique<FakeErrorBox>();
        auto a = std::make_unique<FakeAboutBox>();
        auto u = std::make_unique<FakeUrlOpener>();
        clipboard = c.get();
        colorChooser = k.get();
        errorBox = e.get();
        aboutBox = a.get();
        urlOpener = u.get();
        s.clipboard = std::move(c);
        s.colorChooser = std::move(k);
        s.errorBox = std::move(e);
        s.aboutBox = std::move(a);
        s.urlOpener = std::move(u);
        return s;
    }
};

} // namespace quelmo::test
