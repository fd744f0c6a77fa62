// Where the settings live, decided with real folders and files. Run as an ordinary user (see
// as_user.sh): for root every folder can be written and the per-user cases could not happen.
#include "core/settings/settingslocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace quelmo;
namespace fs = std::filesystem;

namespace {

class SettingsLocationRule : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::geteuid(), 0u) << "run this test as an ordinary user (as_user.sh)";
        std::string pattern = (fs::temp_directory_path() / "quelmo-location-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "home/.config");
        beside_ = (root_ / "bin/quelmo.ini").string();
        perUser_ = (root_ / "home/.config/quelmo/quelmo.ini").string();
    }
    void TearDown() override {
        fs::permissions(root_ / "bin", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    static void Make(const std::string& path,
                     fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "[fmMain]\n";
        fs::permissions(path, perms);
    }
    void LockFolder() {
        fs::permissions(root_ / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    }
    SettingsLocation Choose() const { return ChooseSettingsLocation(beside_, perUser_); }

    fs::path root_;
    std::string beside_, perUser_;
};

void ExpectLocation(const SettingsLocation& got, const std::string& load, const std::string& save,
                    bool makeFolder) {
    EXPECT_EQ(got.load, load);
    EXPECT_EQ(got.save, save);
    EXPECT_EQ(got.makeFolder, makeFolder);
}

TEST_F(SettingsLocationRule, AWritableFolderKeepsThePortableFile) {
    ExpectLocation(Choose(), beside_, beside_, false); // no file yet: it is made there
    Make(beside_);
    ExpectLocation(Choose(), beside_, beside_, false);
    Make(perUser_);
    ExpectLocation(Choose(), beside_, beside_, false); // a per-user file does not take over
}

TEST_F(SettingsLocationRule, AWritableFileInALockedFolderStaysInUse) {
    Make(beside_);
    LockFolder();
    ExpectLocation(Choose(), beside_, beside_, false);
}

TEST_F(SettingsLocationRule, ALockedFolderWithoutAFileMovesToThePerUserFile) {
    LockFolder();
    ExpectLocation(Choose(), perUser_, perUser_, true);
    Make(perUser_);
    ExpectLocation(Choose(), perUser_, perUser_, true);
}

TEST_F(SettingsLocationRule, AReadOnlyFileStartsThePerUserFileOnce) {
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked folder" : "writable folder");
        Make(beside_, fs::perms::owner_read);
        if (locked)
            LockFolder();
        // Read as the starting state; the per-user file is written at close.
        ExpectLocation(Choose(), beside_, perUser_, true);
        // Once the per-user file exists, it is the state.
        Make(perUser_);
        ExpectLocation(Choose(), perUser_, perUser_, true);
        fs::permissions(root_ / "bin", fs::perms::owner_all);
        fs::remove(beside_);
        fs::remove(perUser_);
    }
}

TEST_F(SettingsLocationRule, AFolderThatCannotBeSearchedCountsAsLocked) {
    fs::permissions(root_ / "bin", fs::perms::owner_read | fs::perms::owner_write);
    ExpectLocation(Choose(), perUser_, perUser_, true);
}

} // namespace
