/*
 * Creates a unique folder under the system temporary directory through mkdtemp, which fills in the
 * XXXXXX in place, and removes it recursively on destruction, ignoring errors; File builds paths
 * inside it.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// A folder of the test's own, removed with everything in it.
class TTempDir {
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "gwtest.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
