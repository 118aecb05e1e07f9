// The unpacker's file-system side: the files and folders it creates for archive entries, with the permission bits
// an entry carries where the file system keeps them. One implementation per platform; used only by unpack.cpp.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/selfupdate/unpack.h"
#include "base/error.h"

namespace velmo::selfupdate {

base::Error ArchiveError(archive* a, std::string_view what);
base::Error TooManyBytes(const UnpackLimits& limits);

// Creates the folder entry `entry` at `target`, with any missing parents.
base::Status MakeEntryDir(archive_entry* entry, const std::string& target);

// Writes the file entry `entry`, whose content `a` reads next, to `target`, counting its bytes into `written`.
base::Status WriteEntry(archive* a,
                        archive_entry* entry,
                        const std::string& target,
                        const UnpackLimits& limits,
                        uint64_t& written);

}  // namespace velmo::selfupdate
