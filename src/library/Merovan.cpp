#include "Merovan.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "ApplicationHooks.h"
#include "ByteStream.h"
#include "DateTime.h"
#include "FileLock.h"
#include "LibraryError.h"
#include "MerovanOldBin.h"
#include "VelmoraLogger.h"

namespace {

// No record is shorter than its fixed front; a record count is checked against it before
// anything is read.
constexpr uint64_t kMinRecordBytes = TData::kStoredFrontBytes;

std::string ReadHeadText(ByteSource& in, const char* field) {
  const int32_t count = in.i32();
  if (count < 0 || static_cast<size_t>(count) > TMerovan::kMaxHeadTextBytes)
    throw FormatError(std::string(field) + " count " + std::to_string(count) + " outside 0.." +
                      std::to_string(TMerovan::kMaxHeadTextBytes));
  char buffer[TMerovan::kMaxHeadTextBytes];
  in.bytes(buffer, static_cast<size_t>(count));
  size_t length = 0;
  while (length < static_cast<size_t>(count) && buffer[length] != 0) ++length;
  return std::string(buffer, length);
}

// A list count: each entry takes at least minEntryBytes of what remains once the tailBytes
// that must follow the list are set aside.
uint32_t ReadCount(ByteSource& in, const char* what, uint64_t minEntryBytes, uint64_t tailBytes) {
  const int32_t count = in.i32();
  const uint64_t room = in.remaining() > tailBytes ? in.remaining() - tailBytes : 0;
  if (count < 0 || static_cast<uint64_t>(count) > room / minEntryBytes)
    throw FormatError(std::string(what) + " " + std::to_string(count) + " larger than the file holds");
  return static_cast<uint32_t>(count);
}

// count head texts; the list grows as they are read, so that a damaged file is refused before
// it costs more memory than the bytes it holds.
std::vector<std::string> ReadHeadTexts(ByteSource& in, uint32_t count, const char* field) {
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < count; ++i) texts.push_back(ReadHeadText(in, field));
  return texts;
}

void WriteHeadText(ByteSink& out, const std::string& text) {
  out.i32(static_cast<int32_t>(text.size()));
  out.bytes(text.data(), text.size());
}

void CheckHeadText(const std::string& text, const char* field) {
  if (text.size() > TMerovan::kMaxHeadTextBytes)
    throw FormatError(std::string(field) + " is " + std::to_string(text.size()) + " bytes long; a Kestrix file stores at most " +
                      std::to_string(TMerovan::kMaxHeadTextBytes));
}

// The standard text-to-int conversion: leading blanks and a sign allowed, then at least one digit;
// the rest is ignored.
int TextToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) throw LibraryError("invalid stoi argument");
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) throw LibraryError("stoi argument out of range");
  }
  if (negative) value = -value;
  if (value > 2147483647LL || value < -2147483648LL) throw LibraryError("stoi argument out of range");
  return static_cast<int>(value);
}

const std::string& PathAt(const std::vector<std::string>& paths, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= paths.size()) throw IndexError("invalid vector<T> subscript");
  return paths[static_cast<size_t>(index)];
}

// A data-file name such as I-1234@56...: two characters, the serial, one character, the file
// number, read as a text stream that skips white space before each item.
bool ParseSerialName(const std::string& name, int16_t& serial, int32_t& number) {
  if (name.empty() || name.find('-') == std::string::npos || name.find('@') == std::string::npos) return false;
  std::istringstream stream(name);
  stream.imbue(std::locale::classic());
  char c1, c2, c3;
  int16_t s;
  int32_t n;
  if (!(stream >> c1 >> c2 >> s >> c3 >> n)) return false;
  serial = s;
  number = n;
  return true;
}

}  // namespace

// ---- reading ----

void TMerovan::readFile(const std::string& fileName, TProgressBarInterfaceFrm* progress, bool missingIsEmpty,
                        const std::function<void(ByteSource&)>& body) {
  if (fileName.empty()) throw LibraryError("file name is empty");
  if (FileSource::missing(fileName)) {
    if (missingIsEmpty) return;
    throw LibraryError("file not exist");
  }
  FileSource file(fileName);
  struct ProgressReset {
    TProgressBarInterfaceFrm*& p;
    ~ProgressReset() { p = nullptr; }
  } reset{m_progress};
  m_progress = progress;
  try {
    body(file.in());
  } catch (const FormatError& e) {
    throw FormatError(fileName + ": " + e.what());
  }
}

void TMerovan::read(const std::string& fileName, TProgressBarInterfaceFrm* progress) {
  // A file of no bytes (one just created, for instance) holds no records, like a missing one.
  readFile(fileName, progress, true, [this](ByteSource& in) {
    if (in.remaining() > 0) readBinx(in);
  });
}

uint32_t TMerovan::readBinxHead(ByteSource& in) {
  // The head is read whole before any member changes, so a refused head leaves the set as it was.
  in.setContext("the file head");
  TFileVersion version(in.u32());
  const bool flagged = version.get() == 0x80000003u || (version.get() & 0x01000000u) != 0;
  const uint8_t systemCode = in.u8();
  const bool hasHeadCode = version.isAtLeast(TFileVersion(kFileVersion));
  uint8_t headCode = m_head_code;
  std::array<int16_t, 3> headValues = m_head_values;
  if (hasHeadCode) {
    headCode = in.u8();
    for (int16_t& value : headValues) value = in.i16();
  }
  std::string title = ReadHeadText(in, "title");
  std::string directory = ReadHeadText(in, "data directory");
  // Each path and text takes at least its 4-byte count; the text count and the record count
  // follow the paths, the record count the texts.
  std::vector<std::string> paths = ReadHeadTexts(in, ReadCount(in, "path count", 4, 8), "path");
  std::vector<std::string> texts = ReadHeadTexts(in, ReadCount(in, "text count", 4, 4), "text");
  const uint32_t count = ReadCount(in, "record count", kMinRecordBytes, 0);

  if (flagged) m_format_flag = 1;
  m_system_code.set(systemCode);
  m_head_code = headCode;
  m_head_values = headValues;
  m_title = std::move(title);
  m_data_directory = std::move(directory);
  m_tab_path.insert(m_tab_path.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  m_tab_text.insert(m_tab_text.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  return count;
}

void TMerovan::readBinx(ByteSource& in, const std::function<void(TData&, uint64_t)>& onRecord) {
  library::ProcessMessages();
  TProgressBarFrmDummy dummy;
  struct SinkReset {
    TProgressBarInterfaceFrm*& p;
    TProgressBarInterfaceFrm* dummy;
    ~SinkReset() {
      if (p == dummy) p = nullptr;
    }
  } sinkReset{m_progress, &dummy};
  if (!m_progress) m_progress = &dummy;
  TProgressBarInterfaceFrm& progress = *m_progress;
  m_stream.clear();

  const uint32_t count = readBinxHead(in);

  progress.setMax(static_cast<int32_t>(count));
  progress.setPosition(0);
  progress.setStep(static_cast<int32_t>(count / 50));
  m_tab_measure.reserve(m_tab_measure.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    in.setContext("record", i);
    // Read in place, into a record constructed at the end of the set; a record that fails goes.
    m_tab_measure.emplace_back();
    try {
      TData& record = m_tab_measure.back();
      const uint64_t start = in.position();
      record.read(in);
      if (record.m_coef_k == 0.0) record.m_coef_k = record.computeCoefK();
      repairSerials(record);
      repairDate(record);
      if (onRecord) onRecord(record, start);
    } catch (const std::exception& e) {
      m_tab_measure.pop_back();
      const std::string line = std::string("operator>>") + " data " + std::to_string(i) + " : " + e.what();
      VelmoraLogger::error() << line << std::endl;
      if (dynamic_cast<const FileError*>(&e)) throw FileError(line);
      if (dynamic_cast<const LibraryError*>(&e)) throw FormatError(line);
      throw;  // out of memory and the like are no fault of the file
    }
    const int32_t step = progress.getStep();
    if (step != 0 && progress.isActive() && static_cast<int64_t>(i) % step == 0) {
      progress.stepIt();
      library::ProcessMessages();
    }
  }
}

void TMerovan::repairSerials(TData& record) const {
  if (record.m_vmn_file_number != 0 || record.m_vmn_serial != 0 || record.m_iab_file_number != 0 || record.m_iab_serial != 0)
    return;
  try {
    if (record.m_index_path_iab >= 0)
      ParseSerialName(PathAt(m_tab_path, record.m_index_path_iab), record.m_iab_serial, record.m_iab_file_number);
  } catch (const std::exception& e) {
    VelmoraLogger::error() << "operator>>" << " : set serial from iab filename" << e.what() << std::endl;
  }
  try {
    if (record.m_index_path_vmn >= 0)
      ParseSerialName(PathAt(m_tab_path, record.m_index_path_vmn), record.m_vmn_serial, record.m_vmn_file_number);
  } catch (const std::exception& e) {
    VelmoraLogger::error() << "operator>>" << " : set serial from vmn filename" << e.what() << std::endl;
  }
}

namespace {

// An Iab file name ends with "@" and seventeen characters: month, day, two-digit year, one
// character, hour, minute, second, and a four-character extension. The date and time of such a
// name; nullopt for a name of another form. Throws for fields that are no date.
std::optional<double> DateOfIabName(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const size_t p = path.find('@');
  if (p == std::string::npos || path.size() != p + 18) return std::nullopt;
  const int month = TextToInt(path.substr(p + 1, 2));
  const int day = TextToInt(path.substr(p + 3, 2));
  const int yy = TextToInt(path.substr(p + 5, 2));
  const int hour = TextToInt(path.substr(p + 8, 2));
  const int minute = TextToInt(path.substr(p + 10, 2));
  const int second = TextToInt(path.substr(p + 12, 2));
  // Instruments count their time from 1990, so 90..99 are the 1990s and the rest this century.
  if (yy < 0 || yy > 99) throw platform::EConvertError("Invalid argument to date encode");
  const int year = yy >= 90 ? 1900 + yy : 2000 + yy;
  const double date = platform::EncodeDate(year, month, day);
  return date + platform::EncodeTime(hour, minute, second, 0);
}

}  // namespace

void TMerovan::repairDate(TData& record) const {
  if (record.m_date_time_i != 0.0 || record.m_index_path_iab < 0) return;
  try {
    if (const std::optional<double> date = DateOfIabName(PathAt(m_tab_path, record.m_index_path_iab)))
      record.m_date_time_i = *date;
  } catch (const std::exception& e) {
    VelmoraLogger::error() << "operator>>" << " : set date time from iab filename" << e.what() << std::endl;
  }
}

std::optional<TMerovan::TRecordsWalk> TMerovan::walkBinx(ByteSource& in) {
  m_stream.clear();
  TRecordsWalk walk;
  walk.Count = readBinxHead(in);
  walk.Start = in.position();
  // What the repairs take from each path, found once per path: the Iab date, and whether the
  // serials read from the name are other than 0. A path they cannot read changes nothing.
  struct FromPath {
    bool known = false;
    std::optional<double> date;
    bool serials = false;
  };
  std::vector<FromPath> fromPath(m_tab_path.size());
  auto pathAt = [&](int32_t index) -> const FromPath* {
    if (index < 0 || static_cast<size_t>(index) >= fromPath.size()) return nullptr;
    FromPath& from = fromPath[static_cast<size_t>(index)];
    if (!from.known) {
      from.known = true;
      const std::string& path = m_tab_path[static_cast<size_t>(index)];
      try {
        from.date = DateOfIabName(path);
      } catch (const std::exception&) {
      }
      int16_t serial = 0;
      int32_t number = 0;
      from.serials = ParseSerialName(path, serial, number) && (serial != 0 || number != 0);
    }
    return &from;
  };
  try {
    for (uint32_t i = 0; i < walk.Count; ++i) {
      in.setContext("record", i);
      const TStoredWalk record = TData::walkStored(in);
      if (!record.readsBack) return std::nullopt;
      if (record.serialsZero) {
        const FromPath* iab = pathAt(record.indexPathIab);
        const FromPath* vmn = pathAt(record.indexPathVmn);
        if ((iab && iab->serials) || (vmn && vmn->serials)) return std::nullopt;
      }
      if (record.dateTimeI == 0.0) {
        const FromPath* iab = pathAt(record.indexPathIab);
        if (iab && iab->date && std::memcmp(&*iab->date, &record.dateTimeI, sizeof(double)) != 0) return std::nullopt;
      }
    }
  } catch (const LibraryError&) {
    return std::nullopt;
  }
  walk.End = in.position();
  return walk;
}

// ---- writing ----

void TMerovan::checkHeadWritable() const {
  CheckHeadText(m_title, "title");
  CheckHeadText(m_data_directory, "data directory");
  for (const std::string& path : m_tab_path) CheckHeadText(path, "path");
  for (const std::string& text : m_tab_text) CheckHeadText(text, "text");
}

void TMerovan::saveBinx(const std::string& fileName, unsigned first, unsigned last, bool skipIgnored) {
  std::set<unsigned> indices;
  const size_t n = m_tab_measure.size();
  if (n > 0) {
    if (last == kAllRecords || last >= n) last = static_cast<unsigned>(n - 1);
    const unsigned from = last >= first ? first : 0;
    for (unsigned i = from; i <= last; ++i) indices.insert(indices.end(), i);
  }
  writeBinx(fileName, std::move(indices), skipIgnored);
}

namespace {

// The indices, ascending (every record's when there are none); throws IndexError for one past
// the end.
std::vector<unsigned> Indices(const TDataList& records, const std::set<unsigned>& indices) {
  std::vector<unsigned> selected;
  if (indices.empty()) {
    selected.resize(records.size());
    for (unsigned i = 0; i < records.size(); ++i) selected[i] = i;
  } else {
    if (*indices.rbegin() >= records.size()) throw IndexError("invalid vector<T> subscript");
    selected.assign(indices.begin(), indices.end());
  }
  return selected;
}

}  // namespace

// The records to write, ascending, after every check that can refuse them.
std::vector<unsigned> TMerovan::SelectRecords(const TDataList& records, std::vector<unsigned> selected,
                                              bool skipIgnored) {
  if (skipIgnored) std::erase_if(selected, [&](unsigned i) { return records[i].m_ignore != 0; });
  for (const unsigned i : selected) records[i].checkWritable();
  return selected;
}

void TMerovan::writeBinxHead(ByteSink& out) const {
  checkHeadWritable();
  out.u32(kFileVersion + (m_format_flag ? 0x01000000u : 0u));
  out.u8(m_system_code.get());
  out.u8(m_head_code);
  for (const int16_t value : m_head_values) out.i16(value);
  WriteHeadText(out, m_title);
  WriteHeadText(out, m_data_directory);
  out.i32(static_cast<int32_t>(m_tab_path.size()));
  for (const std::string& path : m_tab_path) WriteHeadText(out, path);
  out.i32(static_cast<int32_t>(m_tab_text.size()));
  for (const std::string& text : m_tab_text) WriteHeadText(out, text);
}

void TMerovan::writeSelected(ByteSink& out, const std::vector<unsigned>& selected) {
  writeBinxHead(out);
  out.i32(static_cast<int32_t>(selected.size()));
  for (const unsigned i : selected) m_tab_measure[i].writeChecked(out);
}

void TMerovan::writeBinx(ByteSink& out, std::set<unsigned> indices, bool skipIgnored) {
  checkHeadWritable();
  writeSelected(out, SelectRecords(m_tab_measure, Indices(m_tab_measure, indices), skipIgnored));
}

void TMerovan::writeBinx(const std::string& fileName, std::set<unsigned> indices, bool skipIgnored) {
  if (fileName.empty()) throw LibraryError("file name is empty");
  // Everything that can refuse the records runs before the file is created.
  checkHeadWritable();
  const std::vector<unsigned> selected = SelectRecords(m_tab_measure, Indices(m_tab_measure, indices), skipIgnored);
  // Other programs may be adding to the file: it is replaced under its lock.
  const FileLock lock(fileName);
  SaveFile file{std::filesystem::path(fileName)};
  ByteSink out(file);
  writeSelected(out, selected);
  out.flush();
  file.commit();
}

void TMerovan::saveBin(const std::string& fileName, bool useGlobalCoordinates) {
  if (fileName.empty()) throw LibraryError("file name is empty");
  std::vector<TOldRecord> records;
  records.reserve(m_tab_measure.size());
  for (const TData& record : m_tab_measure) records.push_back(oldbin::OldRecordOf(record, useGlobalCoordinates));
  ByteSink image;
  oldbin::WriteOldBin(image, records);
  SaveBytes(std::filesystem::path(fileName), image.data().data(), image.data().size());
}

// ---- the records ----

TData& TMerovan::getMeasure(unsigned i) {
  if (i >= m_tab_measure.size()) throw IndexError("invalid vector<T> subscript");
  return m_tab_measure[i];
}

const TData& TMerovan::getMeasure(unsigned i) const {
  if (i >= m_tab_measure.size()) throw IndexError("invalid vector<T> subscript");
  return m_tab_measure[i];
}

unsigned TMerovan::countMeasures(bool all) const {
  if (all) return static_cast<unsigned>(m_tab_measure.size());
  unsigned n = 0;
  for (const TData& record : m_tab_measure) n += record.m_ignore == 0 ? 1 : 0;
  return n;
}

int32_t TMerovan::getPathIndex(const std::string& path) {
  for (size_t i = 0; i < m_tab_path.size(); ++i)
    if (m_tab_path[i] == path) return static_cast<int32_t>(i);
  m_tab_path.push_back(path);
  return static_cast<int32_t>(m_tab_path.size() - 1);
}

void TMerovan::updateAllCoefK() {
  for (TData& record : m_tab_measure) record.m_coef_k = record.computeCoefK();
}

void TMerovan::ddmmToDegrees(double latitude, double longitude, double& outLatitude, double& outLongitude) {
  if (std::fabs(latitude) < 100.0 && std::fabs(longitude) < 100.0) {
    outLatitude = latitude;
    outLongitude = longitude;
    return;
  }
  auto convert = [](double v) {
    const double w = std::fabs(v) / 100;
    const double d = std::trunc(w);
    return (v < 0 ? -1.0 : 1.0) * (d + (w - d) * 1.6666666666666667);
  };
  outLatitude = convert(latitude);
  outLongitude = convert(longitude);
}

void TMerovan::alignPolarity() {
  std::map<double, std::vector<size_t>> groups;  // -0.0 and 0.0 fall together, as equal dates
  std::vector<std::vector<size_t>> undated;       // NaN dates equal nothing, not even each other
  for (size_t i = 0; i < m_tab_measure.size(); ++i) {
    const TData& r = m_tab_measure[i];
    if ((r.m_more_measure >= 4 && r.m_more_measure <= 7) || !(r.m_tx_vab == 0.0f)) continue;
    if (std::isnan(r.m_date_time))
      undated.push_back({i});
    else
      groups[r.m_date_time].push_back(i);
  }
  auto align = [this](const std::vector<size_t>& group) {
    size_t reference = group.front();
    double best = -1;
    for (const size_t i : group) {
      const TData& r = m_tab_measure[i];
      if (r.m_overload != 0) continue;
      const double magnitude = std::isnan(r.m_vp) ? -0.5 : std::fabs(r.m_vp);
      if (magnitude > best) {
        best = magnitude;
        reference = i;
      }
    }
    const TData& ref = m_tab_measure[reference];
    const double rho = ref.computeRho();
    if ((rho < 0 && ref.m_rho > 0) || (rho > 0 && ref.m_rho < 0))
      for (const size_t i : group) m_tab_measure[i].reversePolarity();
  };
  for (const auto& [date, group] : groups) align(group);
  for (const auto& group : undated) align(group);
}
