// Completing and giving up outputs, the same on every system; the system's
// part is in output_file_posix.cpp and output_file_win32.cpp.
#include "tools/cli/output_file.h"

#include <cstring>

#include "tools/cli/cli.h"
#include "tools/cli/output_system.h"

namespace {

bool inPlace(const OutputFile& out) {
    return out.target.empty();
}

// Gives the file being made its target's name. With `keepOld`, the file
// that had the name is kept, under the name `*oldAt`, until the caller
// knows whether it is still wanted ("" when there was none).
bool takeName(OutputFile& out, bool keepOld, std::string* oldAt, std::string* error) {
    oldAt->clear();
    if (!keepOld || !output_system::entryExists(out.target))
        return output_system::replaceEntry(out.temporary, out.target, error);
    bool supported = true;
    if (output_system::swapEntries(out.temporary, out.target, &supported, error)) {
        *oldAt = out.temporary;
        return true;
    }
    if (supported) return false;
    // Without a swap, the old file gets a second name first; it has its
    // own back if the new one cannot take its place.
    const std::string aside = output_system::freeNameBeside(out.target);
    bool stillThere = false;
    if (!output_system::keepUnderFreeName(out.target, aside, &stillThere, error)) return false;
    if (!output_system::replaceEntry(out.temporary, out.target, error)) {
        std::string ignored;
        if (stillThere)
            output_system::removeEntry(aside);
        else
            output_system::replaceEntry(aside, out.target, &ignored);
        return false;
    }
    *oldAt = aside;
    return true;
}

// Puts back what takeName changed: the old file under its name again, or
// no file where there was none.
void giveNameBack(const OutputFile& out, const std::string& oldAt) {
    std::string ignored;
    if (oldAt.empty())
        output_system::removeEntry(out.target);
    else
        output_system::replaceEntry(oldAt, out.target, &ignored);
}

bool finishSet(OutputFile* const* outs, size_t count, std::string* failedName, std::string* error) {
    // Ctrl+C waits until every file has taken its name or none has.
    const cli::InterruptHold hold;
    auto fail = [&](size_t failed) {
        *failedName = outs[failed]->name;
        for (size_t i = 0; i < count; ++i)
            abandonOutput(*outs[i]);
        return false;
    };
    size_t lastFile = count;
    for (size_t i = 0; i < count; ++i) {
        if (inPlace(*outs[i])) {
            if (!output_system::closeInPlace(*outs[i], error)) return fail(i);
            continue;
        }
        if (!output_system::completeFile(*outs[i], error)) return fail(i);
        lastFile = i;
    }
    std::vector<std::string> oldAt(count);
    for (size_t i = 0; i < count; ++i) {
        if (inPlace(*outs[i])) continue;
        // The last file to take its name needs no way back.
        if (!takeName(*outs[i], i != lastFile, &oldAt[i], error)) {
            for (size_t j = i; j-- > 0;) {
                if (inPlace(*outs[j])) continue;
                giveNameBack(*outs[j], oldAt[j]);
                outs[j]->temporary.clear(); // its new file is gone, its old one back
            }
            return fail(i);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (inPlace(*outs[i])) continue;
        if (!oldAt[i].empty()) output_system::removeEntry(oldAt[i]);
        outs[i]->temporary.clear();
        output_system::syncFolderOf(outs[i]->target);
    }
    return true;
}

} // namespace

bool openOutput(const char* name, OutputFile* out, std::string* error, OutputRule rule) {
    *out = OutputFile{};
    out->name = name;
    if (std::strcmp(name, "-") != 0) return output_system::openPath(name, out, error, rule);
    if (rule == OutputRule::filesOnly) {
        *error = "standard output is no file";
        return false;
    }
    output_system::openStandardOutput(out);
    return true;
}

bool finishOutput(OutputFile& out, std::string* error) {
    OutputFile* const one[] = {&out};
    std::string failedName;
    return finishSet(one, 1, &failedName, error);
}

bool finishOutputs(std::vector<OutputFile>& outs, std::string* failedName, std::string* error) {
    std::vector<OutputFile*> all;
    for (OutputFile& out : outs)
        all.push_back(&out);
    return finishSet(all.data(), all.size(), failedName, error);
}

bool writeOutputFile(const char* name, const void* bytes, size_t size, std::string* error, OutputRule rule) {
    const cli::InterruptHold hold;
    OutputFile out;
    if (!openOutput(name, &out, error, rule)) return false;
    if (writeOutput(out, bytes, size, error) && finishOutput(out, error)) return true;
    abandonOutput(out);
    return false;
}

void abandonOutput(OutputFile& out) {
    if (inPlace(out)) {
        std::string ignored;
        if (out.fd >= 0) output_system::closeInPlace(out, &ignored);
        return;
    }
    output_system::discardFile(out);
}
