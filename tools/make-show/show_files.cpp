/*
 * Collects output files to be given their names together, and makes a folder that can be taken
 * back. stage opens and writes one file, commit finishes the whole set and empties the list
 * whether or not that worked, and the destructor abandons whatever is still listed.
 */
#include "tools/make-show/show_files.h"

#include <filesystem>
#include <system_error>

namespace makeshow {

FileSet::~FileSet() {
    for (OutputFile& file : files_)
        abandonOutput(file);
}

bool FileSet::stage(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    OutputFile file;
    if (!openOutput(path.c_str(), &file, error, OutputRule::filesOnly)) return false;
    // Listed before it is written, so a failed write is still abandoned by the destructor.
    files_.push_back(file);
    return writeOutput(files_.back(), bytes.data(), bytes.size(), error);
}

bool FileSet::commit(std::string* failedPath, std::string* error) {
    const bool done = finishOutputs(files_, failedPath, error);
    files_.clear();
    return done;
}

OutputFolder::~OutputFolder() {
    std::error_code ignored;
    if (made_) std::filesystem::remove(path_, ignored); // only when empty
}

bool OutputFolder::make(const std::string& path, std::string* error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) return true;
    made_ = std::filesystem::create_directory(path, code);
    if (made_) {
        path_ = path;
        return true;
    }
    *error = code ? code.message() : "not a folder";
    return false;
}

} // namespace makeshow
