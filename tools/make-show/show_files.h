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

// The folder the files go to: made when it is missing, and removed again
// (when empty) when it goes out of scope before keep(), so that a failed
// or interrupted run leaves no folder where there was none.
class OutputFolder {
  public:
    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // Makes the folder `path` unless it is one already. False, with a reason.
    bool make(const std::string& path, std::string* error);
    void keep() { made_ = false; }

  private:
    std::string path_;
    bool made_ = false;
};

} // namespace makeshow
