#pragma once
// An old Kestrix file (.bin) of empty records, for the limits of that format (the reader keeps at
// most 64,000 records).

#include <cstddef>
#include <filesystem>

#include "ByteStream.h"
#include "MerovanKestrixII.h"
#include "TempDir.h"

inline void WriteOldKestrixFile(const std::filesystem::path& path, size_t records) {
  TMerovanKestrixII old;
  old.m_old_records.resize(records);
  ByteSink bytes;
  old.writeOldBin(bytes);
  WriteBytes(path, bytes.data());
}
