#include "tools/make-show/show_files.h"

#include <filesystem>
#include <system_error>

namespace makeshow {

FileSet::~FileSet() {
    for (OutputFile& file : files_)
        abandonOutput(file);
}

bool FileSet::stage(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        *error = std::filesystem::is_directory(status) ? "it is a folder" : "not a regular file";
        return false;
    }
    OutputFile file;
    if (!openOutput(path.c_str(), &file, error)) return false;
    files_.push_back(file);
    return writeOutput(files_.back(), bytes.data(), bytes.size(), error);
}

bool FileSet::commit(std::string* failedPath, std::string* error) {
    for (OutputFile& file : files_)
        if (!finishOutput(file, error)) {
            *failedPath = file.name;
            return false;
        }
    files_.clear();
    return true;
}

bool makeFolder(const std::string& path, std::string* error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) return true;
    if (std::filesystem::create_directory(path, code)) return true;
    *error = code ? code.message() : "not a folder";
    return false;
}

} // namespace makeshow
