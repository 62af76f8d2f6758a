// A folder of its own under the system's temporary folder for one test, so that test processes running side
// by side never share a file. Header-only, so that pure unit tests need no support library.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testing_support {

class ScratchFolder {
public:
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Goes back to the working directory of before enter(), then removes the folder with everything in it,
    // also what a test made read-only.
    ~ScratchFolder() { remove(); }

    // Makes a new folder named "<prefix>_" and six random characters; false when it cannot be made.
    // (create_directory makes it only when no such folder exists, as mkdtemp does; Windows has no mkdtemp.)
    bool create(const std::string& prefix) {
        remove();
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        if (error) return false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix + "_";
            for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof(letters) - 1)];
            if (std::filesystem::create_directory(temporary / name, error)) {
                folder = temporary / name;
                return true;
            }
            if (error) return false;
        }
        return false;
    }

    // Makes the folder the working directory until the object goes; false when that fails.
    bool enter() {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error || folder.empty()) return false;
        std::filesystem::current_path(folder, error);
        if (error) return false;
        previous = current;
        return true;
    }

    const std::filesystem::path& path() const { return folder; }
    // The path of a file in the folder.
    std::string file(const std::string& name) const { return (folder / name).string(); }

private:
    void remove() {
        std::error_code ignored;
        if (!previous.empty()) std::filesystem::current_path(previous, ignored);
        previous.clear();
        if (folder.empty()) return;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(folder, ignored);
        folder.clear();
    }

    std::filesystem::path folder;
    std::filesystem::path previous;  // the working directory before enter()
};

}  // namespace testing_support
