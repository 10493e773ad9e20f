// Writing a set of files so that all or none of them change (the show's
// tundra.dat and tundra.xm, the extracted pictures): each is written beside
// itself first, and only when every one is complete do they take their
// names, the old files kept until the last is in place (finishOutputs). A
// failed run leaves the old files as they were and no temporary file behind.
#pragma once

#include <string>
#include <vector>

#include "tools/cli/output_file.h"

namespace makeshow {

class FileSet {
  public:
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    ~FileSet(); // abandons whatever was not committed

    // Writes `bytes` to a file beside `path`. False, with a reason, when
    // `path` is a folder, a FIFO or a device (only files are replaced, and
    // a link by the new file) or when the writing fails.
    bool stage(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

    // Gives every staged file its name, or none. False, with the file and
    // the reason, when one cannot take it.
    bool commit(std::string* failedPath, std::string* error);

  private:
    std::vector<OutputFile> files_;
};

// Makes the folder `path` unless it is one already. False, with a reason.
bool makeFolder(const std::string& path, std::string* error);

} // namespace makeshow
