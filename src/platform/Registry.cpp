/*
 * Maps registry key paths onto QSettings INI files, or onto a LocalMachineView when the object is
 * made with LocalMachineSources. OpenKey splits a key into an application file and a group and
 * keeps one QSettings, with that group begun, as the current key. The read and write methods work
 * on it, and writes set written_. CloseKey and the destructor sync it and, after a write, flush
 * the settings folder. In local-machine mode each open builds a fresh view. There, Require makes
 * every method that calls it throw, which covers all writes, ReadString and ReadBinaryData.
 */
#include "Registry.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <filesystem>

#include "SaveFile.h"

namespace platform {

namespace {

const char kOrganisation[] = "Velmora Instruments";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// "\SOFTWARE\Velmora Instruments\Merovan\Initialisation\Ravelin" -> application "Merovan",
// group "Initialisation/Ravelin".
void SplitKey(const std::string& key, QString& application, QString& group) {
  // SkipEmptyParts drops the empty pieces from a leading or doubled backslash. A key that is only
  // "SOFTWARE\<organisation>\App" gives an empty group; "\Foo\Bar" gives application "Registry"
  // and group "Foo/Bar".
  QStringList parts = Q(key).split('\\', Qt::SkipEmptyParts);
  if (parts.size() >= 3 && parts[0].compare("SOFTWARE", Qt::CaseInsensitive) == 0 &&
      parts[1].compare(kOrganisation, Qt::CaseInsensitive) == 0) {
    application = parts[2];
    group = parts.mid(3).join('/');
  } else {
    application = "Registry";
    group = parts.join('/');
  }
}

std::unique_ptr<QSettings> Open(const QString& application) {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation, application);
}

std::filesystem::path SettingsFolder(const QSettings& settings) {
  return QFileInfo(settings.fileName()).absolutePath().toStdString();
}

// The group is ended again, so the object's current group is unchanged. An empty group checks the
// file's top level, and a group with no keys or sub-groups counts as missing.
bool GroupHasContent(QSettings& settings, const QString& group) {
  if (!group.isEmpty()) settings.beginGroup(group);
  const bool any = !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
  if (!group.isEmpty()) settings.endGroup();
  return any;
}

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(const LocalMachineSources& localMachine) : machine_(localMachine) {}

// A destructor cannot report a failure, so all exceptions are swallowed and the flush result is
// discarded.
TRegistry::~TRegistry() {
  try {
    if (settings_) {
      settings_->sync();
      if (written_) (void)FlushFolder(SettingsFolder(*settings_));
    }
  } catch (...) {
  }
}

bool TRegistry::KeyExists(const std::string& key) const {
  // Each call builds a fresh view, so the store and sysfs are read again every time.
  if (machine_) return LocalMachineView(*machine_).KeyExists(key);
  QString application, group;
  SplitKey(key, application, group);
  auto settings = Open(application);
  return GroupHasContent(*settings, group);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  if (machine_) {
    if (canCreate) throw ERegistryException("The local-machine root is read-only");
    return OpenKeyReadOnly(key);
  }
  QString application, group;
  SplitKey(key, application, group);
  auto settings = Open(application);
  // With canCreate the group need not exist; nothing reaches the disk until a value is set and
  // synced.
  if (!canCreate && !GroupHasContent(*settings, group)) return false;
  // The previous key is closed first. If CloseKey throws, no key is left open and the new one is
  // not opened.
  if (settings_) CloseKey();
  settings_ = std::move(settings);
  key_ = key;
  group_ = group.toStdString();
  if (!group.isEmpty()) settings_->beginGroup(group);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!machine_) return OpenKey(key, false);
  auto view = std::make_unique<LocalMachineView>(*machine_);
  // A missing key leaves any view already open in place.
  if (!view->KeyExists(key)) return false;
  machineView_ = std::move(view);
  key_ = key;
  return true;
}

bool TRegistry::HasSubKeys() const { return !GetKeyNames().empty(); }

std::vector<std::string> TRegistry::GetKeyNames() const {
  if (machineView_) return machineView_->SubKeyNames(key_);
  if (!settings_) return {};
  std::vector<std::string> names;
  for (const QString& name : settings_->childGroups()) names.push_back(name.toStdString());
  return names;
}

void TRegistry::CloseKey() {
  if (machine_) {
    machineView_.reset();
    key_.clear();
    return;
  }
  if (!settings_) return;
  // State is cleared before the sync and the possible throw, so the object is left with no key
  // open and a second close does nothing.
  auto settings = std::move(settings_);
  const bool written = written_;
  key_.clear();
  group_.clear();
  written_ = false;
  settings->sync();
  // The settings file takes its new contents through a rename; its folder holds the new name.
  if (written && (settings->status() != QSettings::NoError || FlushFolder(SettingsFolder(*settings)) != 0))
    throw ERegistryException("Failed to write the settings file " + settings->fileName().toStdString());
}

void TRegistry::Require(const char* what) const {
  // The local-machine root is read through its own view, and only its integers.
  if (machine_) throw ERegistryException("Only integers of the local-machine root are read");
  if (!settings_) throw ERegistryException(std::string("No key is open to ") + what);
}

bool TRegistry::ValueExists(const std::string& name) const {
  // False when no key is open.
  if (machine_) return machineView_ && machineView_->Value(key_, name).has_value();
  return settings_ && settings_->contains(Q(name));
}

int TRegistry::ReadInteger(const std::string& name) const {
  if (machine_) {
    if (!machineView_) throw ERegistryException("No key is open to read");
    const std::optional<HiveValue> value = machineView_->Value(key_, name);
    if (!value || value->Type != HiveValue::Dword) throw ERegistryException("Invalid data type for '" + name + "'");
    return static_cast<int>(value->Number);
  }
  Require("read");
  const QVariant value = settings_->value(Q(name));
  bool ok = false;
  int result = 0;
  // A value read back from INI text comes as a string, so strings and integers are both parsed as
  // trimmed text: " 42 " reads 42, while "4x", text out of int range or a missing (invalid) value
  // fails.
  if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Int ||
      value.typeId() == QMetaType::LongLong) {
    result = value.toString().trimmed().toInt(&ok);
  }
  if (!ok) throw ERegistryException("Invalid data type for '" + name + "'");
  return result;
}

void TRegistry::WriteInteger(const std::string& name, int value) {
  Require("write");
  settings_->setValue(Q(name), value);
  written_ = true;
}

std::string TRegistry::ReadString(const std::string& name) const {
  Require("read");
  const QVariant value = settings_->value(Q(name));
  if (value.typeId() != QMetaType::QString) throw ERegistryException("Invalid data type for '" + name + "'");
  return value.toString().toStdString();
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  Require("write");
  settings_->setValue(Q(name), Q(value));
  written_ = true;
}

bool TRegistry::ReadBinaryData(const std::string& name, void* buffer, size_t size) const {
  Require("read");
  // A missing value gives false before the type is checked.
  if (!settings_->contains(Q(name))) return false;
  const QVariant value = settings_->value(Q(name));
  if (value.typeId() != QMetaType::QByteArray) throw ERegistryException("Invalid data type for '" + name + "'");
  const QByteArray bytes = value.toByteArray();
  if (static_cast<size_t>(bytes.size()) != size) return false;
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(buffer));
  return true;
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, size_t size) {
  Require("write");
  settings_->setValue(Q(name), QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(size)));
  written_ = true;
}

void SetSettingsFolder(const std::filesystem::path& folder) {
  // Sets the base folder for every QSettings made afterwards in user scope, so it must come before
  // keys are opened.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder.string()));
}

}  // namespace platform
