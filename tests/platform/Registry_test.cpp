/*
 * Tests TRegistry, which maps registry keys to QSettings INI files under a settings folder. The
 * component after SOFTWARE names a folder, the next one an .ini file, and the rest a group path
 * inside that file. Keys come into being once they hold a value. Reads check type and size, and
 * writing is deferred until CloseKey, which reports a failed write.
 */
#include "Registry.h"

#include <QSettings>
#include <fstream>
#include <gtest/gtest.h>

#include "QtTestApplication.h"
#include "TempDir.h"

using platform::ERegistryException;
using platform::TRegistry;

namespace {

// Below Merovan, this key is stored under the group path Initialisation/Ravelin inside
// Merovan.ini.
const char kKey[] = "\\SOFTWARE\\Velmora Instruments\\Merovan\\Initialisation\\Ravelin";
const char kBase[] = "\\SOFTWARE\\Velmora Instruments\\Merovan";

struct RegistryTest : ::testing::Test {
  TempDir folder;
  // Points every test at its own empty folder, so no settings carry over from one test to the
  // next.
  void SetUp() override { platform::SetSettingsFolder(folder.path()); }
};

}  // namespace

// Opening without create fails while nothing is stored. Writing one integer through a created key
// makes both the key and its ancestor Merovan exist. It also writes the INI file at the
// organisation/product path.
TEST_F(RegistryTest, KeysExistOnceTheyHoldValuesAndLiveInTheMakersFolder) {
  TRegistry registry;
  EXPECT_FALSE(registry.KeyExists(kBase));
  EXPECT_FALSE(registry.OpenKey(kKey, false));
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  registry.WriteInteger("Top", -12);
  registry.CloseKey();
  EXPECT_TRUE(registry.KeyExists(kBase));
  EXPECT_TRUE(registry.KeyExists(kKey));
  EXPECT_TRUE(std::filesystem::exists(folder / "Velmora Instruments/Merovan.ini"));
  ASSERT_TRUE(registry.OpenKey(kKey, false));
  EXPECT_EQ(registry.ReadInteger("Top"), -12);
}

// A binary value is read only into a buffer of exactly its stored size. The 5-byte Option read
// into 4 bytes returns false and leaves the buffer untouched, as does a value that is absent.
TEST_F(RegistryTest, ValuesReadBackAsWrittenAndBinaryValuesOfAnotherSizeReadAsMissing) {
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    const unsigned char timing[46] = {200, 0, 126, 0, 24, 0, 8, 0};
    registry.WriteBinaryData("Timing", timing, sizeof timing);
    const unsigned char option[5] = {8, 0, 0, 0, 1};
    registry.WriteBinaryData("Option", option, sizeof option);
    registry.WriteString("HomePage", "https://example.org");
    registry.WriteInteger("IpMode", 99);
    registry.CloseKey();
  }
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, false));
  unsigned char timing[46] = {};
  ASSERT_TRUE(registry.ReadBinaryData("Timing", timing, sizeof timing));
  EXPECT_EQ(timing[0], 200);
  EXPECT_EQ(timing[2], 126);
  unsigned char option[4] = {1, 2, 3, 4};
  EXPECT_FALSE(registry.ReadBinaryData("Option", option, sizeof option));  // 5 bytes stored
  EXPECT_EQ(option[0], 1);                                                  // left as it was
  EXPECT_FALSE(registry.ReadBinaryData("ProcessFilter", option, sizeof option));
  EXPECT_EQ(registry.ReadString("HomePage"), "https://example.org");
  EXPECT_EQ(registry.ReadInteger("IpMode"), 99);
  EXPECT_FALSE(registry.ValueExists("Left"));
}

TEST_F(RegistryTest, AValueOfAnotherTypeIsRefused) {
  {
    // The INI file is written directly through QSettings to place values of the wrong type, a
    // string and a byte array, where integers are expected.
    QSettings ini(QString::fromStdString((folder / "Velmora Instruments/Merovan.ini").string()), QSettings::IniFormat);
    ini.setValue("Initialisation/Ravelin/Top", "twelve");
    ini.setValue("Initialisation/Ravelin/Option", QByteArray("\x08\0\0\0", 4));
  }
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, false));
  try {
    registry.ReadInteger("Top");
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Invalid data type for 'Top'");
  }
  EXPECT_THROW(registry.ReadInteger("Option"), ERegistryException);
  // A missing value also throws, rather than returning a default.
  EXPECT_THROW(registry.ReadInteger("Missing"), ERegistryException);
}

TEST_F(RegistryTest, AStoreThatCannotBeWrittenFailsWhenTheKeyIsClosed) {
  // The organisation's folder is taken by a file: nothing can be written below it.
  std::ofstream(folder / "Velmora Instruments") << "not a folder";
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(kKey, true));
  registry.WriteInteger("Top", 1);
  try {
    // The write only fails at CloseKey, which surfaces it as ERegistryException. OpenKey and
    // WriteInteger both succeeded.
    registry.CloseKey();
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to write the settings file"), std::string::npos) << e.what();
  }
}
