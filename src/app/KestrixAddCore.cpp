/*
 * Adds a computed result entry, as one measure record, to a Kestrix set kept in a .binx file and,
 * when a .bin was picked, also in the old .bin format. TKestrixSet::Open reads the whole existing
 * file into a TMerovan. Add builds the record, moves the working directory and path table along,
 * and tries both writers on that record alone before appending it. Save writes both files through
 * SaveFile and commits them only once both are written. AddResultToKestrixFile runs Open, Add and
 * Save once.
 */
#include "KestrixAddCore.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <locale>
#include <optional>
#include <sstream>
#include <system_error>

#include "ByteStream.h"
#include "Compute.h"
#include "Merovan.h"
#include "MerovanKestrixII.h"
#include "SaveFile.h"
#include "Tools.h"
#include "VelmoraLogger.h"

namespace {

constexpr const char* kLogPrefix = "AddToKestrixBinFile";

void LogError(const std::string& text) { VelmoraLogger::error() << kLogPrefix << " : " << text << std::endl; }

// Start of the last path element.
size_t NameStart(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the extension's point in the last path element, or npos.
size_t ExtensionPoint(const std::string& fileName) {
  const size_t point = fileName.rfind('.');
  // A point before the last slash belongs to a folder name: "a.b/c" has no extension.
  return point == std::string::npos || point < NameStart(fileName) ? std::string::npos : point;
}

bool Missing(const std::string& fileName) {
  std::error_code ec;
  // Only not_found counts as missing; a status error of any other kind leaves the file treated as
  // present, so its reader is tried.
  return std::filesystem::status(fileName, ec).type() == std::filesystem::file_type::not_found;
}

// Fills an empty set from the file that holds the records so far. Throws what the readers throw.
void ReadExisting(TMerovan& set, const std::string& binxName, const std::string& picked, bool oldPicked) {
  // A .binx beside the picked file is read in preference to it. The old reader is used only for a
  // picked .bin with no .binx, and only then does an absent file leave the set empty instead of
  // going to a reader.
  if (!oldPicked || !Missing(binxName)) {
    set.read(binxName, nullptr);
    return;
  }
  if (Missing(picked)) return;
  TMerovanKestrixII old;
  old.read(picked, nullptr);
  // The reader stops at the most records an old file keeps; a full one may have had more.
  if (old.m_old_records.size() >= TMerovanKestrixII::kMaxRecords)
    throw KestrixAddError(picked + " holds " + std::to_string(TMerovanKestrixII::kMaxRecords) +
                          " records, the most an old Kestrix file keeps");
  set.m_tab_measure = std::move(old.m_tab_measure);
  set.m_format_flag = old.m_format_flag;
  set.m_data_directory = std::move(old.m_data_directory);
  set.m_tab_path = std::move(old.m_tab_path);
  set.m_title = std::move(old.m_title);
}

}  // namespace

TSerialName ReadSerialName(const std::string& name) {
  TSerialName out;
  if (name.empty() || name.find('-') == std::string::npos || name.find('@') == std::string::npos) return out;
  // For "I-1234@5", the reads take 'I' and '-', then 1234 as Serial, then '@' and 5 as FileNumber.
  // The classic locale makes the numbers read the same under any global locale.
  std::istringstream in(name);
  in.imbue(std::locale::classic());
  char c = 0;
  int16_t serial = 0;
  int32_t number = 0;
  // A failed numeric read may still store a bound in its target, so values are taken only
  // from reads that succeeded.
  if (!(in >> c >> c >> serial)) return out;
  out.Serial = serial;
  if (!(in >> c >> number)) return out;
  out.FileNumber = number;
  return out;
}

const TResultEntry* FindResultEntry(const TRecordData& records, const TResultList& results, int32_t start,
                                    int32_t channel) {
  // The start is looked up by its first Vmn frame, so an index past either the table's count or
  // MaxStarts gives null before FirstFrame is indexed.
  if (results.Count <= 0 || start < 0 || start >= records.VmnStarts.StartCount || start >= MaxStarts) return nullptr;
  const int32_t index = results.Find(records.VmnStarts.FirstFrame[static_cast<size_t>(start)], channel);
  return index < 0 ? nullptr : &results.Entries[static_cast<size_t>(index)];
}

bool ResultIsAddable(const TResultEntry& e) {
  const float sum = std::fabs(e.Sp) + std::fabs(e.Vp) + std::fabs(e.In);
  // A record is added only when the magnitudes of Sp, Vp and In sum to more than 1e-7; the float
  // sum is widened to double for the comparison.
  return static_cast<double>(sum) > 1e-7;
}

TData BuildKestrixRecord(const TResultEntry& e, const TSerialName& iab, const TSerialName& vmn, int32_t iabPathIndex,
                         int32_t vmnPathIndex) {
  const int32_t c = e.Channel;
  // The channel picks the receiving pair from electrodes 2 + c and 3 + c of the start record: c =
  // 0 takes 2 and 3, and c = 19 takes 21 and 22.
  if (c < 0 || c >= MaxVmnChannels) throw std::out_of_range("channel " + std::to_string(c) + " outside 0..19");
  const TStartRecord& s = e.Start;

  TData d;
  d.setVp(e.Vp);
  d.setIn(e.In);
  d.setRho(e.Rho);
  d.setPs(e.Sp);
  d.setMpp(e.M);
  d.setEtMpp(e.Q);
  d.setDateTime(e.Date);
  d.setTime(e.Timing.Time * 10);
  d.setMdly(e.Timing.MDelay * 10);
  for (unsigned i = 0; i < static_cast<unsigned>(IpWindowCount); ++i) {
    d.setTm(i, e.Timing.Tm[i] * 10);
    d.setMppWindow(i, e.Mi[i]);
  }
  d.setElectrodeXY(0, s.Electrode[0].X, s.Electrode[0].Y);
  d.setElectrodeXY(1, s.Electrode[1].X, s.Electrode[1].Y);
  d.setElectrodeXY(2, s.Electrode[2 + c].X, s.Electrode[2 + c].Y);
  d.setElectrodeXY(3, s.Electrode[3 + c].X, s.Electrode[3 + c].Y);
  d.setOverload(e.Overload);
  // Overload is forced on when |Sp| + |Vp| exceeds the start's limit, whatever the entry said.
  if (std::fabs(e.Sp) + std::fabs(e.Vp) > OverloadLimit(s)) d.setOverload(1);
  d.setChannel(c);
  d.setLatitude(NmeaToDegrees(s.Latitude));
  d.setLongitude(NmeaToDegrees(s.Longitude));
  d.setNbCren(e.Stack);
  // RsCheck is kept only for channels 0 and 1, and only when the receiver battery reading is
  // non-zero.
  d.setRsCheck(s.RxBattery != 0 && (c == 0 || c == 1) ? s.RsCheck[c] : 0.0);
  d.setRxBat(static_cast<float>(s.RxBattery) / 10.0f);
  d.setRxTemperature(s.RxTemperature);
  d.setMoreMeasure(3);
  d.setIndexPathIab(iabPathIndex);
  d.setIndexPathVmn(vmnPathIndex);
  d.setIabSerial(iab.Serial);
  d.setIabFileNumber(iab.FileNumber);
  d.setVmnSerial(vmn.Serial);
  d.setVmnFileNumber(vmn.FileNumber);
  d.setCoefK(d.computeCoefK());
  return d;
}

std::string UpdatedWorkingDirectory(const std::string& workingDirectory, const std::string& path) {
  // An empty path leaves the directory as is. An empty directory takes the path's folder:
  // "/a/b.iab" gives "/a", and "/b.iab" gives "/".
  if (path.empty()) return workingDirectory;
  if (workingDirectory.empty()) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  const std::string a = workingDirectory.back() == '/' ? workingDirectory : workingDirectory + '/';
  size_t n = 0;
  while (n < a.size() && n < path.size() && a[n] == path[n]) ++n;
  // Otherwise the result is the folder the two share. "/data/line1/" against "/data/line2/x.iab"
  // differ at n = 10, the separator before that is at 5, and the result is "/data". With nothing
  // in common, the result is empty.
  if (n == 0) return {};
  // The last separator before the first difference: a separator at the difference itself would
  // take in a folder whose name only begins like the path's (line1 against line1x).
  const size_t k = a.rfind('/', n - 1);
  if (k == std::string::npos) return {};
  return k == 0 ? "/" : a.substr(0, k);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
  const size_t point = ExtensionPoint(fileName);
  return (point == std::string::npos ? fileName : fileName.substr(0, point)) + ext;
}

std::string UpperFileExt(const std::string& fileName) {
  const size_t point = ExtensionPoint(fileName);
  if (point == std::string::npos) return {};
  std::string ext = fileName.substr(point);
  for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return ext;
}

TKestrixSet::TKestrixSet() = default;
TKestrixSet::~TKestrixSet() = default;

void TKestrixSet::Open(const std::string& fileName) {
  // The set is dropped first, so a failed open leaves no set, and Add then refuses.
  set_.reset();
  fileName_ = fileName;
  oldPicked_ = UpperFileExt(fileName) == ".BIN";
  binxName_ = ChangeFileExt(fileName, ".binx");
  binName_ = oldPicked_ ? ChangeFileExt(fileName, ".bin") : std::string();
  // The whole file or nothing: a set that holds only part of the file would be written back
  // over it and drop the rest.
  auto set = std::make_unique<TMerovan>();
  // Every kind of throw, non-standard ones included, is logged and turned into one
  // KestrixAddError, and set_ stays empty.
  try {
    ReadExisting(*set, binxName_, fileName, oldPicked_);
  } catch (const std::exception& e) {
    LogError(e.what());
    throw KestrixAddError(std::string("the file was left unchanged: ") + e.what());
  } catch (const std::string& text) {
    LogError(text);
    throw KestrixAddError("the file was left unchanged: " + text);
  } catch (const char* text) {
    LogError(text ? text : "");
    throw KestrixAddError(std::string("the file was left unchanged: ") + (text ? text : ""));
  } catch (...) {
    LogError("error load_tab_measure");
    throw KestrixAddError("the file was left unchanged: error load_tab_measure");
  }
  set_ = std::move(set);
}

TKestrixAddOutcome TKestrixSet::Add(const TKestrixAdd& add, const TResultEntry& entry, std::string& workingDirectory) {
  if (!set_) throw KestrixAddError("the file was left unchanged: no Kestrix file open");
  TMerovan& set = *set_;
  TKestrixAddOutcome out;
  out.BinxName = binxName_;
  out.BinName = binName_;
  const TSerialName iab = ReadSerialName(add.IabName);
  const TSerialName vmn = ReadSerialName(add.VmnName);
  // The path count and stored directory are kept so that the catch below can cut the path table
  // back and restore the directory.
  const size_t paths = set.m_tab_path.size();
  const std::string storedDirectory = set.getDataDirectory();
  try {
    std::string directory = workingDirectory;
    // The stored directory is given a trailing '/' so that it is taken as a folder, not as a path
    // whose last element is a file name.
    if (!storedDirectory.empty()) directory = UpdatedWorkingDirectory(directory, storedDirectory + "/");
    directory = UpdatedWorkingDirectory(directory, add.IabFilePath);
    directory = UpdatedWorkingDirectory(directory, add.VmnFilePath);
    const int32_t iabIndex = set.getPathIndex(add.IabName);
    const int32_t vmnIndex = set.getPathIndex(add.VmnName);
    set.setDataDirectory(directory);
    std::optional<TData> record;
    if (ResultIsAddable(entry)) record = BuildKestrixRecord(entry, iab, vmn, iabIndex, vmnIndex);
    // What the save would refuse (a text too long, a position the old format cannot hold) is
    // found now, on this record alone, so that one bad record does not spoil the save.
    {
      TMerovan probe;
      probe.setDataDirectory(directory);
      probe.m_tab_path = set.m_tab_path;
      if (record) probe.addMeasure(*record);
      ByteSink discard;
      probe.writeBinx(discard, {}, false);
      if (oldPicked_) {
        TMerovanKestrixII old;
        old.copyFrom(probe, true);
        ByteSink discardOld;
        old.writeOldBin(discardOld);
      }
    }
    if (record) {
      out.Overload = record->getOverload();
      set.addMeasure(std::move(*record));
      out.Added = true;
    }
    out.RecordCount = set.m_tab_measure.size();
    workingDirectory = directory;
    unsaved_ = true;
  } catch (const std::exception& e) {
    // The path table and directory go back to how they were before this call, and the error is
    // logged and rethrown unchanged.
    set.m_tab_path.resize(paths);
    set.setDataDirectory(storedDirectory);
    LogError(e.what());
    throw;
  }
  return out;
}

void TKestrixSet::Save() {
  if (!set_) return;
  try {
    // Both files are written whole before either replaces its target, so that a failure while
    // writing leaves the two as they were, in step with each other.
    SaveFile binxFile{std::filesystem::path(binxName_)};
    {
      ByteSink sink(binxFile);
      set_->writeBinx(sink, {}, false);
      sink.flush();
    }
    std::optional<SaveFile> binFile;
    if (oldPicked_) {
      TMerovanKestrixII old;
      old.copyFrom(*set_, true);
      binFile.emplace(std::filesystem::path(binName_));
      ByteSink sink(*binFile);
      old.writeOldBin(sink);
      sink.flush();
    }
    binxFile.commit();
    if (binFile) binFile->commit();
    unsaved_ = false;
  } catch (const std::exception& e) {
    LogError(e.what());
    throw;
  }
}

size_t TKestrixSet::RecordCount() const { return set_ ? set_->m_tab_measure.size() : 0; }

TKestrixAddOutcome AddResultToKestrixFile(const TKestrixAdd& add, const TResultEntry& entry,
                                          std::string& workingDirectory) {
  TKestrixSet set;
  set.Open(add.FileName);
  // Add works on a copy, so the caller's working directory changes only when Open, Add and Save
  // all succeed.
  std::string directory = workingDirectory;
  const TKestrixAddOutcome out = set.Add(add, entry, directory);
  set.Save();
  workingDirectory = directory;
  return out;
}
