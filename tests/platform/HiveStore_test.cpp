/*
 * Tests HiveStore, a text store of HKEY_LOCAL_MACHINE in .reg format. Load reads the store; Import
 * merges a .reg file into it while holding a lock, and rewrites it whole or not at all. Lookups
 * fold case and ignore surrounding backslashes. The tests cover parsing, deletion, line-numbered
 * errors, size bounds, concurrent imports and write failures. The last test covers
 * LocalMachineView, which merges the store with USB devices from a sysfs tree.
 */
#include "HiveStore.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "LocalMachine.h"
#include "SaveFile.h"
#include "BadRegFiles.h"
#include "TempDir.h"
#include "UsbFixture.h"

using platform::ERegistryException;
using platform::HiveStore;
using platform::HiveValue;
using platform::FoldCase;

namespace fs = std::filesystem;

namespace {

const char kHead[] = "Windows Registry Editor Version 5.00\n\n";
// The key path of the device in kStoreText, used to build key headers and lookups.
const char kDevice[] = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\A1\\Device Parameters";

// Binary mode writes bytes such as \r and NUL exactly as given, which the CR LF, NUL and lone
// carriage return rows depend on.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Store(const std::string& body) { return std::string(kHead) + body; }

// The Velmora Blob value is a witness: every import test checks that it survives unchanged.
const std::string kStoreText = Store(
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\A1\\Device Parameters]\n"
    "\"ConfigData\"=dword:00000014\n"
    "\"Port\"=\"COM3\"\n"
    "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora]\n"
    "\"Blob\"=hex:01,02\n");

// Each test gets a fresh temporary folder with the store already written. `file` is the .reg file
// to import.
struct HiveStoreTest : ::testing::Test {
  TempDir dir;
  fs::path store = dir / "HKLM.reg";
  fs::path file = dir / "in.reg";
  void SetUp() override { WriteText(store, kStoreText); }
};

}  // namespace

// A key exists when any key below it is named, so CurrentControlSet exists through the device key.
// SubKeyNames("") lists the top-level keys sorted. A store file that does not exist loads as empty
// and is not an error.
TEST_F(HiveStoreTest, ReadsKeysAndValuesWithoutRegardToCase) {
  const HiveStore hive = HiveStore::Load(store);
  EXPECT_TRUE(hive.KeyExists("\\system\\currentcontrolset\\"));  // named only by a key below it
  EXPECT_TRUE(hive.KeyExists(kDevice));
  EXPECT_FALSE(hive.KeyExists("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\A2"));
  EXPECT_EQ(hive.SubKeyNames(""), (std::vector<std::string>{"SOFTWARE", "SYSTEM"}));
  const auto value = hive.Value("system\\currentcontrolset\\enum\\usb\\vid_0403&pid_6001\\a1\\device parameters", "configdata");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->Name, "ConfigData");
  EXPECT_EQ(value->Number, 0x14u);
  EXPECT_EQ(hive.Value(kDevice, "Port")->Text, "COM3");
  EXPECT_EQ(hive.Value("SOFTWARE\\Velmora", "Blob")->Bytes, (std::vector<uint8_t>{1, 2}));
  EXPECT_FALSE(HiveStore::Load(dir / "none.reg").KeyExists("SYSTEM"));  // a missing store is empty
}

// "beta" is the first spelling seen, so it is kept even though K\BETA\x comes later. "k", "K" and
// a lower-case root all fold together. The names sort without regard to case: Alpha, beta, Gamma.
TEST_F(HiveStoreTest, SubKeysListInCaseInsensitiveOrderWithTheirFirstSpelling) {
  WriteText(file, Store("[HKEY_LOCAL_MACHINE\\K\\beta]\n[HKEY_LOCAL_MACHINE\\k\\Alpha]\n[HKEY_LOCAL_MACHINE\\K\\BETA\\x]\n"
                        "[hkey_local_machine\\K\\Gamma]\n"));
  HiveStore::Import(file, store);
  EXPECT_EQ(HiveStore::Load(store).SubKeyNames("k"), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
}

TEST_F(HiveStoreTest, GoodImportsChangeTheStoreAsAsked) {
  struct Row {
    const char* name;
    std::string body;
    std::string key;
    std::string value;
    bool exists;
    uint32_t number;
  };
  const std::string dev = std::string("[HKEY_LOCAL_MACHINE\\") + kDevice + "]";
  // Each row gives a body, the key and value to look up, whether the value should exist, and the
  // dword to expect. "=-" deletes one value, and "[-...]" deletes a key together with everything
  // below it. The text row's file contents unescape to a\b "c".
  const Row rows[] = {
      {"dword upper case", dev + "\n\"ConfigData\"=dword:0000001A\n", kDevice, "ConfigData", true, 0x1a},
      {"dword lower case, CR LF", dev + "\r\n\"configdata\"=dword:abcdef01\r\n", kDevice, "ConfigData", true, 0xabcdef01},
      {"last line without end", dev + "\n\"ConfigData\"=dword:00000010", kDevice, "ConfigData", true, 0x10},
      {"value deleted", dev + "\n\"ConfigData\"=-\n", kDevice, "ConfigData", false, 0},
      {"key deleted with its sub-keys", "[-HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum]\n", kDevice, "ConfigData",
       false, 0},
      {"new text", "[HKEY_LOCAL_MACHINE\\New]\n\"T\"=\"a\\\\b \\\"c\\\"\"\n", "New", "T", true, 0},
      {"new bytes", "[HKEY_LOCAL_MACHINE\\New]\n\"B\"=hex:00,Ff,7e\n", "New", "B", true, 0},
      {"empty bytes and blank lines", "\n  \t\n[HKEY_LOCAL_MACHINE\\New]\n\"B\"=hex:\n\n", "New", "B", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The store is rewritten for each row so that no row depends on an earlier row's import.
    WriteText(store, kStoreText);
    WriteText(file, Store(row.body));
    ASSERT_NO_THROW(HiveStore::Import(file, store));
    const HiveStore hive = HiveStore::Load(store);
    const auto value = hive.Value(row.key, row.value);
    // Asserting here stops a row whose value is missing before the value is dereferenced below.
    ASSERT_EQ(value.has_value(), row.exists);
    if (value && value->Type == HiveValue::Dword) {
      EXPECT_EQ(value->Number, row.number);
    }
    if (value && value->Type == HiveValue::String) {
      EXPECT_EQ(value->Text, "a\\b \"c\"");
    }
    if (value && value->Type == HiveValue::Binary) {
      // Only the "new bytes" row expects content. The empty "hex:" row must give zero bytes.
      EXPECT_EQ(value->Bytes, std::string(row.name) == "new bytes" ? std::vector<uint8_t>({0, 0xff, 0x7e}) : std::vector<uint8_t>{});
    }
    // The rest of the store is kept.
    EXPECT_EQ(hive.Value("SOFTWARE\\Velmora", "Blob")->Bytes, (std::vector<uint8_t>{1, 2}));
    // What is written reads back to the same text.
    EXPECT_EQ(HiveStore::Load(store).Text(), hive.Text());
  }
}

TEST_F(HiveStoreTest, MalformedFilesAreRefusedWithTheirLineAndLeaveTheStoreAsItWas) {
  struct Row {
    const char* name;
    std::string text;
    int line;
    const char* what;
  };
  const std::string dev = std::string("[HKEY_LOCAL_MACHINE\\") + kDevice + "]\n";
  const Row rows[] = {
      {"no header", dev + "\"ConfigData\"=dword:00000000\n", 1, "first line"},
      {"7 digits", Store(dev + "\"ConfigData\"=dword:0000000\n"), 4, "8 hexadecimal digits"},
      {"9 digits", Store(dev + "\"ConfigData\"=dword:000000000\n"), 4, "8 hexadecimal digits"},
      {"not hexadecimal", Store(dev + "\"ConfigData\"=dword:0000000g\n"), 4, "not hexadecimal"},
      {"unclosed key", Store("[HKEY_LOCAL_MACHINE\\SYSTEM\n"), 3, "not closed"},
      {"unclosed text", Store(dev + "\"Port\"=\"COM3\n"), 4, "not closed"},
      {"unclosed name", Store(dev + "\"Port=\"COM3\"\n"), 4, "="},
      {"value before any key", Store("\"ConfigData\"=dword:00000000\n" + dev), 3, "before any key"},
      {"another root", Store("[HKEY_CURRENT_USER\\Software]\n"), 3, "outside HKEY_LOCAL_MACHINE"},
      {"the root alone", Store("[HKEY_LOCAL_MACHINE]\n"), 3, "below"},
      {"empty key name", Store("[HKEY_LOCAL_MACHINE\\A\\\\B]\n"), 3, "empty name"},
      {"UTF-16 byte-order mark", std::string("\xFF\xFEW\0i\0", 6), 1, "UTF-16"},
      {"NUL byte", Store(dev + std::string("\"Port\"=\"CO\0M\"\n", 14)), 4, "NUL"},
      {"not UTF-8", Store(dev + "\"Port\"=\"\xC3\x28\"\n"), 4, "UTF-8"},
      {"comment", Store("; a comment\n"), 3, "neither"},
      {"default value", Store(dev + "@=\"x\"\n"), 4, "neither"},
      {"other value type", Store(dev + "\"S\"=hex(2):41,00\n"), 4, "dword:"},
      {"bad bytes", Store(dev + "\"B\"=hex:1,02\n"), 4, "two hexadecimal digits"},
      {"value under a deleted key", Store("[-HKEY_LOCAL_MACHINE\\A]\n\"X\"=-\n"), 4, "deleted key"},
      {"lone carriage return", Store(dev + "\"Port\"=\"a\rb\"\n"), 4, "carriage return"},
      {"text after the value", Store(dev + "\"Port\"=\"a\" x\n"), 4, "after the closing"},
  };
  // Taken once, so a partial write by any row shows up as a difference from the original store.
  const auto before = FileBytes(store);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteText(file, row.text);
    try {
      HiveStore::Import(file, store);
      ADD_FAILURE() << "accepted";
    } catch (const ERegistryException& e) {
      const std::string message = e.what();
      // Every message must contain "path:line: " for the import file and the row's phrase.
      EXPECT_NE(message.find(file.string() + ":" + std::to_string(row.line) + ": "), std::string::npos) << message;
      EXPECT_NE(message.find(row.what), std::string::npos) << message;
    }
    EXPECT_EQ(FileBytes(store), before);
  }
  EXPECT_THROW(HiveStore::Import(dir / "missing.reg", store), ERegistryException);
  EXPECT_EQ(FileBytes(store), before);
}

// MakeBadRegFiles supplies each kind of file together with its reason. Each one is imported in
// turn as the source and then as the store.
TEST_F(HiveStoreTest, OnlyRegularFilesWithinTheBoundAreRead) {
  // A FIFO would block the open for ever, a device never ends, a folder holds no text and a file
  // past the bound would fill the memory: each is refused at once with what is wrong with it,
  // as the registry file and as the store, and the store is left as it was.
  const std::vector<BadRegFile> rows = MakeBadRegFiles(dir.path());
  WriteText(file, Store("[HKEY_LOCAL_MACHINE\\A]\n"));
  const auto before = FileBytes(store);
  for (const auto& row : rows) {
    const fs::path bad = dir / row.name;
    for (const bool asStore : {false, true}) {
      SCOPED_TRACE(row.name + (asStore ? " as the store" : " as the file"));
      try {
        if (asStore) HiveStore::Import(file, bad);
        else HiveStore::Import(bad, store);
        ADD_FAILURE() << "accepted";
      } catch (const ERegistryException& e) {
        const std::string message = e.what();
        // rfind with position 0 is a prefix test: the message must start with the path of the bad
        // file.
        EXPECT_EQ(message.rfind(bad.string() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(row.reason), std::string::npos) << message;
      }
    }
    EXPECT_EQ(FileBytes(store), before);
  }
  // Confirms that the oversized fixture is exactly one byte over the bound, so the limit itself is
  // what gets tested.
  EXPECT_EQ(fs::file_size(dir / "big.reg"), platform::kMaxRegFileBytes + 1);
}

// Store and import each hold half the bound in one value. Together with the headers the merged
// store would exceed kMaxRegFileBytes, so the import is refused. The unchanged inode and size show
// that the file was neither replaced nor rewritten.
TEST_F(HiveStoreTest, AStoreThatWouldOutgrowItsBoundIsNotWritten) {
  const std::string half(platform::kMaxRegFileBytes / 2, 'x');
  WriteText(store, Store("[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"" + half + "\"\n"));
  WriteText(file, Store("[HKEY_LOCAL_MACHINE\\A]\n\"W\"=\"" + half + "\"\n"));
  struct stat before {};
  ASSERT_EQ(::stat(store.c_str(), &before), 0);
  try {
    HiveStore::Import(file, store);
    ADD_FAILURE() << "accepted";
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("more than the"), std::string::npos) << e.what();
  }
  struct stat after {};
  ASSERT_EQ(::stat(store.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
  EXPECT_EQ(after.st_size, before.st_size);
}

TEST_F(HiveStoreTest, DeletingAKeyRemovesItAndItsSubKeysOnly) {
  const std::string usb = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001";
  const std::string params = usb + "\\A1\\Device Parameters";
  struct Row {
    const char* name;
    std::string store;
    std::string deleted;
    std::vector<std::string> kept, gone;
  };
  // The first row shows that the ancestors of a deleted key remain. The third row shows that a key
  // whose name merely starts with the deleted name (params plus "2") is not treated as a sub-key.
  // The last row shows that deleting an absent key does not bring it into being.
  const Row rows[] = {
      {"the store names only the key deleted", "[HKEY_LOCAL_MACHINE\\" + params + "]\n\"ConfigData\"=dword:00000014\n",
       params, {usb + "\\A1", usb, "SYSTEM"}, {params}},
      {"named in another case",  "[HKEY_LOCAL_MACHINE\\" + params + "]\n", FoldCase(params), {usb + "\\A1"}, {params}},
      {"sub-keys go, a sibling of a longer name stays",
       "[HKEY_LOCAL_MACHINE\\" + params + "\\Sub]\n[HKEY_LOCAL_MACHINE\\" + params + "2]\n", params,
       {usb + "\\A1", params + "2"}, {params, params + "\\Sub"}},
      {"a key that is not there creates nothing", "[HKEY_LOCAL_MACHINE\\" + usb + "\\A1\\X]\n",
       usb + "\\A2\\Device Parameters", {usb + "\\A1\\X"}, {usb + "\\A2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteText(store, Store(row.store));
    WriteText(file, Store("[-HKEY_LOCAL_MACHINE\\" + row.deleted + "]\n"));
    HiveStore::Import(file, store);
    const HiveStore hive = HiveStore::Load(store);
    for (const std::string& key : row.kept) EXPECT_TRUE(hive.KeyExists(key)) << key;
    for (const std::string& key : row.gone) EXPECT_FALSE(hive.KeyExists(key)) << key;
    // After every deletion the USB key lists only A1, with its stored spelling.
    EXPECT_EQ(hive.SubKeyNames(usb), std::vector<std::string>{"A1"});  // with its spelling
  }
}

// Six threads each import 15 distinct values into one store at the same time. All 90 values must
// be present at the end, which shows that no import overwrote another's result. No importer may
// record an error, and no lock file may remain.
TEST_F(HiveStoreTest, OverlappingImportsEachKeepTheOthersAndLeaveNoLockBehind) {
  // Every importer reads the store that the one before it wrote, whoever removed the lock file.
  constexpr int kImporters = 6, kRounds = 15;
  std::vector<std::thread> importers;
  // Each thread writes only its own slot, so the strings are never shared. A failure keeps the
  // last error message.
  std::vector<std::string> failures(kImporters);
  for (int i = 0; i < kImporters; ++i) {
    const fs::path own = dir / ("in" + std::to_string(i) + ".reg");
    // own and i are captured by value, because the loop's copies go out of scope while the threads
    // are still running.
    importers.emplace_back([&, i, own] {
      for (int round = 0; round < kRounds; ++round) {
        WriteText(own, Store("[HKEY_LOCAL_MACHINE\\Import]\n\"V" + std::to_string(i) + "_" + std::to_string(round) +
                             "\"=dword:00000001\n"));
        try {
          HiveStore::Import(own, store);
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      }
    });
  }
  for (std::thread& t : importers) t.join();
  const HiveStore hive = HiveStore::Load(store);
  for (int i = 0; i < kImporters; ++i) {
    EXPECT_EQ(failures[i], "");
    for (int round = 0; round < kRounds; ++round)
      EXPECT_TRUE(hive.Value("Import", "V" + std::to_string(i) + "_" + std::to_string(round))) << i << " " << round;
  }
  EXPECT_FALSE(fs::exists(store.string() + ".lock"));
  // Nor does one refused after the lock was taken.
  WriteText(store, "not a store\n");
  WriteText(file, Store("[HKEY_LOCAL_MACHINE\\A]\n"));
  EXPECT_THROW(HiveStore::Import(file, store), ERegistryException);
  EXPECT_FALSE(fs::exists(store.string() + ".lock"));
}

TEST_F(HiveStoreTest, AMalformedStoreIsNotOverwritten) {
  WriteText(store, "not a store\n");
  WriteText(file, Store("[HKEY_LOCAL_MACHINE\\A]\n"));
  EXPECT_THROW(HiveStore::Import(file, store), ERegistryException);
  // The malformed store must still hold exactly its original 12 bytes.
  EXPECT_EQ(FileBytes(store), std::vector<uint8_t>({'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'o', 'r', 'e', '\n'}));
}

TEST_F(HiveStoreTest, AFailedWriteKeepsTheStore) {
  const auto before = FileBytes(store);
  WriteText(file, Store("[HKEY_LOCAL_MACHINE\\A]\n\"X\"=dword:00000001\n"));
  // A 10-byte write limit makes the store's save fail. The old limit is returned so it can be
  // restored for later tests.
  const int64_t previous = SaveFile::setWriteLimitForTesting(10);
  EXPECT_THROW(HiveStore::Import(file, store), ERegistryException);
  SaveFile::setWriteLimitForTesting(previous);
  EXPECT_EQ(FileBytes(store), before);
  for (const auto& entry : fs::directory_iterator(dir.path()))  // no temporary file left behind
    EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
}

// The argument takes precedence over RAVELIN_HKLM, which takes precedence over the fixed path. The
// variable is unset afterwards so that other tests in the process see the default.
TEST_F(HiveStoreTest, TheStoreFileComesFromTheArgumentThenTheEnvironment) {
  setenv("RAVELIN_HKLM", "/env/HKLM.reg", 1);
  EXPECT_EQ(HiveStore::DefaultPath("/arg.reg"), fs::path("/arg.reg"));
  EXPECT_EQ(HiveStore::DefaultPath(), fs::path("/env/HKLM.reg"));
  unsetenv("RAVELIN_HKLM");
  EXPECT_EQ(HiveStore::DefaultPath(), fs::path("/var/lib/ravelin/HKLM.reg"));
}

// Three devices are added to a fake sysfs tree. The one with product 6010 falls under a different
// key, so only two of them join A1 under PID_6001. A device with a name is listed by that name;
// one with an empty name is listed as "1-2". Only a device with a driver bound gets Device
// Parameters, whose ConfigData reads 0 unless the store sets it.
TEST_F(HiveStoreTest, TheLocalMachineViewListsTheKernelsConvertersBesideTheStore) {
  const fs::path sysfs = dir / "sysfs";
  AddUsbDevice(sysfs, "1-1", "0403", "6001", "FT5XK2", true);
  AddUsbDevice(sysfs, "1-2", "0403", "6001", "", false);
  AddUsbDevice(sysfs, "1-3", "0403", "6010", "OTHER", true);  // another product
  platform::LocalMachineView view({store, sysfs});
  const std::string base = "\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\";
  EXPECT_EQ(view.SubKeyNames(base), (std::vector<std::string>{"1-2", "A1", "FT5XK2"}));
  EXPECT_TRUE(view.KeyExists(base + "FT5XK2\\Device Parameters\\"));
  EXPECT_FALSE(view.KeyExists(base + "1-2\\Device Parameters\\"));  // no driver bound
  EXPECT_TRUE(view.KeyExists(base + "1-2"));
  EXPECT_EQ(view.Value(base + "FT5XK2\\Device Parameters", "ConfigData")->Number, 0u);
  EXPECT_EQ(view.Value(base + "A1\\Device Parameters", "ConfigData")->Number, 0x14u);

  // The store's value of a bound converter is the one read.
  WriteText(file, Store("[HKEY_LOCAL_MACHINE" + base + "ft5xk2\\Device Parameters]\n\"ConfigData\"=dword:00000004\n"));
  // The import spells the key "ft5xk2". It still merges with FT5XK2, so the count below remains 3
  // and the value read is the store's 4.
  HiveStore::Import(file, store);
  platform::LocalMachineView after({store, sysfs});
  EXPECT_EQ(after.Value(base + "FT5XK2\\Device Parameters", "ConfigData")->Number, 4u);
  EXPECT_EQ(after.SubKeyNames(base).size(), 3u);

  // Without the store, the converters alone make the path.
  platform::LocalMachineView alone({dir / "none.reg", sysfs});
  // With no store file, the key path down to USB is built from the devices alone. With neither a
  // store nor sysfs, nothing exists.
  EXPECT_TRUE(alone.KeyExists("\\SYSTEM\\CurrentControlSet\\"));
  EXPECT_EQ(alone.SubKeyNames("SYSTEM\\CurrentControlSet\\Enum"), (std::vector<std::string>{"USB"}));
  platform::LocalMachineView none({dir / "none.reg", dir / "no-sysfs"});
  EXPECT_FALSE(none.KeyExists(base));
}
