// hivemend run as a process: exit codes, messages, the store kept or replaced by a rename.

#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>

#include "HiveStore.h"
#include "BadRegFiles.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Exit code and standard error of one run; -1 and empty if hivemend did not finish within 30 s or
// did not exit normally.
struct Result {
  int code;
  std::string errors;
};

Result RunHivemend(const QStringList& arguments) {
  QProcess process;
  process.start(HIVEMEND_PATH, arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) return {-1, ""};
  return {process.exitCode(), process.readAllStandardError().toStdString()};
}

// Returns 0 if stat fails; a changed inode shows the store was replaced by a rename rather than
// rewritten.
ino_t Inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Store with ConfigData 0x14 that each run starts from.
const char kStore[] =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"ConfigData\"=dword:00000014\n";

}  // namespace

// Exit code 0 means the store was rewritten, 1 means the input file was refused, and 2 is a usage
// error.
TEST(Hivemend, ExitCodesTellWhetherTheStoreWasRewritten) {
  TempDir dir;
  const fs::path store = dir / "HKLM.reg";
  const fs::path file = dir / "in.reg";
  const QString hive = QString::fromStdString(store.string());
  const QString reg = QString::fromStdString(file.string());
  struct Row {
    const char* name;
    std::string text;  // empty: no file
    QStringList arguments;
    int code;
    const char* message;
  };
  const Row rows[] = {
      {"good", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"ConfigData\"=dword:00000010",
       {"--hive", hive, reg}, 0, ""},
      {"malformed", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"ConfigData\"=dword:1\n",
       {"--hive", hive, reg}, 1, ":3: a dword needs 8 hexadecimal digits"},
      {"another root", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n", {"--hive", hive, reg}, 1,
       "outside HKEY_LOCAL_MACHINE"},
      {"missing file", "", {"--hive", hive, reg}, 1, "file not exist"},
      {"no file named", "", {"--hive", hive}, 2, "usage"},
      {"unknown option", "", {"--force", reg}, 2, "usage"},
      {"two files", "", {reg, reg}, 2, "usage"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rewritten for each row, since a successful row replaces the store.
    std::ofstream(store, std::ios::binary) << kStore;
    fs::remove(file);
    if (!row.text.empty()) std::ofstream(file, std::ios::binary) << row.text;
    const auto before = FileBytes(store);
    const ino_t inode = Inode(store);
    const Result result = RunHivemend(row.arguments);
    EXPECT_EQ(result.code, row.code);
    EXPECT_NE(result.errors.find(row.message), std::string::npos) << result.errors;
    if (row.code == 0) {
      EXPECT_NE(Inode(store), inode);  // replaced by a rename, not rewritten in place
      EXPECT_EQ(platform::HiveStore::Load(store).Value("SOFTWARE\\A", "ConfigData")->Number, 0x10u);
    } else {
      EXPECT_EQ(Inode(store), inode);
      EXPECT_EQ(FileBytes(store), before);
    }
  }
}

// MakeBadRegFiles writes each bad file into the folder; each is refused with exit code 1 and a
// message beginning "hivemend: <path>: " that contains the row's reason.
TEST(Hivemend, WhatIsNotARegistryFileIsRefusedWithItsReason) {
  TempDir dir;
  const fs::path store = dir / "HKLM.reg";
  std::ofstream(store, std::ios::binary) << kStore;
  const std::vector<BadRegFile> rows = MakeBadRegFiles(dir.path());
  const auto before = FileBytes(store);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Result result =
        RunHivemend({"--hive", QString::fromStdString(store.string()), QString::fromStdString((dir / row.name).string())});
    EXPECT_EQ(result.code, 1);
    // rfind with position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(result.errors.rfind("hivemend: " + (dir / row.name).string() + ": ", 0), 0u) << result.errors;
    EXPECT_NE(result.errors.find(row.reason), std::string::npos) << result.errors;
    EXPECT_EQ(FileBytes(store), before);
  }
}

// Without --hive, the store path comes from RAVELIN_HKLM; the store does not exist beforehand, and
// the run with code 0 leaves it holding the new value.
TEST(Hivemend, TheStoreComesFromTheEnvironmentWithoutHive) {
  TempDir dir;
  const fs::path store = dir / "env.reg";
  const fs::path file = dir / "in.reg";
  std::ofstream(file) << "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"x\"\n";
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("RAVELIN_HKLM", QString::fromStdString(store.string()));
  process.setProcessEnvironment(environment);
  process.start(HIVEMEND_PATH, {QString::fromStdString(file.string())});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_EQ(platform::HiveStore::Load(store).Value("K", "V")->Text, "x");
}
